// The widget prompter: boxes with the requested buttons, default, icon and a width that fits
// their caption, answers, input queries, file dialogs (their state in the test's own home), and
// no box waiting where nobody sees the screen.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <unistd.h>

#include "widgets/widget_prompter.h"

namespace {
// Runs `act` on the first modal dialog that opens (polling the event loop).
void WhenModal(std::function<void(QWidget*)> act) {
  auto* timer = new QTimer;
  timer->setInterval(5);
  QObject::connect(timer, &QTimer::timeout, [timer, act] {
    if (QWidget* w = QApplication::activeModalWidget()) {
      timer->stop();
      timer->deleteLater();
      act(w);
    }
  });
  timer->start();
}

QAbstractButton* ButtonWithText(QWidget* w, const QString& text) {
  for (auto* b : w->findChildren<QAbstractButton*>())
    if (b->text() == text) return b;
  return nullptr;
}
}  // namespace

TEST(WidgetPrompter, BoxHasTheRequestedButtonsAndDefault) {
  std::unique_ptr<QMessageBox> box(TWidgetPrompter::BuildBox("Save changes?", TMsgDlgType::mtConfirmation,
                                                             mbYesNoCancel, mbNo, ""));
  QStringList texts;
  for (auto* b : box->buttons()) texts << b->text();
  texts.sort();
  EXPECT_EQ(texts, (QStringList{"&No", "&Yes", "Cancel"}));
  EXPECT_EQ(box->defaultButton()->text(), "&No");
  EXPECT_EQ(box->escapeButton()->text(), "Cancel");
  EXPECT_EQ(box->windowTitle(), "Confirm");
  EXPECT_EQ(box->icon(), QMessageBox::Question);
  EXPECT_EQ(box->text(), "Save changes?");

  std::unique_ptr<QMessageBox> info(TWidgetPrompter::BuildBox("x", TMsgDlgType::mtInformation, mbOK, mbNone, "Own"));
  EXPECT_EQ(info->windowTitle(), "Own");
  EXPECT_EQ(info->buttons().size(), 1);
  EXPECT_EQ(info->defaultButton()->text(), "OK");
}

TEST(WidgetPrompter, AnswersWithTheButtonPressed) {
  TWidgetPrompter p;
  WhenModal([](QWidget* w) { ButtonWithText(w, "&Retry")->click(); });
  EXPECT_EQ(p.Message("Port busy", TMsgDlgType::mtWarning, mbAbort | mbRetry | mbIgnore, mbAbort, ""), TModalResult(mbRetry));

  WhenModal([](QWidget* w) { w->close(); });  // the window frame presses the escape button
  EXPECT_EQ(p.Message("Continue?", TMsgDlgType::mtConfirmation, mbYesNo, mbYes, ""), TModalResult(mbNo));

  // Enter presses the default button.
  WhenModal([](QWidget* w) {
    auto* box = static_cast<QMessageBox*>(w);
    box->defaultButton()->click();
  });
  EXPECT_EQ(p.Message("Overwrite?", TMsgDlgType::mtConfirmation, mbYesNo, mbNo, ""), TModalResult(mbNo));
}

TEST(WidgetPrompter, InputQueryAndFilters) {
  TWidgetPrompter p;
  QString v = "old";
  WhenModal([](QWidget* w) {
    w->findChild<QLineEdit*>()->setText("new");
    static_cast<QDialog*>(w)->accept();
  });
  EXPECT_TRUE(p.InputQuery("Sample", "Name:", v));
  EXPECT_EQ(v, "new");
  WhenModal([](QWidget* w) { static_cast<QDialog*>(w)->reject(); });
  EXPECT_FALSE(p.InputQuery("Sample", "Name:", v));
  EXPECT_EQ(v, "new");

  EXPECT_EQ(TWidgetPrompter::QtFilter("logfiles (*.txt)|*.txt"), "logfiles (*.txt)");
  EXPECT_EQ(TWidgetPrompter::QtFilter("ASCII|*.ASC|All|*.*"), "ASCII (*.ASC);;All (*.*)");
  EXPECT_EQ(TWidgetPrompter::QtFilter("Data (*.binx);;All (*)"), "Data (*.binx);;All (*)");
}

TEST(WidgetPrompter, FileDialogReturnsTheChosenPathOrNothing) {
  TWidgetPrompter p;
  TFileDialogRequest r;
  r.bSave = true;
  r.sTitle = "Save Log";
  r.sInitialDir = QDir::tempPath();
  r.sFilter = "logfiles (*.txt)|*.txt";
  r.sDefaultExt = "txt";
  WhenModal([](QWidget* w) {
    auto* d = qobject_cast<QFileDialog*>(w);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->windowTitle(), "Save Log");
    EXPECT_EQ(d->defaultSuffix(), "txt");
    d->reject();
  });
  EXPECT_EQ(p.FileDialog(r), QString());
}

namespace {
// What the code under test writes to standard error (file descriptor 2) while it runs.
QString StandardErrorOf(const std::function<void()>& run) {
  QTemporaryFile file;
  if (!file.open()) return QStringLiteral("(no file for standard error)");
  std::fflush(stderr);
  const int saved = ::dup(2);
  ::dup2(file.handle(), 2);
  run();
  std::fflush(stderr);
  ::dup2(saved, 2);
  ::close(saved);
  file.seek(0);
  return QString::fromLocal8Bit(file.readAll());
}
}  // namespace

// Where nobody sees the screen the program's prompter shows no box: each goes to standard error
// and takes the answer that changes nothing; file dialogs and input queries are cancelled.
TEST(WidgetPrompter, WhereNobodySeesTheScreenNoBoxWaitsAndNothingChanges) {
  TWidgetPrompter p;
  p.bUnseen = true;
  bool opened = false;  // a modal window appeared (it would wait for a user)
  auto* watch = new QTimer;
  QObject::connect(watch, &QTimer::timeout, [&] {
    if (QWidget* w = QApplication::activeModalWidget()) {
      opened = true;
      w->close();
    }
  });
  watch->start(1);
  struct TCase {
    TMsgDlgButtons buttons;
    TMsgDlgBtn def;
    TModalResult answer;
  };
  const TCase cases[] = {
      {mbYesNo, mbYes, mbNo},          {mbYesNoCancel, mbYes, mbCancel}, {mbOKCancel, mbOK, mbCancel},
      {mbOK, mbOK, mbOK},              {mbYes, mbNone, mbYes},           {mbNone, mbNone, mbOK},
  };
  for (const TCase& c : cases) {
    TModalResult got = mrNone;
    const QString err = StandardErrorOf(
        [&] { got = p.Message("Do you want to save this new position?\nDisc 3", TMsgDlgType::mtConfirmation, c.buttons, c.def, ""); });
    EXPECT_EQ(got, c.answer) << c.buttons;
    EXPECT_TRUE(err.contains("Do you want to save this new position?")) << err.toStdString();
    EXPECT_TRUE(err.contains("Disc 3")) << err.toStdString();
    EXPECT_TRUE(err.contains("nobody can see the screen")) << err.toStdString();
  }
  TFileDialogRequest r;
  r.sTitle = "Save Log";
  QString v = "old";
  const QString err = StandardErrorOf([&] {
    EXPECT_EQ(p.FileDialog(r), QString());
    EXPECT_FALSE(p.InputQuery("Password Dialog", "Enter password:", v));
  });
  EXPECT_EQ(v, "old");
  EXPECT_TRUE(err.contains("Save Log")) << err.toStdString();
  EXPECT_TRUE(err.contains("Enter password:")) << err.toStdString();
  QCoreApplication::processEvents();
  watch->stop();
  delete watch;
  EXPECT_FALSE(opened);
}

// The file dialog keeps its state in Qt's own settings file: the test's own, never the user's
// ~/.config/QtProject.conf.
TEST(WidgetPrompter, TheFileDialogsStateGoesToTheTestsOwnHome) {
  const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
  const QString real = QString::fromLocal8Bit(qgetenv("HOME"));
  EXPECT_TRUE(config.startsWith(QDir::tempPath() + "/")) << config.toStdString();
  EXPECT_TRUE(real.startsWith(QDir::tempPath() + "/")) << real.toStdString();
  TWidgetPrompter p;
  TFileDialogRequest r;
  r.sTitle = "Open";
  r.sInitialDir = QDir::tempPath();
  WhenModal([](QWidget* w) { static_cast<QDialog*>(w)->reject(); });
  EXPECT_EQ(p.FileDialog(r), QString());
  EXPECT_TRUE(QFileInfo::exists(config + "/QtProject.conf")) << config.toStdString();
}

// Every box carries the icon of its kind (the plain message box, ShowMessage's, is an information
// box), and is wide enough for its caption in a title bar: the caption's bold text with room for
// the frame's icon and buttons, so "TL/OSL Helmdeck" is not cut to "TL/OS... deck".
TEST(WidgetPrompter, BoxesCarryTheirIconAndFitTheirCaption) {
  struct Case {
    TMsgDlgType type;
    QMessageBox::Icon icon;
  } cases[] = {{TMsgDlgType::mtCustom, QMessageBox::Information},
               {TMsgDlgType::mtInformation, QMessageBox::Information},
               {TMsgDlgType::mtWarning, QMessageBox::Warning},
               {TMsgDlgType::mtError, QMessageBox::Critical},
               {TMsgDlgType::mtConfirmation, QMessageBox::Question}};
  for (const Case& c : cases) {
    for (const QString& caption : {QString("TL/OSL Helmdeck"), QString("Save Base Unit data to file"),
                                   QString("Dead time measurement neutral density filter")}) {
      std::unique_ptr<QMessageBox> box(TWidgetPrompter::BuildBox("Flt1pos = 4, Flt2Pos = 3", c.type, mbOK, mbOK, caption));
      EXPECT_EQ(box->icon(), c.icon) << int(c.type);
      EXPECT_FALSE(box->iconPixmap().isNull()) << int(c.type);
      box->show();
      QApplication::processEvents();
      QFont bold = box->font();
      bold.setBold(true);
      const int title = QFontMetrics(bold).horizontalAdvance(caption);
      EXPECT_GE(box->width(), title + 120) << caption.toStdString() << " " << box->width();
      box->hide();
    }
  }
}
