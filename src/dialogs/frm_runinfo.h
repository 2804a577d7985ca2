#pragma once
// "Run Info": the run information of one measurement command (data type, irradiation,
// bleaching, anneal and comment).
#include <QDialog>

class QComboBox;
class QLineEdit;
class THeaderBarWidget;
class TpxRunOptions;

class TfrmRunInfo : public QDialog {
  Q_OBJECT
public:
  explicit TfrmRunInfo(QWidget* parent = nullptr);  // FormCreate

  TpxRunOptions* LRunOpt = nullptr;  // not owned

  void FormShow();
  // The four number boxes in the order irradiation time, bleach time, anneal temperature,
  // anneal time: the first that is no number takes the focus and the result is false.
  bool AllOk();
  void cmdOKClick();
  void cmdCancelClick() { reject(); }
  void cmdSaveDefaultClick();

  QComboBox* cboDType = nullptr;
  QLineEdit* txtComment = nullptr;
  QLineEdit* txtIrr_Time = nullptr;
  QComboBox* cboIrr_Type = nullptr;
  QLineEdit* txtBl_Time = nullptr;
  QComboBox* cboBleachUnit = nullptr;
  QLineEdit* txtAn_Temp = nullptr;
  QLineEdit* txtAn_Time = nullptr;
  THeaderBarWidget* hdrStatus = nullptr;

protected:
  void showEvent(QShowEvent* event) override;
};

extern TfrmRunInfo* frmRunInfo;
