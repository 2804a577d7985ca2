#pragma once
// The start window "Starting Sequence...": the sequence checks as they happen and the auto-start
// countdown. It mirrors the start window's state (`TStartWindowState`, by control name) and wires
// its buttons, its close box and its timer to `TStartSeqLogic`.
#include <QDialog>
#include <QHash>

#include "runner/start_seq.h"
#include "runner/start_window_state.h"

class QLabel;
class QStatusBar;

class TfrmStartSeq : public QDialog {
  Q_OBJECT
public:
  explicit TfrmStartSeq(QWidget* parent = nullptr);
  ~TfrmStartSeq() override;

  // The state the sequence checks fill: the window's own until `Attach`.
  TStartWindowState& State() { return *pState; }
  // Mirrors another state from now on (the run engine's `StartWindow`), and runs its countdown.
  void Attach(TStartWindowState& state);
  TStartSeqLogic& Logic() { return logic; }
  int OKToStart() const { return logic.OKToStart; }

  // The design captions of the controls, by object name.
  static QString DesignCaption(const QString& name);

protected:
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

private:
  void Mirror(const QString& name);
  void MirrorAll();

  TStartWindowState ownState;
  TStartWindowState* pState = &ownState;
  TStartSeqLogic logic{ownState};
  QHash<QString, QWidget*> controls;
  QStatusBar* hdrStatus = nullptr;
  bool bMirroring = false;
};

// The start-up window (created hidden), or nullptr.
extern TfrmStartSeq* frmStartSeq;
