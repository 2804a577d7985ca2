#pragma once
// The run-queue window "Sequence Run Queue": the queue's grid and its three buttons, wired to
// `TRunQueueModel`.
#include <QDialog>

#include "runner/run_queue.h"

class QTableWidget;

class TfrmRunQueue : public QDialog {
  Q_OBJECT
public:
  explicit TfrmRunQueue(QWidget* parent = nullptr);
  ~TfrmRunQueue() override;

  TRunQueueModel& Model() { return model; }
  // The runner asks no questions while the queue holds a run.
  bool NoQuestions() const { return model.NoQuestions(); }

  void btnAddClick() { model.Add(); }
  void btnCancelClick();
  void btnCancelAllClick() { model.CancelAll(); }

private:
  void Show();

  TRunQueueModel model;
  QTableWidget* stgRunQueue = nullptr;
  bool bFilling = false;
};

extern TfrmRunQueue* frmRunQueue;
