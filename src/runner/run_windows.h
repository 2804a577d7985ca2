#pragma once
// The runner's windows for start-up and the screenshots run: the start window, the run queue and
// the run-curve window.
#include <QString>

class TfrmStartSeq;
class TfrmRunQueue;
class TfrmGraph;

// Create the window hidden and make it the process-wide one (frmStartSeq, frmRunQueue,
// frmGraph); the caller owns it.
TfrmStartSeq* CreateStartSeqWindow();
TfrmRunQueue* CreateRunQueueWindow();
TfrmGraph* CreateGraphWindow();

// Writes "<firstIndex>-start-sequence.png" (the checks done, the countdown at 7 s),
// "<firstIndex + 1>-run-queue.png" (one run and two waiting) and "<firstIndex + 2>-run-graph.png"
// (four curves of a run). Uses windows of its own and a test clock of its own, so the program's
// windows and clock are as they were afterwards. False when a picture cannot be written.
bool TakeRunWindowScreenshots(const QString& folder, int firstIndex);
