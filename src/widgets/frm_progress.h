#pragma once
// `TfrmProgress`: the small file-progress window ("File operation in progress") that the section
// store and the sequence reader and writer show and advance through `TFileProgress`.
// Creating it installs it as the process-wide progress bar; destroying it removes it again.
#include <QDialog>

#include "model/store/file_progress.h"

class QProgressBar;

class TfrmProgress : public QDialog, public TFileProgress {
  Q_OBJECT
public:
  explicit TfrmProgress(QWidget* parent = nullptr);
  ~TfrmProgress() override;

  void Show() override;
  void Hide() override;
  void ProcessMessages() override;

  QProgressBar* pgbComplete = nullptr;

protected:
  void PositionChanged() override;
};

// The one instance, created at start-up (nullptr before).
extern TfrmProgress* frmProgress;
