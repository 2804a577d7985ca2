#pragma once
// What a sequence run shows while it runs: the caller's sequence grid (the current cell marked and
// selected), the run display (every line the run writes), the progress gauge, the estimated end
// and the caption of the curve window.
//
// `TRunDisplay` is all the run engine sees of them. `TWidgetRunDisplay` drives the caller's
// widgets; `TPlainRunDisplay` keeps it in memory (the newest lines, up to a bound) and hands
// each display line to an optional callback (tests, the command-line run tool).
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <utility>

#include "link/in_ctr.h"

class QTableWidget;
class QPlainTextEdit;
class QProgressBar;
class QLabel;

class TRunDisplay {
public:
  virtual ~TRunDisplay() = default;

  // ---- Sequence grid (column run + 1, row set) ----
  virtual QString CellText(int col, int row) const = 0;
  virtual void SetCellText(int col, int row, const QString& text) = 0;
  // Selects the cell and scrolls it into view.
  virtual void SelectCell(int col, int row) = 0;

  // ---- Run display ----
  // The lines the link writes to (`TIn_Ctr::pMemo` during the run).
  virtual TMemoLines& Lines() = 0;
  virtual void ClearLines() = 0;
  virtual void SetLinesVisible(bool visible) = 0;

  // ---- Progress gauge and estimated end ----
  virtual void SetProgressMax(int max) = 0;
  virtual void SetProgress(int position) = 0;
  virtual void SetProgressVisible(bool visible) = 0;
  virtual void SetEndTime(const QString& text) = 0;

  // ---- Curve window ----
  virtual void SetCaption(const QString& caption) = 0;
};

// Everything in memory, the run display's lines up to a bound. `OnLine` sees every display line
// as it is added, `OnProgress` every change of the gauge (position, maximum).
class TPlainRunDisplay : public TRunDisplay {
public:
  // The memo keeps the last lines as the link trims it; `Kept` the newest `nKeep` lines of the
  // run (every line of a run shorter than that), so that a run of days holds a bounded number.
  class TLines : public TStringsMemo {
  public:
    static constexpr int kDefaultKeep = 20000;
    void Add(const QString& line) override {
      TStringsMemo::Add(line);
      ++nAdded;
      if (nKeep > 0) {
        if (Kept.size() >= nKeep) Kept.removeFirst();
        Kept.append(line);
      }
      if (OnLine) OnLine(line);
    }
    void Clear() {
      Lines.clear();
      Kept.clear();
      nAdded = 0;
    }
    std::function<void(const QString&)> OnLine;
    int nKeep = kDefaultKeep;  // 0: none (a reader that takes each line from `OnLine`)
    qint64 nAdded = 0;         // lines of the run so far
    QStringList Kept;
  };

  QString CellText(int col, int row) const override {
    auto it = Cells.find({col, row});
    return it == Cells.end() ? QString() : it->second;
  }
  void SetCellText(int col, int row, const QString& text) override { Cells[{col, row}] = text; }
  void SelectCell(int col, int row) override { Selected = {col, row}; }

  TMemoLines& Lines() override { return Memo; }
  void ClearLines() override { Memo.Clear(); }
  void SetLinesVisible(bool visible) override { Memo.bVisible = visible; }

  void SetProgressMax(int max) override {
    ProgressMax = max;
    Progressed();
  }
  void SetProgress(int position) override {
    Progress = position;
    Progressed();
  }
  void SetProgressVisible(bool visible) override { ProgressVisible = visible; }
  void SetEndTime(const QString& text) override { EndTime = text; }
  void SetCaption(const QString& caption) override { Caption = caption; }

  std::map<std::pair<int, int>, QString> Cells;
  std::pair<int, int> Selected{0, 0};
  TLines Memo;
  int ProgressMax = 0, Progress = 0;
  bool ProgressVisible = false;
  QString EndTime, Caption;
  std::function<void(int position, int max)> OnProgress;
  // The lines of the run so far (the newest `Memo.nKeep` of them).
  const QStringList& Shown() const { return Memo.Kept; }

private:
  void Progressed() {
    if (OnProgress) OnProgress(Progress, ProgressMax);
  }
};

// The caller's widgets (any may be null; the curve window is the process-wide `frmGraph`).
class TWidgetRunDisplay : public TRunDisplay {
public:
  TWidgetRunDisplay(QTableWidget* grid, QPlainTextEdit* memo, QProgressBar* gauge, QLabel* endTime);

  QString CellText(int col, int row) const override;
  void SetCellText(int col, int row, const QString& text) override;
  void SelectCell(int col, int row) override;
  TMemoLines& Lines() override { return Memo; }
  void ClearLines() override;
  void SetLinesVisible(bool visible) override;
  void SetProgressMax(int max) override;
  void SetProgress(int position) override;
  void SetProgressVisible(bool visible) override;
  void SetEndTime(const QString& text) override;
  void SetCaption(const QString& caption) override;

private:
  class TMemo : public TMemoLines {
  public:
    int Count() const override;
    void Delete(int index) override;
    void Add(const QString& line) override;
    bool Visible() const override;
    QPlainTextEdit* Edit = nullptr;
  };

  QTableWidget* Grid;
  QProgressBar* Gauge;
  QLabel* EndTimeLabel;
  TMemo Memo;
};
