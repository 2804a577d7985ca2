#pragma once
// `TPasswordDlg` ("Password Dialog"): the modal dialog in which the user types a password before a
// privileged operation. It does not check the password. The text is masked with "*" and cleared
// every time the dialog is shown, so a password never waits in the dialog for the next use.
// There is no Cancel button: closing the dialog through its frame (or Escape) gives Rejected.
#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;

class TPasswordDlg : public QDialog {
  Q_OBJECT
public:
  explicit TPasswordDlg(QWidget* parent = nullptr);
  ~TPasswordDlg() override;

  // Shows the dialog modally; true with the typed text (possibly empty) when the user pressed OK.
  // The edit is empty again afterwards.
  bool Execute(QString& password);

  QLabel* Label = nullptr;         // "Enter password:"
  QLineEdit* Password = nullptr;   // masked
  QPushButton* OKBtn = nullptr;

protected:
  void showEvent(QShowEvent* event) override;

private:
  void OKBtnClick();
};

// The one instance, created at start-up (nullptr before).
extern TPasswordDlg* PasswordDlg;
