#pragma once
// The pieces of running one cell that stand on their own: the walk over a cell's low-level lines
// with the loop lines, the fatal-error report, and the decayed dose rate of automatic dose.
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringList>

struct TIrrCalibration;

// The walk over a cell's lines. "#LOOP first last [step]" starts a loop body at the next line,
// "#ENDLOOP" moves the counter towards the end by the step and goes back to the body until the
// counter equals the end, "#LOOPCOUNT" in a line is replaced (at its first occurrence) by a
// blank, the counter and a blank. Loops do not nest: a second "#LOOP" replaces the first.
//
// A loop always ends: a step that would carry the counter past the end ends the loop as reaching
// the end does (1 to 10 by 2 runs 1, 3, 5, 7, 9; the counter stays at the last value run). The
// step moves towards the end whatever its sign (a step of 0 counts as 1), and the counter is kept
// in 64 bits, so no loop line stalls or overflows. `Next` looks at each line at most once a call
// (an empty loop body is not walked round), so every line it hands out comes quickly. A line the sender reports as failed (a
// download that did not arrive) is handed out again after the line before it; the first line of
// a cell is handed out again itself; a line that fails `kMaxRepeats` times is an error.
class TLineWalk {
public:
  static constexpr int kMaxRepeats = 5;

  explicit TLineWalk(const QStringList& lines) : Lines(lines) {}

  // The next line for the sender (the "#ENDLOOP" that ends a loop included, as the sender sees
  // it). False at the end of the lines, or with `error` set for a loop line without whole
  // numbers.
  bool Next(QString& line, QString& error);
  // After the sender: ok steps on; not ok steps back. False (with `error`) when the line has
  // failed too often.
  bool Sent(bool ok, QString& error);
  qint64 Counter() const { return nCounter; }
  // The line the walk stands on (the loop line of an error).
  QString Current() const { return Lines.value(nIndex); }

private:
  QStringList Lines;
  int nIndex = 0, nStart = 0;
  qint64 nCounter = 0, nEnd = 0, nStep = 1;
  int nFailIndex = -1, nFails = 0;
};

// The text the fatal-error report appends to the error text: the time and date, the last two
// lines, the position in the sequence and the closing sentence.
QString FatalErrorReport(const QString& previousLine, const QString& currentLine, int run, int set,
                         int position, const QDateTime& now, const QLocale& locale);

// The dose rate and its error of a calibration `now`, decayed with the half-life (days) from the
// calibration date; both 0 for a missing calibration.
void DecayedDoseRate(const TIrrCalibration& cal, double halfLifeDays, const QDateTime& now,
                     float& doseRate, float& doseRateErr);
