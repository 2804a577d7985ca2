#pragma once
// "Sequence Options": edits a sequence's options and stores the current user's defaults in
// "USERS.INI" (maker folder, section "User:" + the user's name).
#include <QDialog>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QSpinBox;
class QButtonGroup;
class TGSpinEdit;
class THeaderBarWidget;
class TpxSeqOptions;

class TfrmSeqOpt : public QDialog {
  Q_OBJECT
public:
  explicit TfrmSeqOpt(QWidget* parent = nullptr);

  TpxSeqOptions* LSeqOpt = nullptr;  // not owned

  void FormShow();
  void cmdOKClick();
  void cmdCancelClick() { reject(); }
  void cmdSamplesClick();
  void cmdSaveDefaultClick();
  void chkLogClick();
  // Writes the user's defaults without the changer conditions; true.
  bool AllOk();

  // The file and section the defaults go to.
  static QString UsersFile();
  static QString UserSection();

  QLineEdit* txtDefaultComment = nullptr;
  QSpinBox* txtLampWarmUp = nullptr;
  QSpinBox* txtXRayWarmUp = nullptr;
  QSpinBox* txtLiftupTemp = nullptr;
  QSpinBox* txtBGTime = nullptr;
  QCheckBox* chkRun1 = nullptr;
  QCheckBox* chkVacuum = nullptr;
  QCheckBox* chkAutoDose = nullptr;
  QCheckBox* chkSaveRD = nullptr;
  QCheckBox* chkLog = nullptr;
  QCheckBox* chkExtendedLog = nullptr;
  QButtonGroup* rgpSpike = nullptr;
  QCheckBox* chkShowNitrogenUse = nullptr;
  QSpinBox* txtNitrogen = nullptr;
  QComboBox* cboDet = nullptr;
  QLabel* lblDet = nullptr;
  QComboBox* cboFlt1 = nullptr;
  QLabel* lblFlt1 = nullptr;
  QComboBox* cboFlt2 = nullptr;
  QLabel* lblFlt2 = nullptr;
  QGroupBox* grpFocus = nullptr;
  QSpinBox* spnWL = nullptr;
  TGSpinEdit* gspHeight = nullptr;
  THeaderBarWidget* hdrStatus = nullptr;

protected:
  void showEvent(QShowEvent* event) override;

private:
  // Writes the defaults; withConditions: the detector key only with a detector changer, the
  // filter keys only with filter changers. False (after a message) when nothing could be written.
  bool WriteDefaults(bool withConditions);
};

extern TfrmSeqOpt* frmSeqOpt;
