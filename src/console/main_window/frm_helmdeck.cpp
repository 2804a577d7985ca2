#include "console/main_window/frm_helmdeck.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QWindow>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "console/main_window/helmdeck_texts.h"
#include "console/app/screenshots.h"
#include "console/tabs/tab_connection.h"
#include "console/tabs/tab_dead_time.h"
#include "console/tabs/tab_dialogue.h"
#include "console/tabs/tab_linearisation.h"
#include "console/tabs/tab_pulse_option.h"
#include "console/tabs/tab_basic_cal.h"
#include "console/tabs/tab_reader_settings.h"
#include "console/tabs/tab_vusk_driver.h"
#include "console/tabs/upload_progress.h"
#include "console/tabs/tab_services.h"
#include "platform/build_date.h"
#include "widgets/multi_row_tabs.h"

TfrmHelmdeck* frmHelmdeck = nullptr;

namespace {
const char* const kTabObjectNames[HelmdeckTabCount] = {
    "tabConnection", "tabServices",  "tabDialogue",  "tabReaderSettings", "tabPulseOption",
    "tabLinearisation", "tabDeadTime", "tabVuskDriver", "tabBasicCalibration"};
}

QString TfrmHelmdeck::CaptionText() {
  return QString::fromUtf8(HelmdeckText::DesignCaption) + "    " + BuildDateString();
}

TfrmHelmdeck::TfrmHelmdeck(QWidget* parent) : QMainWindow(parent) {
  setObjectName("frmHelmdeck");
  setWindowTitle(HelmdeckText::DesignCaption);

  logic = std::make_unique<THelmdeckLogic>();
  services = std::make_unique<TServicesLogic>(*logic);
  dialogue = std::make_unique<TDialogueLogic>(*logic);
  settings = std::make_unique<TReaderSettingsLogic>(*logic);
  pulse = std::make_unique<TPulseOptionLogic>(*logic, *settings);
  linearisation = std::make_unique<TLinearisationLogic>(*logic);
  deadTime = std::make_unique<TDeadTimeLogic>(*logic);
  driver = std::make_unique<TVuskDriverLogic>(*logic);
  basic = std::make_unique<TBasicCalLogic>(*logic);
  upload = std::make_unique<TUploadLogic>(*logic);
  // The automated head's on-time box has the pulse option tab's change handler.
  services->OnPulseParamChanged = [this] { pulse->PulseParamChanged(); };

  auto* central = new QWidget(this);
  auto* outer = new QHBoxLayout(central);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  auto* main = new QWidget(central);
  main->setFixedWidth(nDesignWidth);
  auto* layout = new QVBoxLayout(main);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->setSpacing(2);

  // The captions of every tab shown do not fit the fixed width in one row (the automated head
  // with the basic calibration tab unlocked): the tabs wrap into rows, each caption whole.
  pctFunctions = new TMultiRowTabWidget(main);
  pctFunctions->setObjectName("pctFunctions");
  //pctFunctions->setStyleSheet("QTabBar::tab { padding: 3px 5px; }");
  tabConnection = new TConnectionTab(*logic, pctFunctions);
  tabServices = new TServicesTab(*logic, *services, pctFunctions);
  tabDialogue = new TDialogueTab(*logic, *dialogue, pctFunctions);
  tabReaderSettings = new TReaderSettingsTab(*logic, *settings, pctFunctions);
  tabPulseOption = new TPulseOptionTab(*logic, *pulse, pctFunctions);
  tabLinearisation = new TLinearisationTab(*logic, *linearisation, pctFunctions);
  tabDeadTime = new TDeadTimeTab(*logic, *deadTime, pctFunctions);
  tabVuskDriver = new TVuskDriverTab(*logic, *driver, pctFunctions);
  tabBasicCalibration = new TBasicCalTab(*logic, *basic, pctFunctions);
  pgbComplete = new TUploadProgress(*logic, *upload, tabConnection);
  tabConnection->PlaceUploadProgress(pgbComplete);
  connect(tabConnection, &TConnectionTab::UploadClicked, this, [this] { upload->btnUploadQNSClick(); });
  for (int i = 0; i < HelmdeckTabCount; ++i) {
    QWidget* page = nullptr;
    switch (static_cast<THelmdeckTabId>(i)) {
      case THelmdeckTabId::Connection: page = tabConnection; break;
      case THelmdeckTabId::Services: page = tabServices; break;
      case THelmdeckTabId::Dialogue: page = tabDialogue; break;
      case THelmdeckTabId::ReaderSettings: page = tabReaderSettings; break;
      case THelmdeckTabId::PulseOption: page = tabPulseOption; break;
      case THelmdeckTabId::Linearisation: page = tabLinearisation; break;
      case THelmdeckTabId::DeadTime: page = tabDeadTime; break;
      case THelmdeckTabId::VuskDriver: page = tabVuskDriver; break;
      case THelmdeckTabId::BasicCalibration: page = tabBasicCalibration; break;
      default:
        // A tab whose widgets are not built yet: an empty page at its place.
        page = new QWidget(pctFunctions);
        page->setObjectName(kTabObjectNames[i]);
        break;
    }
    pctFunctions->addTab(page, HelmdeckTabCaption(static_cast<THelmdeckTabId>(i)));
  }
  layout->addWidget(pctFunctions, 1);

  pnlStatus = new QLabel(HelmdeckText::StatusNotConnected, main);
  pnlStatus->setObjectName("pnlStatus");
  pnlStatus->setFrameShape(QFrame::Panel);
  pnlStatus->setFrameShadow(QFrame::Sunken);
  pnlStatus->setAlignment(Qt::AlignCenter);
  layout->addWidget(pnlStatus);

  pnlHints = new QLabel(main);
  pnlHints->setObjectName("pnlHints");
  pnlHints->setFrameShape(QFrame::Panel);
  pnlHints->setFrameShadow(QFrame::Sunken);
  pnlHints->setAlignment(Qt::AlignCenter);
  pnlHints->setMinimumHeight(pnlStatus->sizeHint().height());
  layout->addWidget(pnlHints);
  outer->addWidget(main);

  memDisp = new QPlainTextEdit(central);
  memDisp->setObjectName("memDisp");
  memDisp->setReadOnly(true);
  memDisp->setLineWrapMode(QPlainTextEdit::NoWrap);
  memDisp->setFixedWidth(THelmdeckLogic::nLogExtraWidth);
  memDisp->hide();
  outer->addWidget(memDisp);
  // The client scrolls its content where the screen is smaller than the window (a scale factor
  // on a small screen); at the design size nothing scrolls.
  pContent = central;
  scrContent = new QScrollArea(this);
  scrContent->setObjectName("scrContent");
  scrContent->setFrameShape(QFrame::NoFrame);
  // The content has the window's design size (FitToScreen sets it): it scrolls only where the
  // client is smaller.
  scrContent->setWidgetResizable(false);
  scrContent->setWidget(central);
  // It takes no focus of its own, and it is see-through: the window's painting (the offline
  // focus on the connect button) goes on as without it.
  scrContent->setFocusPolicy(Qt::NoFocus);
  scrContent->viewport()->setAutoFillBackground(false);
  central->setAutoFillBackground(false);
  setCentralWidget(scrContent);

  connect(logic.get(), &THelmdeckLogic::Changed, this, &TfrmHelmdeck::Refresh);
  connect(logic.get(), &THelmdeckLogic::ActiveTabSet, this, &TfrmHelmdeck::ActiveTabSet);
  connect(pctFunctions, &QTabWidget::currentChanged, this, &TfrmHelmdeck::TabChanged);
  // A close that came during an operation: the window goes once the operation has ended, from
  // the event loop (never from inside the operation's wait).
  connect(logic.get(), &THelmdeckLogic::CloseReady, this, &QWidget::close, Qt::QueuedConnection);
  logic->memDisp.OnChange = [this] { memDisp->setPlainText(logic->memDisp.Lines.join('\n')); };

  // The window's creation: controller link, COM-port probe, stored port, dead-time file.
  logic->Create();
  Refresh();

  FitToScreen(true);
}

void TfrmHelmdeck::FitToScreen(bool centre) {
  QScreen* s = isVisible() && screen() ? screen() : QGuiApplication::primaryScreen();
  const QRect area = s ? s->availableGeometry() : QRect();
  const QRect frame = frameGeometry();
  const QRect client = geometry();
  // The frame's margins are known once the window is shown (and the window manager has framed it).
  const QMargins margins = isVisible() ? QMargins(client.left() - frame.left(), client.top() - frame.top(),
                                                  frame.right() - client.right(), frame.bottom() - client.bottom())
                                       : QMargins();
  const TWindowFit fit = FitWindow(QSize(nDesignWidth, nDesignHeight),
                                   bLogShown ? logic->View.nExtraWidth : 0, margins, area);
  memDisp->setFixedWidth(std::max(1, fit.nLogWidth));
  pContent->setFixedSize(fit.Content);
  const int extra = fit.Client.width() - width();
  if (size() != fit.Client) setFixedSize(fit.Client);
  QRect placed;
  const QSize frameSize = fit.Client.grownBy(margins);
  if (centre) {
    placed = QRect(QPoint(0, 0), frameSize);
    placed.moveCenter(area.center());
  } else {
    // Widened for the communication log (or narrowed again), the window stays on its screen.
    placed = ResizedWindowFrame(QRect(frame.topLeft(), frameSize - QSize(extra, 0)), extra, area);
  }
  placed = FrameInArea(placed, area);
  // A window the area cannot hold lies at its top left (its content scrolls).
  if (!fit.bFits && !area.isEmpty()) placed.moveTopLeft(area.topLeft());
  if (placed.topLeft() != frame.topLeft()) move(placed.topLeft());
}

TfrmHelmdeck::~TfrmHelmdeck() {
  if (!bClosed) logic->Close();
  // The tab widgets go before the tab logic they show.
  delete pgbComplete;
  delete tabBasicCalibration;
  delete tabVuskDriver;
  delete tabDeadTime;
  delete tabLinearisation;
  delete tabPulseOption;
  delete tabReaderSettings;
  pgbComplete = nullptr;
  tabBasicCalibration = nullptr;
  tabVuskDriver = nullptr;
  tabDeadTime = nullptr;
  tabLinearisation = nullptr;
  tabPulseOption = nullptr;
  tabReaderSettings = nullptr;
  disconnect(logic.get(), nullptr, this, nullptr);
  logic->memDisp.OnChange = nullptr;
  logic->memOutput.OnAdd = nullptr;
  logic->memOutput.OnChange = nullptr;
  if (frmHelmdeck == this) frmHelmdeck = nullptr;
}

QWidget* TfrmHelmdeck::Tab(int index) const { return pctFunctions->widget(index); }

void TfrmHelmdeck::RaiseAndActivate() {
  if (isMinimized())
    showNormal();
  else if (!isVisible())
    show();
  raise();
  activateWindow();
}

void TfrmHelmdeck::Refresh() {
  if (bRefreshing) return;
  bRefreshing = true;
  const THelmdeckView& v = logic->View;
  if (windowTitle() != v.sCaption) setWindowTitle(v.sCaption);
  memDisp->setVisible(v.bMemDispVisible);
  if (bLogShown != v.bMemDispVisible) {
    bLogShown = v.bMemDispVisible;
    FitToScreen(false);
  }
  pnlStatus->setText(v.sStatus);
  pnlHints->setText(v.sHints);
  {
    QSignalBlocker block(pctFunctions);
    for (int i = 0; i < HelmdeckTabCount; ++i)
      pctFunctions->setTabVisible(i, v.TabVisible[size_t(i)]);
    if (pctFunctions->currentIndex() != v.nActiveTab) pctFunctions->setCurrentIndex(v.nActiveTab);
    // While an upload sends its frames no page but "Connection" takes a click.
    for (int i = 0; i < HelmdeckTabCount; ++i)
      if (QWidget* page = pctFunctions->widget(i); page && i != int(THelmdeckTabId::Connection))
        page->setEnabled(v.bPagesEnabled);
  }
  if (v.bWaitCursor != (QApplication::overrideCursor() != nullptr)) {
    if (v.bWaitCursor)
      QApplication::setOverrideCursor(Qt::WaitCursor);
    else
      QApplication::restoreOverrideCursor();
  }
  tabConnection->Refresh();
  tabServices->Refresh();
  tabDialogue->Refresh();
  bRefreshing = false;
}

void TfrmHelmdeck::TabChanged(int index) {
  const int now = logic->TabChanging(index);
  if (now != pctFunctions->currentIndex()) {
    QSignalBlocker block(pctFunctions);
    pctFunctions->setCurrentIndex(now);
  }
}

void TfrmHelmdeck::ActiveTabSet(int index) {
  QSignalBlocker block(pctFunctions);
  pctFunctions->setCurrentIndex(index);
}

void TfrmHelmdeck::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (!event->spontaneous()) {
    // Placed again once the frame is known, and whenever the window moves to another screen.
    const bool first = !bPlacedShown;
    bPlacedShown = true;
    QTimer::singleShot(0, this, [this, first] { FitToScreen(first); });
    if (windowHandle() && !bScreenHooked) {
      bScreenHooked = true;
      connect(windowHandle(), &QWindow::screenChanged, this, [this] { FitToScreen(false); });
    }
    logic->Show();
    if (!bShownOnce) {
      bShownOnce = true;
      const QString folder = ScreenshotFolder();
      if (!folder.isEmpty())
        QTimer::singleShot(200, this, [this, folder] { TakeScreenshots(*this, folder); });
    }
  }
}

void TfrmHelmdeck::closeEvent(QCloseEvent* event) {
  if (!bClosed && logic->OperationRunning()) {
    // An operation waits further down the stack: it is stopped and ends first, with the window
    // out of sight; closing it now would free what that operation still uses.
    logic->RequestClose();
    hide();
    event->ignore();
    return;
  }
  if (!bClosed) {
    bClosed = true;
    logic->Close();
  }
  QMainWindow::closeEvent(event);
}

void TfrmHelmdeck::paintEvent(QPaintEvent* event) {
  QMainWindow::paintEvent(event);
  // While offline the keyboard focus goes to the connect button, unless the user has put it on
  // another control of the Connection tab (the COM port, the communication log box): taking it
  // from there would cancel a click or a key press on that control.
  QWidget* focus = QApplication::focusWidget();
  const bool onConnectionTab = focus && focus->isEnabled() && tabConnection->isAncestorOf(focus);
  if (!logic->bOnline && tabConnection->btnLogin->isEnabled() && !onConnectionTab)
    tabConnection->btnLogin->setFocus();
}
