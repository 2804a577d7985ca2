#pragma once
// "EMCCD Control": the live picture of the EMCCD camera (rules in emccd_live.h).
#include <QWidget>

#include "attachments/emccd/emccd_live.h"

class QLabel;

class TfrmEMCCDControl : public QWidget {
  Q_OBJECT
public:
  explicit TfrmEMCCDControl(QWidget* parent = nullptr);

  TEMCCDLiveLogic* L = nullptr;
  QLabel* lblCounts = nullptr;
  QLabel* imgLive = nullptr;

  void Refresh();
};

extern TfrmEMCCDControl* frmEMCCDControl;
