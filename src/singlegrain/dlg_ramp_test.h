#pragma once
// The window "Check Laser Power ": the widgets of `TRampTestLogic`.
#include <QDialog>

#include "singlegrain/ramp_test_logic.h"

class QAction;
class QLabel;
class TGGraph;

class TdlgRampTest : public QDialog {
  Q_OBJECT
public:
  explicit TdlgRampTest(QWidget* parent = nullptr);
  ~TdlgRampTest() override;
  TRampTestLogic& Logic() { return logic; }
  void Refresh();
  // Shows the window without clearing what it holds (pictures).
  bool bQuiet = false;

  QAction *btnStart = nullptr, *btnStop = nullptr, *btnSaveData = nullptr, *mnuExit = nullptr,
          *mnuGreen = nullptr, *mnuIR = nullptr;
  TGGraph* grfRamp = nullptr;

protected:
  void showEvent(QShowEvent* event) override;
  void done(int r) override;

private:
  TRampTestLogic logic;
  size_t nPlotted = 0;
};

extern TdlgRampTest* dlgRampTest;

// Creates the window hidden and makes it the process-wide one; the caller owns it.
TdlgRampTest* CreateRampTestWindow();
