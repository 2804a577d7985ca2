#pragma once
// "Nitrogen": the nitrogen handling of one cell (flow at the start, off at the end, seconds of
// flow). The caller copies the cell's record into LNitrogen, shows the window and copies it back
// after OK.
#include <QDialog>

#include "model/cells/dia_class.h"

class QButtonGroup;
class QLineEdit;
class THeaderBarWidget;

class TfrmNitrogen : public QDialog {
  Q_OBJECT
public:
  explicit TfrmNitrogen(QWidget* parent = nullptr);

  TpxNitrogen LNitrogen;

  void FormShow();
  void OKBtnClick();
  void CancelBtnClick() { reject(); }

  QButtonGroup* rgpStart = nullptr;  // 0 ignore, 1 off, 2 flow
  QButtonGroup* rgpEnd = nullptr;    // 0 ignore, 1 off
  QLineEdit* txtFlow = nullptr;
  THeaderBarWidget* hdrStatus = nullptr;

protected:
  void showEvent(QShowEvent* event) override;
};

extern TfrmNitrogen* frmNitrogen;
