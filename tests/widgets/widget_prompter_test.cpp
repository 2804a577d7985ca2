#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <functional>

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
