/*
 * Asks the user through Qt's own dialogs or, with bUnseen set, writes the question to standard
 * error and answers at once. Message gets its box from BuildBox, which stores a TMsgDlgBtn value
 * in a property of each button it adds; after exec the clicked button's property is the result.
 * InstallWidgetPrompter sets bUnseen and registers the one prompter object.
 */
#include "widgets/widget_prompter.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGridLayout>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>

#include <algorithm>
#include <cstdio>

namespace {
struct TButtonInfo {
  TMsgDlgBtn btn;
  QMessageBox::StandardButton std;
  const char* text;
};
// BuildBox adds buttons in this order, which also picks the fallback default: for No and Cancel
// with no matching defaultBtn it is No.
const TButtonInfo kButtons[] = {
    {mbYes, QMessageBox::Yes, "&Yes"},          {mbNo, QMessageBox::No, "&No"},
    {mbOK, QMessageBox::Ok, "OK"},              {mbCancel, QMessageBox::Cancel, "Cancel"},
    {mbAbort, QMessageBox::Abort, "&Abort"},    {mbRetry, QMessageBox::Retry, "&Retry"},
    {mbIgnore, QMessageBox::Ignore, "&Ignore"}, {mbAll, QMessageBox::YesToAll, "&All"},
};

QString DefaultCaption(TMsgDlgType type) {
  switch (type) {
    case TMsgDlgType::mtInformation: return "Information";
    case TMsgDlgType::mtWarning: return "Warning";
    case TMsgDlgType::mtError: return "Error";
    case TMsgDlgType::mtConfirmation: return "Confirm";
    case TMsgDlgType::mtCustom: break;
  }
  QString t = QApplication::applicationName();
  return t.isEmpty() ? QString("Helmdeck") : t;
}
}  // namespace

// The caller owns the box and deletes it, as Message does with a unique_ptr; an active window
// becomes its parent as well.
QMessageBox* TWidgetPrompter::BuildBox(const QString& text, TMsgDlgType type, TMsgDlgButtons buttons,
                                       TMsgDlgBtn defaultBtn, const QString& caption) {
  auto* box = new QMessageBox(QApplication::activeWindow());
  box->setText(text);
  // Without this Qt guesses the format, and a text holding tags could be shown as rich text.
  box->setTextFormat(Qt::PlainText);
  box->setWindowTitle(caption.isEmpty() ? DefaultCaption(type) : caption);
  switch (type) {
    case TMsgDlgType::mtInformation: box->setIcon(QMessageBox::Information); break;
    case TMsgDlgType::mtWarning: box->setIcon(QMessageBox::Warning); break;
    case TMsgDlgType::mtError: box->setIcon(QMessageBox::Critical); break;
    case TMsgDlgType::mtConfirmation: box->setIcon(QMessageBox::Question); break;
    // The plain message box (ShowMessage) is an information box.
    case TMsgDlgType::mtCustom: box->setIcon(QMessageBox::Information); break;
  }
  // With no known button `first` would stay null, and Qt would add an OK of its own that lacks the
  // helmdeckResult property.
  if ((buttons & (mbYes | mbNo | mbOK | mbCancel | mbAbort | mbRetry | mbIgnore | mbAll)) == 0) buttons = mbOK;
  QPushButton* first = nullptr;
  QPushButton* def = nullptr;
  for (const auto& b : kButtons) {
    if (!(buttons & b.btn)) continue;
    QPushButton* pb = box->addButton(b.std);
    pb->setText(QString::fromUtf8(b.text));
    // The result travels as our own bit, not Qt's value: the All button is Qt's YesToAll but
    // answers mbAll.
    pb->setProperty("helmdeckResult", unsigned(b.btn));
    if (!first) first = pb;
    if (b.btn == defaultBtn) def = pb;
  }
  box->setDefaultButton(def ? def : first);
  // Escape (and the window frame) presses Cancel, or else No, or the only button.
  if (buttons & mbCancel) box->setEscapeButton(box->button(QMessageBox::Cancel));
  else if (buttons & mbNo) box->setEscapeButton(box->button(QMessageBox::No));
  else if (box->buttons().size() == 1) box->setEscapeButton(first);
  // Wide enough for the caption in the window manager's title bar: its (bold) text and the
  // frame's icon and buttons beside it.
  if (auto* grid = qobject_cast<QGridLayout*>(box->layout())) {
    QFont bold = box->font();
    bold.setBold(true);
    // A caption 200 pixels wide asks for 200 * 5 / 4 + 160 = 410. The spacer gets a new row across
    // all columns because QMessageBox sets its own size from its layout, so a plain resize would
    // not last.
    const int title = QFontMetrics(bold).horizontalAdvance(box->windowTitle()) * 5 / 4 + 160;
    grid->addItem(new QSpacerItem(title, 0, QSizePolicy::Minimum, QSizePolicy::Minimum), grid->rowCount(), 0,
                  1, std::max(1, grid->columnCount()));
  }
  return box;
}

TMsgDlgBtn NoChangeAnswer(TMsgDlgButtons buttons) {
  for (TMsgDlgBtn b : {mbCancel, mbNo, mbOK})
    if (buttons & b) return b;
  // Here the lowest set bit wins, by enum value and not by the order of kButtons; no bit up to
  // mbAll gives OK.
  for (unsigned b = 1; b <= mbAll; b <<= 1)
    if (buttons & b) return TMsgDlgBtn(b);
  return mbOK;
}

namespace {
// The button's caption without its mnemonic ("&Yes" is "Yes").
QString ButtonName(TMsgDlgBtn b) {
  for (const auto& i : kButtons)
    if (i.btn == b) return QString::fromUtf8(i.text).remove(QLatin1Char('&'));
  return QStringLiteral("OK");
}

void Unseen(const QString& caption, const QString& text, const QString& answer) {
  QString shown = text;
  // Pairs go before the lone CR below; the other way round "a\r\nb" would print an empty line
  // between a and b.
  shown.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1String("\n\r"), QLatin1String("\n"));
  shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  std::fprintf(stderr, "helmdeck: [%s]\n", qPrintable(caption));
  for (const QString& line : shown.split(QLatin1Char('\n'))) std::fprintf(stderr, "helmdeck:   %s\n", qPrintable(line));
  std::fprintf(stderr, "helmdeck: %s (nobody can see the screen)\n", qPrintable(answer));
  std::fflush(stderr);
}
}  // namespace

TModalResult TWidgetPrompter::Message(const QString& text, TMsgDlgType type, TMsgDlgButtons buttons,
                                      TMsgDlgBtn defaultBtn, const QString& caption) {
  if (bUnseen) {
    const TMsgDlgBtn answer = NoChangeAnswer(buttons == mbNone ? TMsgDlgButtons(mbOK) : buttons);
    Unseen(caption.isEmpty() ? DefaultCaption(type) : caption, text,
           QStringLiteral("answered: %1").arg(ButtonName(answer)));
    return answer;
  }
  std::unique_ptr<QMessageBox> box(BuildBox(text, type, buttons, defaultBtn, caption));
  box->exec();
  QAbstractButton* clicked = box->clickedButton();
  // Null when the box ended without a button being pressed.
  if (!clicked) return mrNone;
  return clicked->property("helmdeckResult").toUInt();
}

// "Data|*.dat;*.txt" becomes "Data (*.dat *.txt)". Text that has ";;" or no bar is returned
// unchanged.
QString TWidgetPrompter::QtFilter(const QString& filter) {
  if (filter.isEmpty() || filter.contains(";;") || !filter.contains('|')) return filter;
  QStringList parts = filter.split('|');
  QStringList out;
  for (int i = 0; i < parts.size(); i += 2) {
    QString name = parts[i].trimmed();
    // A last name without a pattern matches every file.
    QString pattern = i + 1 < parts.size() ? parts[i + 1].trimmed() : QString("*");
    pattern.replace(';', ' ');
    // Qt reads the patterns from the parentheses, so such a name is used as it stands and its
    // separate pattern is dropped.
    if (name.contains('(') && name.contains(')')) out << name;
    else out << QString("%1 (%2)").arg(name, pattern);
  }
  return out.join(";;");
}

// An empty string means cancelled, on screen or unseen.
QString TWidgetPrompter::FileDialog(const TFileDialogRequest& r) {
  if (bUnseen) {
    Unseen(r.sTitle, r.bSave ? QStringLiteral("(a file to save)") : QStringLiteral("(a file to open)"),
           QStringLiteral("cancelled"));
    return QString();
  }
  QFileDialog dlg(QApplication::activeWindow(), r.sTitle, r.sInitialDir, QtFilter(r.sFilter));
  dlg.setAcceptMode(r.bSave ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dlg.setFileMode(r.bSave ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  if (!r.sDefaultExt.isEmpty()) dlg.setDefaultSuffix(r.sDefaultExt);
  if (!r.sFileName.isEmpty()) dlg.selectFile(r.sFileName);
  if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return QString();
  return dlg.selectedFiles().first();
}

bool TWidgetPrompter::InputQuery(const QString& caption, const QString& prompt, QString& value) {
  if (bUnseen) {
    Unseen(caption, prompt, QStringLiteral("cancelled"));
    return false;
  }
  bool ok = false;
  // getText returns an empty string on Cancel, so the result goes to `v` first and the caller's
  // `value` survives.
  QString v = QInputDialog::getText(QApplication::activeWindow(), caption, prompt, QLineEdit::Normal, value, &ok);
  if (ok) value = v;
  return ok;
}

void TWidgetPrompter::Beep() {
  // Being set is enough, even to an empty value.
  if (!qEnvironmentVariableIsSet("HELMDECK_NO_BEEP")) QApplication::beep();
}

void InstallWidgetPrompter(bool unseen) {
  // Static because SetPrompter gets its address; a later call changes bUnseen on the same object.
  static TWidgetPrompter prompter;
  prompter.bUnseen = unseen;
  SetPrompter(&prompter);
}

bool NobodySeesTheScreen() {
  // The name is empty until the QGuiApplication exists, which would give false here.
  const QString p = QGuiApplication::platformName();
  return p == QLatin1String("offscreen") || p == QLatin1String("minimal");
}
