// The curve store: a measurement's data lines turned into one of the three curves, re-requested
// with "RD" when lines are missing or garbled, corrected for the photomultiplier's dead time; and
// the spike removal that the record builder applies to curve A.
#include <algorithm>
#include <cstdint>

#include "link/in_ctr.h"
#include "link/in_ctr_env.h"
#include "link/reply_number.h"
#include "platform/clock.h"
#include "platform/numfmt.h"

namespace env = in_ctr_env;

namespace {

constexpr int kTimerMs = 1000;  // the silence counter counts whole seconds
constexpr int kValuesPerLogLine = 25;
// Silence before the first data line after which the data wait asks for the error code (ms).
constexpr qint64 kRefusalCheckMs = 1000;

// A stored data line without its line end (the entry keeps the CR LF it arrived with).
QString EntryText(const QString& entry) {
  return entry.size() >= 2 ? entry.left(entry.size() - 2) : QString();
}

}  // namespace

bool TIn_Ctr::Download(int nNo, int nStorage, int DetUnit) {
  env::Debug("TIn_Ctr.Download",
             QStringLiteral("called with: %1, %2, %3").arg(nNo).arg(nStorage).arg(DetUnit));
  if (nStorage < 1 || nStorage > 3) {
    RecordMinorError(QStringLiteral("Download into curve %1 refused: curves are 1 to 3").arg(nStorage));
    return true;
  }
  if (nNo > kMaxData) {
    // A curve holds 9,999 points: more would run past the store.
    const QString text = QStringLiteral("Download of %1 data points refused: a curve holds at most %2")
                             .arg(nNo)
                             .arg(kMaxData);
    Log(text);
    RecordMinorError(text);
    Stop.SetFatal(text);
    return true;
  }
  if (nNo < 0) nNo = 0;

  // Counts are never negative; the positions that end a reflection scan can be.
  const TReplySign sign = DetUnit == 1 ? TReplySign::Unsigned : TReplySign::Signed;
  bool controllerErrors = false;  // the last time-out's warning check found errors
  for (int attempt = 1; attempt <= kDownloadTries; ++attempt) {
    nData = 1;
    qint64 timerStart = Clock().NowMs();
    for (int j = 1; j <= nNo; ++j) A[size_t(j)].clear();
    if (attempt > 1 || bSilent) {
      if (controllerErrors) return false;
      ClearBuf();
      // The re-request goes out as it stands: through `Send` it would change the data command's
      // timing and the number of points expected.
      SendInt(QStringLiteral("RD 1 %1").arg(nNo));
    }
    Log(QStringLiteral("Waiting for data... (Timeout: %1 seconds)").arg(nTimeOut));
    nCrtState = psData;
    nDead = 0;

    // Every data line sets `nDead` back to 0: the limit is on the silence between lines.
    bool timedOut = false;
    // A measurement line the controller refused sends no data line at all: while none has come,
    // the error code is asked for now and then (the reply is told from data lines by its form).
    const bool watchRefusal = attempt == 1 && !bSilent && nNo > 0;
    const qint64 waitStart = Clock().NowMs();
    qint64 nextCheck = waitStart + kRefusalCheckMs;
    bool checking = false;
    qint64 askedAt = 0;
    while (nData <= nNo && !bBreak) {
      // The download ends with its last line, not on the next tick.
      Clock().TickUntil(50, [&] { return nData > nNo || bBreak; });
      if (nData > nNo || bBreak) break;
      const qint64 now = Clock().NowMs();
      // The error code's reply may come before, between or after data lines: until it has come
      // the parser tells it from them by its form, so it is never counted as a data line.
      if (checking && !bReady && qAsked.empty()) {
        // Its reply came and was no status byte: asked again at the next check.
        checking = false;
        nCrtState = psData;
      }
      if (checking && bReady) {
        checking = false;
        nCrtState = psData;
        if (nQStatus > 0) {
          const QString text = QStringLiteral("Byte 4 - Error #%1 :").arg(nQStatus) + ErrorText(nQStatus);
          Log(text);
          Stop.Fatal(text);
          break;
        }
        bReady = false;
      }
      if (watchRefusal && !checking && nData == 1 && now >= nextCheck) {
        nextCheck = now + qint64(kResendSeconds) * 1000;
        // Data lines that come while the query goes out are data: the state changes after it.
        nQStatus = -1;
        bReady = false;
        askedAt = Clock().NowMs();
        if (SendQuestion(QStringLiteral("RS 4"))) {
          nCrtState = psDataStatus;
          checking = true;
        }
      }
      if (now - timerStart >= kTimerMs) {
        timerStart = now;
        ++nDead;
      }
      if (nDead > nTimeOut) {
        timedOut = true;
        break;
      }
    }

    if (checking && !timedOut && !bBreak) {
      // Every line is in and the error code is on its way: it is read here (a code it reports
      // is not lost), and never taken for the answer to a later question.
      while (!bReady && !bBreak && !qAsked.empty() && Clock().NowMs() - askedAt <= kLateReplyMs)
        Clock().TickUntil(50, [&] { return bReady || bBreak; });
      if (bReady && nQStatus > 0) {
        const QString text = QStringLiteral("Byte 4 - Error #%1 :").arg(nQStatus) + ErrorText(nQStatus);
        Log(text);
        Stop.Fatal(text);
      }
      bReady = false;
      nCrtState = psData;
    }
    AbandonQuestions();

    bool ok = !timedOut;
    if (timedOut) {
      const QString text = QStringLiteral("Timeout after %1 data points").arg(nData);
      Log(text);
      RecordMinorError(text);
      const int state = nCrtState;
      controllerErrors = ReadQNWarning(QStringLiteral("curve download"));
      nCrtState = state;
    } else if (!bBreak) {
      // A stop is not a transmission fault: the lines it cut short are not checked.
      for (int j = 1; j <= nNo; ++j) {
        int v;
        if (!DataEntryToInt(EntryText(A[size_t(j)]), v, sign)) {
          const QString text = QStringLiteral("Bad Data %1 ").arg(j) + EntryText(A[size_t(j)]);
          Log(text);
          RecordMinorError(text);
          ok = false;
          break;
        }
      }
    }

    bReady = false;
    nCrtState = psIdle;
    ClearBuf();

    if (bBreak) return true;  // the user's stop: nothing is stored
    if (ok) {
      // Exactly the points asked for: lines beyond them (a longer burst) are not part of it.
      const int count = nNo;
      Log(QStringLiteral("Data downloaded: %1").arg(count));
      std::vector<int> values(size_t(count) + 1, 0);
      for (int j = 1; j <= count; ++j) {
        int v;
        values[size_t(j)] = DataEntryToInt(EntryText(A[size_t(j)]), v, sign) ? v : 0;
      }
      for (int first = 1; first <= count; first += kValuesPerLogLine) {
        QString line;
        for (int j = first; j <= std::min(count, first + kValuesPerLogLine - 1); ++j)
          line += QLatin1Char(' ') + QString::number(values[size_t(j)]);
        Log(line);
      }
      const bool correct = DetUnit == 1 && env::DTCorrection();
      const double tau = env::DeadTime(Measurement.DetNo);
      int atPole = 0;
      std::vector<qint32>& curve = Curves.xData[size_t(nStorage)];
      for (int j = 1; j <= count; ++j) {
        int v = values[size_t(j)];
        if (correct && !DeadTimeCorrect(v, double(Measurement.TPC), tau, v)) ++atPole;
        curve[size_t(j)] = v;
      }
      Curves.dimData[size_t(nStorage)] = count;
      Curves.noffSet += count;
      if (atPole > 0)
        RecordMinorError(QStringLiteral("Dead-time correction: %1 counts at or beyond the correction's "
                                        "limit stored uncorrected")
                             .arg(atPole));
      return true;
    }
  }
  const QString text = QStringLiteral("Error In Transmission - %1 retries attempted").arg(kDownloadTries);
  Log(text);
  Stop.SetFatal(text);
  return true;
}

void TIn_Ctr::RemoveSpikes() {
  std::vector<qint32>& x = Curves.xData[1];
  const int n = std::clamp(Curves.dimData[1], 0, kMaxData);
  for (int i = 2; i <= n - 1; ++i) {
    const int64_t a = x[size_t(i - 1)], c = x[size_t(i)], b = x[size_t(i + 1)];
    int64_t d1, d2;
    if (c > a && c > b) {
      d1 = c - a;
      d2 = c - b;
    } else if (c < a && c < b) {
      d1 = a - c;
      d2 = b - c;
    } else {
      continue;
    }
    if (d1 > d2) {
      if (2 * d2 > d1) x[size_t(i)] = qint32(b);
    } else if (2 * d1 > d2) {
      x[size_t(i)] = qint32(a);
    }
  }
}
