#pragma once
// The window "Check Laser Centring": the widgets of `TCheckCentreLogic`, with its idle timer.
#include <QDialog>
#include <QPointer>

#include "singlegrain/check_centre_logic.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QTimer;
class TDiscPictureBox;
class TGSpinEdit;
class THeaderBarWidget;

class TfrmCheckCentre : public QDialog {
  Q_OBJECT
public:
  explicit TfrmCheckCentre(QWidget* parent = nullptr);
  ~TfrmCheckCentre() override;
  TCheckCentreLogic& Logic() { return logic; }
  void Refresh();
  void DrawEstimateOfDisc();
  // Shows the window without its activation talking to the controller (pictures).
  bool bQuiet = false;

  TGSpinEdit *spnGreenPower = nullptr, *spnIRPower = nullptr;
  QCheckBox *chkGreenOn = nullptr, *chkIROn = nullptr;
  QLabel *lblEstimate = nullptr, *lblPosition = nullptr;
  QPushButton *btnChange = nullptr, *btnResetEncoders = nullptr, *OKBtn = nullptr, *CancelBtn = nullptr;
  TDiscPictureBox* pbxDisc = nullptr;
  THeaderBarWidget* hdrStatus = nullptr;
  QTimer* idleTimer = nullptr;

protected:
  void showEvent(QShowEvent* event) override;
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void done(int r) override;

private:
  TCheckCentreLogic logic;
  bool bFilling = false;
  int nDrawnPosition = -1;
  QPointer<QWidget> pFocusBeforeBusy;
};

extern TfrmCheckCentre* frmCheckCentre;

// Creates the window hidden and makes it the process-wide one; the caller owns it.
TfrmCheckCentre* CreateCheckCentreWindow();
