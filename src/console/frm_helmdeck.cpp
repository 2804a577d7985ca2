/*
 * Builds a fixed-size main window: a page for each tab with two sunken label panels below, centred
 * on the primary screen. The pages are created empty, and Tab hands them out by index. The
 * constructor leaves the global frmHelmdeck to its caller, while the destructor clears it if it
 * points at this window.
 */
#include "console/frm_helmdeck.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTabWidget>
#include <QVBoxLayout>

#include "console/helmdeck_texts.h"
#include "platform/build_date.h"

TfrmHelmdeck* frmHelmdeck = nullptr;

namespace {
// Indexed by THelmdeckTabId, as the captions are, so the order must follow that enum.
const char* const kTabObjectNames[HelmdeckTabCount] = {
    "tabConnection", "tabServices",  "tabDialogue",  "tabReaderSettings", "tabPulseOption",
    "tabLinearisation", "tabDeadTime", "tabVuskDriver", "tabBasicCalibration"};
}

QString TfrmHelmdeck::CaptionText() {
  return QString::fromUtf8(HelmdeckText::DesignCaption) + "    " + BuildDateString();
}

TfrmHelmdeck::TfrmHelmdeck(QWidget* parent) : QMainWindow(parent) {
  setObjectName("frmHelmdeck");
  setWindowTitle(CaptionText());
  setFixedSize(707, 611);

  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->setSpacing(2);

  pctFunctions = new QTabWidget(central);
  pctFunctions->setObjectName("pctFunctions");
  for (int i = 0; i < HelmdeckTabCount; ++i) {
    auto* page = new QWidget(pctFunctions);
    page->setObjectName(kTabObjectNames[i]);
    pctFunctions->addTab(page, HelmdeckTabCaption(static_cast<THelmdeckTabId>(i)));
  }
  layout->addWidget(pctFunctions, 1);

  pnlStatus = new QLabel(HelmdeckText::StatusNotConnected, central);
  pnlStatus->setObjectName("pnlStatus");
  pnlStatus->setFrameShape(QFrame::Panel);
  pnlStatus->setFrameShadow(QFrame::Sunken);
  pnlStatus->setAlignment(Qt::AlignCenter);
  layout->addWidget(pnlStatus);

  pnlHints = new QLabel(central);
  pnlHints->setObjectName("pnlHints");
  pnlHints->setFrameShape(QFrame::Panel);
  pnlHints->setFrameShadow(QFrame::Sunken);
  pnlHints->setAlignment(Qt::AlignCenter);
  // This label starts without text, so it takes its least height from the filled status panel.
  pnlHints->setMinimumHeight(pnlStatus->sizeHint().height());
  layout->addWidget(pnlHints);

  setCentralWidget(central);
  pctFunctions->setCurrentIndex(0);

  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    // For an available area of 1920 x 1080 at the origin the top left becomes (606, 234); the
    // window's frame is not counted.
    QRect r(QPoint(0, 0), size());
    r.moveCenter(screen->availableGeometry().center());
    move(r.topLeft());
  }
}

TfrmHelmdeck::~TfrmHelmdeck() {
  if (frmHelmdeck == this) frmHelmdeck = nullptr;
}

QWidget* TfrmHelmdeck::Tab(int index) const { return pctFunctions->widget(index); }

void TfrmHelmdeck::RaiseAndActivate() {
  // A minimised window still counts as visible, so this is tested first; the other branch would
  // leave it minimised.
  if (isMinimized()) showNormal();
  else if (!isVisible()) show();
  raise();
  activateWindow();
}
