/*
 * Asks for a password with a fixed-size modal dialog around one masked edit. Execute runs the
 * modal loop; on showing, the edit is emptied and focused and the window centred on the primary
 * screen, and OK ends the loop as accepted. The typed text is then copied to the caller's string.
 */
#include "widgets/passw.h"

#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>

TPasswordDlg* PasswordDlg = nullptr;

namespace {
// Shows every character of a password edit as "*".
class TStarStyle : public QProxyStyle {
public:
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returnData) const override {
    if (hint == SH_LineEdit_PasswordCharacter) return '*';
    // No delay, so a typed character is not shown in clear before its star, even where the
    // platform style asks for it.
    if (hint == SH_LineEdit_PasswordMaskDelay) return 0;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
  }
};
}  // namespace

TPasswordDlg::TPasswordDlg(QWidget* parent) : QDialog(parent) {
  setObjectName("PasswordDlg");
  setWindowTitle("Password Dialog");
  setModal(true);
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);
  setFixedSize(290, 114);
  QFont f = font();
  f.setBold(true);
  setFont(f);

  Label = new QLabel("Enter password:", this);
  Label->setObjectName("Label1");
  Label->setGeometry(8, 9, 150, 20);

  Password = new QLineEdit(this);
  Password->setObjectName("Password");
  auto* style = new TStarStyle;
  // QWidget::setStyle does not take ownership; as a child of the edit, the style is deleted with
  // it.
  style->setParent(Password);
  Password->setStyle(style);
  Password->setEchoMode(QLineEdit::Password);
  Password->setGeometry(8, 33, 274, 24);
  Label->setBuddy(Password);

  OKBtn = new QPushButton("OK", this);
  OKBtn->setObjectName("OKBtn");
  OKBtn->setDefault(true);
  OKBtn->setGeometry(108, 74, 75, 28);
  connect(OKBtn, &QPushButton::clicked, this, &TPasswordDlg::OKBtnClick);
}

TPasswordDlg::~TPasswordDlg() {
  // Only the instance the global names resets it, so destroying another dialog leaves PasswordDlg
  // set.
  if (PasswordDlg == this) PasswordDlg = nullptr;
}

void TPasswordDlg::OKBtnClick() { accept(); }

void TPasswordDlg::showEvent(QShowEvent* event) {
  Password->clear();
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect r = frameGeometry();
    r.moveCenter(screen->availableGeometry().center());
    move(r.topLeft());
  }
  QDialog::showEvent(event);
  Password->setFocus(Qt::OtherFocusReason);
}

bool TPasswordDlg::Execute(QString& password) {
  Password->clear();
  const bool ok = exec() == QDialog::Accepted;
  // Must be read before the clear below; on rejection the caller's string stays as it was.
  if (ok) password = Password->text();
  Password->clear();
  return ok;
}
