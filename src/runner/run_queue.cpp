// The run queue's rules.
#include "runner/run_queue.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

#include "model/sequence/user_info.h"
#include "platform/prompts.h"

// Row 1 exists from the start and no method removes it for good, which is why `NextSeq` and others
// index it without a check.
TRunQueueModel::TRunQueueModel() {
  Rows = {TRow{QStringLiteral("Sequence name"), QStringLiteral(".binx file name"), QStringLiteral("Status")},
          TRow{}};
}

void TRunQueueModel::EnsureRows(int count) {
  while (int(Rows.size()) < count) Rows.push_back(TRow{});
}

void TRunQueueModel::Add() {
  // The dialogs start in the user's sequence and data folders.
  const QString seq = PromptOpenFile(QStringLiteral("Open Sequence"), UserInfo.SeqPath,
                                     QStringLiteral("Sequence (*.SEQ);;All Files (*)"), QString());
  // Only a cancelled sequence dialog ends here; an empty data-file name goes on to `AddRun`, which
  // supplies the default.
  if (seq.isEmpty()) return;
  const QString proposed = QFileInfo(seq).completeBaseName() + QStringLiteral(".binx");
  const QString bin = PromptSaveFile(QStringLiteral("Select a data filename"), UserInfo.DataPath,
                                     QStringLiteral("Data file (*.binx)"), proposed, QStringLiteral("binx"));
  AddRun(seq, bin);
}

void TRunQueueModel::AddRun(const QString& seqFile, const QString& dataFile) {
  // Counted first, so that `r` is the new last pending row: with one running and none pending, `r`
  // is 2 and three rows are needed. In an empty queue `r` is 1, which fills the blank line.
  NofPending += 1;
  const int r = NofPending + nRunning;
  EnsureRows(r + 1);
  Rows[size_t(r)] = TRow{seqFile,
                         dataFile.isEmpty() ? QFileInfo(seqFile).completeBaseName() + QStringLiteral(".binx")
                                            : dataFile,
                         Pending()};
  Changed();
}

void TRunQueueModel::RemoveRow(int r) {
  // With only two rows and `r` 1 the loop does nothing; the row is blanked below and kept.
  for (size_t i = size_t(r); i + 1 < Rows.size(); ++i) Rows[i] = Rows[i + 1];
  Rows.back() = TRow{};
  if (Rows.size() > 2) Rows.pop_back();
}

// The row is checked against the counts and the size before its status is read, so a negative or
// too large `row` is refused without indexing.
bool TRunQueueModel::CancelSelected(int row) {
  // A pending row lies after the running row and holds a pending sequence.
  const bool pending = row > nRunning && row <= nRunning + NofPending && row < int(Rows.size()) &&
                       Rows[size_t(row)][2] == Pending();
  if (!pending) {
    MessageDlg(QStringLiteral("Only pending sequences may be canceled. Use \"Break\" to cancel running sequences"),
               TMsgDlgType::mtInformation, mbOK);
    return false;
  }
  const QString name = QFileInfo(Rows[size_t(row)][0]).fileName();
  if (MessageDlg(QStringLiteral("Do you want to delete %1 pending sequence from Run Queue?").arg(name),
                 TMsgDlgType::mtConfirmation, mbYesNo) != mbYes)
    return false;
  RemoveRow(row);
  NofPending = std::max(0, NofPending - 1);
  Changed();
  return true;
}

void TRunQueueModel::CancelAll() {
  if (MessageDlg(QStringLiteral("Do you want to delete all pending sequences from Run Queue?"),
                 TMsgDlgType::mtConfirmation, mbYesNo) != mbYes)
    return;
  // Keeps the header and row 1; with nothing running, row 1 is itself pending or blank, so it is
  // cleared next.
  Rows.resize(2);
  if (nRunning == 0) Rows[1] = TRow{};
  NofPending = 0;
  Changed();
}

void TRunQueueModel::AddRunning(const QString& SEQname, const QString& BINname) {
  nRunning = 1;
  // Pending rows need one more row to move down into; without them the new entry simply takes row
  // 1.
  if (NofPending + 1 > 1) Rows.push_back(TRow{});
  // Copies from the bottom up, so that no row is overwritten before it has been moved.
  for (size_t i = Rows.size() - 1; i >= 2; --i) Rows[i] = Rows[i - 1];
  Rows[1] = TRow{SEQname, BINname, Running()};
  Changed();
}

// Reads row 1 without taking it from the queue; an empty queue gives two empty names.
void TRunQueueModel::NextSeq(QString& SEQname, QString& BINname) const {
  SEQname = Rows[1][0];
  BINname = Rows[1][1];
}

void TRunQueueModel::SeqCompleted() {
  // A row 1 still marked pending has not been started and stays; otherwise its removal brings the
  // next pending row up to row 1.
  if (Rows[1][2] != Pending()) RemoveRow(1);
  nRunning = 0;
  Changed();
}

// The row stays in place and only its count changes sides: three pending become two pending and
// one running.
void TRunQueueModel::MarkAsRunning() {
  Rows[1][2] = Running();
  nRunning = 1;
  NofPending = std::max(0, NofPending - 1);
  Changed();
}
