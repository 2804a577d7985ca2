#pragma once
// "XRF setup": three parameters, each "0", and an OK button that does nothing.
#include <QDialog>

class QLineEdit;
class QPushButton;

class TfrmXRFsetup : public QDialog {
  Q_OBJECT
public:
  explicit TfrmXRFsetup(QWidget* parent = nullptr);

  QLineEdit* edtParameter1 = nullptr;
  QLineEdit* edtParameter2 = nullptr;
  QLineEdit* edtParameter3 = nullptr;
  QPushButton* btnOK = nullptr;
};

extern TfrmXRFsetup* frmXRFsetup;
