#pragma once
// The start window "Starting Sequence...": the sequence checks as they happen and the auto-start
// countdown. It mirrors the checks' state (`TStartChecks`, by control name) and wires its buttons,
// its close box and its timer to `TStartSeqLogic`.
#include <QDialog>
#include <QHash>

#include "runner/start_checks.h"
#include "runner/start_seq.h"

class QLabel;
class QStatusBar;

class TfrmStartSeq : public QDialog {
  Q_OBJECT
public:
  explicit TfrmStartSeq(QWidget* parent = nullptr);
  ~TfrmStartSeq() override;

  // The state the sequence checks fill: the window's own until `Attach`.
  TStartChecks& Checks() { return *pChecks; }
  // Mirrors other checks from now on (the run engine's `StartWindow`), and runs their countdown.
  void Attach(TStartChecks& checks);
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

  TStartChecks ownChecks;
  TStartChecks* pChecks = &ownChecks;
  TStartSeqLogic logic{ownChecks};
  QHash<QString, QWidget*> controls;
  QStatusBar* hdrStatus = nullptr;
  bool bMirroring = false;
};

// The start-up window (created hidden), or nullptr.
extern TfrmStartSeq* frmStartSeq;
