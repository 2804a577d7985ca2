/*
 * Walks the low-level lines of a cell, loops included, and supplies the error text and the decayed
 * dose rate a run needs. The walk has two halves that must alternate: Next hands out the line at
 * nIndex without moving past it, and Sent, told how the sender fared, moves on or back. Loop lines
 * are worked off inside Next, which alone changes the counter. The other two functions keep no
 * state.
 */
#include "runner/run_cell.h"

#include <QTimeZone>

#include <algorithm>
#include <cmath>

#include "link/config_record.h"
#include "link/in_ctr.h"

namespace {

// The 32-bit limit keeps differences between loop values well inside 64 bits. An empty word fails
// too, which is how a missing step is noticed.
bool WholeNumber(const QString& word, qint64& value) {
  bool ok = false;
  value = word.toLongLong(&ok);
  return ok && value >= INT32_MIN && value <= INT32_MAX;
}

}  // namespace

bool TLineWalk::Next(QString& line, QString& error) {
  error.clear();
  while (nIndex >= 0 && nIndex < Lines.size()) {
    QString rest = Lines[nIndex];
    const QString word = TIn_Ctr::NextToken(rest).toUpper();
    if (word == QLatin1String("#LOOP")) {
      const QString first = TIn_Ctr::NextToken(rest);
      const QString last = TIn_Ctr::NextToken(rest);
      const QString step = TIn_Ctr::NextToken(rest);
      qint64 s = 1;
      if (!WholeNumber(first, nCounter) || !WholeNumber(last, nEnd)) {
        error = QStringLiteral("The loop line \"%1\" does not give whole numbers").arg(Lines[nIndex]);
        return false;
      }
      if (!WholeNumber(step, s)) s = 1;
      // The direction comes from first and last alone: "#LOOP 10 1 3" and "#LOOP 10 1 -3" both
      // count 10, 7, 4, 1.
      nStep = std::max<qint64>(1, s < 0 ? -s : s);
      ++nIndex;
      nStart = nIndex;
      continue;
    }
    if (word == QLatin1String("#ENDLOOP") && nCounter != nEnd) {
      // The counter moves towards the end by the step; a step that would carry it past the end
      // ends the loop, as reaching the end does.
      const qint64 left = nEnd > nCounter ? nEnd - nCounter : nCounter - nEnd;
      // With 1 to 10 by 2, the counter at 9 has 1 left, less than the step, so the line falls
      // through and is handed out.
      if (nStep <= left) {
        if (nIndex == nStart) {
          // An empty body: nothing to repeat, the counter goes straight to its last value.
          const qint64 steps = left / nStep;
          // For 1 to 10 by 2, 9 / 2 gives 4 steps and the counter lands on 9, as a walked loop
          // would.
          nCounter += (nCounter < nEnd ? 1 : -1) * steps * nStep;
        } else {
          nCounter += nCounter < nEnd ? nStep : -nStep;
          nIndex = nStart;
          continue;
        }
      }
    }
    line = Lines[nIndex];
    const int at = line.indexOf(QLatin1String("#LOOPCOUNT"));
    if (at >= 0)
      line = line.left(at) + QLatin1Char(' ') + QString::number(nCounter) + QLatin1Char(' ') +
             line.mid(at + 10);
    return true;
  }
  return false;
}

bool TLineWalk::Sent(bool ok, QString& error) {
  error.clear();
  if (ok) {
    ++nIndex;
    return true;
  }
  // A success does not clear the count, because the line before is sent again between two failures
  // of this one. It restarts when a different line fails.
  if (nFailIndex != nIndex) {
    nFailIndex = nIndex;
    nFails = 0;
  }
  if (++nFails >= kMaxRepeats) {
    error = QStringLiteral("The line \"%1\" failed %2 times").arg(Lines.value(nIndex)).arg(nFails);
    return false;
  }
  // Back to the measurement before it; the first line of the cell is sent again itself.
  if (nIndex > 0) --nIndex;
  return true;
}

QString FatalErrorReport(const QString& previousLine, const QString& currentLine, int run, int set,
                         int position, const QDateTime& now, const QLocale& locale) {
  const QString nr = QStringLiteral("\n\r");
  return QStringLiteral(" occurred at ") + locale.toString(now.time(), QLocale::LongFormat) +
         QStringLiteral(" on ") + locale.toString(now.date(), QLocale::ShortFormat) + nr + nr +
         QStringLiteral("The last two commands issued were \"") + previousLine +
         QStringLiteral("\"") + nr + QStringLiteral("and \"") + currentLine +
         QStringLiteral("\"") + nr + nr +
         QStringLiteral("The command was issued from the following position in the sequence:") +
         nr + QStringLiteral("Run:  ") + QString::number(run) + QStringLiteral("  Set: ") +
         QString::number(set) + QStringLiteral("  Sample: ") + QString::number(position) + nr +
         nr +
         QStringLiteral("The sequence will now be cancelled, and any data collected up to this ") +
         nr + QStringLiteral("point will be saved");
}

void DecayedDoseRate(const TIrrCalibration& cal, double halfLifeDays, const QDateTime& now,
                     float& doseRate, float& doseRateErr) {
  doseRate = doseRateErr = 0;
  if (cal.Missing()) return;
  // Calibration dates count days from 1899-12-30; the fraction is the time of day.
  const QDateTime epoch(QDate(1899, 12, 30), QTime(0, 0), now.timeZone());
  const double t = double(epoch.msecsTo(now)) / 86400000.0 - double(cal.dtCalDate);
  // One half-life after the calibration f is 0.5; a calibration date later than now gives a factor
  // above 1.
  const double f = std::exp(-std::log(2.0) * t / halfLifeDays);
  doseRate = float(double(float(cal.fDoseRate)) * f);
  doseRateErr = float(double(float(cal.fDoseRateErr)) * f);
}
