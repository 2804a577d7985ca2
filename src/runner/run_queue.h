#pragma once
// The run queue without widgets: the sequences waiting to run with their data files, and the one
// running (row 1 while `NofRunning` is 1). While it holds a running or pending sequence the runner
// asks no questions (`NoQuestions`).
//
// Rows as the window's grid shows them: row 0 is the header, row 1 the running sequence or the
// first pending one; the grid always keeps at least the header and one line. Columns: the
// sequence file (full name), the data file, the status "Pending" or "Running".
//
// Only a pending row can be cancelled (the running row, and the empty line of an empty queue, are
// refused with the information box), and the counts never go below 0.
//
// The dialogs start in the user's sequence and data folders (`SeqPath` and `DataPath` of
// `UserInfo`).
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <vector>

class TRunQueueModel {
public:
  using TRow = std::array<QString, 3>;
  static constexpr int kColumns = 3;

  TRunQueueModel();  // the header and one empty line; both counts 0

  // "Add run": the sequence dialog, then the data-file dialog (proposed: the sequence's name with
  // ".binx"; declined: that name without a folder). Nothing changes when the sequence dialog is
  // cancelled.
  void Add();
  // The rule behind "Add run" once the files are known (`dataFile` empty: declined).
  void AddRun(const QString& seqFile, const QString& dataFile);
  // "Cancel selected run" with grid row `row` selected: a pending row after the confirmation,
  // anything else refused with the information box. True when a row went.
  bool CancelSelected(int row);
  // "Cancel pending runs": every row after the running one, after the confirmation.
  void CancelAll();

  // For the program that drives queued runs.
  void AddRunning(const QString& SEQname, const QString& BINname);
  void NextSeq(QString& SEQname, QString& BINname) const;
  void SeqCompleted();
  void MarkAsRunning();

  bool NoQuestions() const { return NofPending + nRunning >= 1; }
  int NofRunning() const { return nRunning; }
  int RowCount() const { return int(Rows.size()); }
  const TRow& Row(int r) const { return Rows[size_t(r)]; }

  int NofPending = 0;
  // Called after every change of the rows or counts.
  std::function<void()> OnChange;

  static QString Pending() { return QStringLiteral("Pending"); }
  static QString Running() { return QStringLiteral("Running"); }

private:
  // Rows after `r` move up by one, the last is emptied, and removed while more than two remain.
  void RemoveRow(int r);
  void EnsureRows(int count);
  void Changed() {
    if (OnChange) OnChange();
  }

  std::vector<TRow> Rows;
  int nRunning = 0;
};
