#pragma once
// "POSL (for VUSK)": the dialog of the head POSL command (pulsed OSL on the detection-and-
// stimulation head). Cancel leaves the command exactly as it was when the dialog was shown, also
// after "Run Info" or " Nitrogen" changed it meanwhile.
#include <QDialog>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;
class TGSpinEdit;
class THeaderBarWidget;
class TpxCO;
class TpxCPOSL;

class TfrmCPOSL : public QDialog {
  Q_OBJECT
public:
  explicit TfrmCPOSL(QWidget* parent = nullptr);  // FormCreate
  ~TfrmCPOSL() override;

  TpxCPOSL* LCPOSL = nullptr;  // not owned

  void FormShow();
  bool AllOk();
  void cmdOKClick();
  void cmdCancelClick();
  void cmdRunInfoClick();
  void cmdNitrogenClick();
  void cmdQuentaClick();
  // Whether OK may close the dialog: not while the time is 0, not above 1000 channels per second
  // (with a message).
  bool CanClose();
  void txtPOSLReadChange(QSpinBox* sender);
  // Every way of cancelling (the button, Escape, the window's close button) puts the command
  // back as it was shown.
  void reject() override;

  QComboBox* cboFlt1 = nullptr;
  QComboBox* cboFlt2 = nullptr;
  QComboBox* cboDet = nullptr;
  QLabel* lblFlt1 = nullptr;
  QLabel* lblFlt2 = nullptr;
  QLabel* lblDet = nullptr;
  QComboBox* cboPOSLLightSource = nullptr;
  TGSpinEdit* GspnPOSLTime = nullptr;
  TGSpinEdit* txtPOSLCurrent = nullptr;
  QSpinBox* txtPOSLPoints = nullptr;
  QSpinBox* spnDelayBefore = nullptr;
  QSpinBox* spnDelayAfter = nullptr;
  QLabel* lblTotalPoints = nullptr;
  QLabel* lblTimePerChannel = nullptr;
  QSpinBox* txtPOSLRead = nullptr;
  TGSpinEdit* txtPOSLRate = nullptr;
  QSpinBox* txtPOSLPause = nullptr;
  TGSpinEdit* spnStimPeriod = nullptr;
  TGSpinEdit* spnOnTime = nullptr;
  TGSpinEdit* spnGateStart = nullptr;
  TGSpinEdit* spnGateEnd = nullptr;
  QComboBox* cboTUnit = nullptr;
  QLabel* lblTU[4] = {};
  QCheckBox* chkPTenable = nullptr;
  THeaderBarWidget* hdrStatus = nullptr;

protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

private:
  void CountChanged(QSpinBox* changed);
  void TimeChanged();
  void ShowTimePerChannel();
  void UnitChanged();
  float TimeScale() const;  // 10^(3u - 6) of the chosen unit
  std::unique_ptr<TpxCO> Backup;  // the command as it was shown
  bool bLoading = false;
};

extern TfrmCPOSL* frmCPOSL;
