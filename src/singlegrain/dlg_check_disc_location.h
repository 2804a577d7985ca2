#pragma once
// The window "Check Location Finding": the widgets of `TDiscLocationLogic`. The one window object
// lives from start-up to exit (hidden unless shown); the single-grain pseudo-commands and the
// laser-centring window use its operations.
#include <QDialog>

#include "singlegrain/disc_location_logic.h"

class QAction;
class QCheckBox;
class QGroupBox;
class QLabel;
class QRadioButton;
class QSpinBox;
class QStatusBar;
class QTableWidget;
class TDiscPictureBox;
class TGGraph;
class TGraphCanvas;
class THeaderBarWidget;

class TdlgCheckDiscLocation : public QDialog {
  Q_OBJECT
public:
  explicit TdlgCheckDiscLocation(QWidget* parent = nullptr);
  ~TdlgCheckDiscLocation() override;
  TDiscLocationLogic& Logic() { return logic; }

  // The window's controls from the logic (programmatic fills do not reach it).
  void Refresh();

  // What the program asks of the window object.
  bool DiscPositionConfirmed(int DiscNumber, QChar LightSource, TGGraph* grp, THeaderBar* hdr) {
    return logic.DiscPositionConfirmed(DiscNumber, LightSource, grp, hdr);
  }
  // The same with a status bar widget (the run's display) for the progress texts.
  bool DiscPositionConfirmed(int DiscNumber, QChar LightSource, TGGraph* grp, QStatusBar* bar);
  bool MoveXYTo(int X1, int Y1, THeaderBar* hdr = nullptr) { return logic.MoveXYTo(X1, Y1, hdr); }
  void ResetEncoders(THeaderBar* hdrStatus) { logic.ResetEncoders(hdrStatus); }

  // Menu items (object names as their handlers).
  QAction *actFindDisc = nullptr, *actFindGrain = nullptr, *actStop = nullptr, *actExit = nullptr,
          *actCopy = nullptr, *actClear = nullptr, *actLowerLift = nullptr, *actResetEncoders = nullptr;
  QGroupBox *grpDisc = nullptr, *grpGrain = nullptr, *grpHoles = nullptr;
  QSpinBox *spnDiscNumber = nullptr, *spnDiscRepeat = nullptr, *spnGrainRepeat = nullptr,
           *spnGrainNumber = nullptr;
  QCheckBox *chkDiscLowerLift = nullptr, *chkGrainLowerLift = nullptr, *chkAllGrains = nullptr;
  QLabel* lblGrainNumber = nullptr;
  QRadioButton *rbGreen = nullptr, *rbIR = nullptr;
  QTableWidget* grdResults = nullptr;
  TDiscPictureBox* pbxDisc = nullptr;
  TGGraph *grfScan = nullptr, *grfChange = nullptr;
  QLabel* lblGoodness = nullptr;
  THeaderBarWidget* hdrStatus = nullptr;
  std::map<QString, QLabel*> ResultLabels;

protected:
  void showEvent(QShowEvent* event) override;
  bool event(QEvent* event) override;
  void done(int r) override;

private:
  void TakeFields();
  void DrawPicture(bool force);
  void DrawMarks(TGGraph* sender, TGraphCanvas& canvas);
  void CopyResultsToClip();
  TDiscLocationLogic logic;
  bool bFilling = false;
  int nDrawnDisc = -1;
  size_t nDrawnSpots = 0;
};

extern TdlgCheckDiscLocation* dlgCheckDiscLocation;

// Creates the window hidden and makes it the process-wide one; the caller owns it.
TdlgCheckDiscLocation* CreateCheckDiscLocationWindow();
