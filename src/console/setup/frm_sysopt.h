#pragma once
// The "System Options" window: the widgets of `TSysOptLogic`, which holds its rules.
#include <QDialog>

#include <array>

#include "console/setup/sys_opt_logic.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class THeaderBarWidget;

class TfrmSysOpt : public QDialog {
  Q_OBJECT
public:
  explicit TfrmSysOpt(QWidget* parent = nullptr);
  ~TfrmSysOpt() override;

  TSysOptLogic& Logic() { return logic; }
  // Shows the logic's view in the controls (programmatic fills do not reach the logic).
  void Refresh();
  // "Use the settings" and "Cancel all settings".
  void OkClick();
  void CancelClick();
  void setVisible(bool visible) override;

protected:
  void showEvent(QShowEvent* event) override;
  bool event(QEvent* event) override;

private:
  QCheckBox* AddCheck(QWidget* parent, const char* name, const char* caption);
  void TakeChecks();

  TSysOptLogic logic;
  bool bFilling = false;
  bool bSized = false;  // given the size of its contents (as it first shows)
  QComboBox *cmbCOMPort, *cmbMaxTemp, *cmbTiming;
  QButtonGroup *rdgSystem, *grpPTOpt, *grpOSLhead;
  QGroupBox *grpSystemOptions, *grpPT, *grpLightSources;
  QCheckBox *chkFltChgOpt, *chkSingleGrainOpt, *chkPulsingOpt, *chkRLOpt, *chkXtraHeaterOpt,
      *chkCameraOpt, *chkDetChgOpt, *chkXRFOpt, *chkEMCCDopt, *chkSpecOpt, *chkDisableBlue,
      *chkDTcorrection, *chkCoolerOn;
  std::array<QCheckBox*, 9> chbLS{};
  QLineEdit *edtDeadTime1, *edtDeadTime2;
  QLabel* lblDeadTime2;
  THeaderBarWidget* hdrStatus = nullptr;
};

extern TfrmSysOpt* frmSysOpt;
