// The reply parser: splits what the port delivers into CR LF lines and acts on each by the
// parser state that the last query or command set.
#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <climits>
#include <cmath>

#include "link/in_ctr.h"
#include "link/in_ctr_env.h"
#include "link/pri_graph.h"
#include "link/reply_number.h"
#include "platform/clock.h"
#include "platform/cp1252.h"
#include "platform/numfmt.h"

namespace env = in_ctr_env;

namespace {

// While a burst is split into lines, events are processed at most this often (real time), so the
// user interface stays responsive during a long burst without costing a pass per line.
constexpr qint64 kEventsEveryMs = 5;

// A reply to a status question: a byte, a number that no byte holds ("300", "-1": not a
// reply, asked again like a missing one), or no number at all.
enum class TStatusReply { Byte, OutOfRange, NoNumber };

TStatusReply StatusReply(const QByteArray& body, int& value) {
  int v = 0;
  if (ReplyToInt(body, v, TReplySign::Signed)) {
    if (v < 0 || v > 255) return TStatusReply::OutOfRange;
    value = v;
    return TStatusReply::Byte;
  }
  return ReplyHasIntegerForm(body, TReplySign::Signed) ? TStatusReply::OutOfRange
                                                       : TStatusReply::NoNumber;
}

// A decimal fraction from the controller: "." as the separator (the controller does not follow
// the PC's locale); the user's locale's form is accepted too.
bool ParseFloat(const QByteArray& text, double& value) {
  const QString s = QString::fromLatin1(text);
  if (TryStrToFloat(s, value, CtrLocale())) return std::isfinite(value);
  if (TryStrToFloat(s, value, UserLocale())) return std::isfinite(value);
  return false;
}

// The received bytes as the trace shows them, the password masked while the line ends still
// stand as they came ("+CR" in front of "EP" would hide the command from the masker).
QString Shown(const QByteArray& data) {
  QString s = TIn_Ctr::MaskSecrets(FromAnsi(data));
  s.replace(QLatin1Char('\r'), QStringLiteral("+CR"));
  s.replace(QLatin1Char('\n'), QStringLiteral("+LF"));
  return s;
}

}  // namespace

bool TIn_Ctr::DeadTimeCorrect(int n, double T, double tau, int& result) {
  result = n;
  if (tau == 0) return true;
  const double denom = T - double(n) * tau;
  if (!(denom > 0) || !std::isfinite(denom)) return false;  // n * tau >= T: the pole
  const double corrected = double(n) * T / denom;
  if (!std::isfinite(corrected) || corrected > double(INT_MAX) || corrected < double(INT_MIN))
    return false;
  result = int(Round(corrected));
  return true;
}

void TIn_Ctr::CEvent(TSerialPort* sender, const QByteArray& data) {
  if (env::TraceEnabled()) {
    const QString text = QStringLiteral("called with: ") + Shown(data);
    if (nCrtState == psComplete) env::Trace("TIn_Ctr.CEvent", text);
    else env::Debug("TIn_Ctr.CEvent", text);
  }
  if (bBreak) {
    // Nothing is acted on while stopped; the lines are still counted against the replies owed,
    // so a reply that came during the stop is not waited for afterwards.
    sBuf.append(data);
    qsizetype off = 0;
    for (qsizetype pos; (pos = sBuf.indexOf("\r\n", off)) >= 0; off = pos + 2) {
      const QByteArray line = sBuf.mid(off, pos + 2 - off);
      if (bDiscarding) {
        bDiscarding = false;
      } else if (!TakeLateHello(line) && !TakeLateReply(line) && IsReplyLine(line)) {
        Answered();
      }
    }
    sBuf.remove(0, off);
    if (sBuf.size() > kMaxLineBytes) {
      sBuf.clear();
      bDiscarding = true;
    }
    return;
  }
  sBuf.append(data);
  static QElapsedTimer sinceEvents;
  if (!sinceEvents.isValid()) sinceEvents.start();
  qsizetype off = 0;
  for (;;) {
    qsizetype pos = sBuf.indexOf("\r\n", off);
    if (pos < 0) break;
    if (sinceEvents.elapsed() >= kEventsEveryMs) {
      // Events may run another query (or a nested hand-over) that takes lines from `sBuf`: hand
      // it a compact buffer and look again afterwards.
      sBuf.remove(0, off);
      off = 0;
      QCoreApplication::processEvents();
      sinceEvents.restart();
      pos = sBuf.indexOf("\r\n");
      if (pos < 0) break;
    }
    const qsizetype len = pos + 2 - off;
    if (bDiscarding) {
      // The tail of an over-long line.
      bDiscarding = false;
      off = pos + 2;
      continue;
    }
    QByteArray line = sBuf.mid(off, len);
    off = pos + 2;
    if (len - 2 > kMaxLineBytes) {
      RecordMinorError(QStringLiteral("Reply line of %1 bytes discarded").arg(len - 2));
      continue;
    }
    if (bExtendedLog) Log(QStringLiteral("\t\t\tRx: ") + FromAnsi(line));
    if (TakeLateHello(line) || TakeLateReply(line)) continue;
    ParseLine(line);
  }
  if (off > 0) sBuf.remove(0, off);
  if (sBuf.size() > kMaxLineBytes) {
    // No line end in sight: drop the over-long line (keep a CR that may start the CR LF).
    if (!bDiscarding)
      RecordMinorError(QStringLiteral("Reply line longer than %1 bytes discarded").arg(kMaxLineBytes));
    const bool cr = sBuf.endsWith('\r');
    sBuf.clear();
    if (cr) sBuf.append('\r');
    bDiscarding = true;
  }
}

bool TIn_Ctr::IsReplyLine(const QByteArray& line) const {
  if (line.size() <= 2) return false;
  switch (nCrtState) {
    case psIdle:
    case psData:
    case psDialogue:
    case psHello:
    case psAck:
      return false;
    case psDataStatus:
      return !line.left(line.size() - 2).contains(' ');
    default:
      return true;
  }
}

bool TIn_Ctr::TakeLateReply(const QByteArray& line) {
  const qint64 now = Clock().NowMs();
  while (!qLate.empty() && now - qLate.front().nSentMs > qLate.front().nLostAfterMs) qLate.pop_front();
  // No reply of the controller is an empty line: a bare CR LF is noise, not a reply.
  if (qLate.empty() || line.size() <= 2) return false;
  const QString text = QStringLiteral("Late reply to %1 dropped: ").arg(MaskSecrets(qLate.front().sCommand)) +
                       FromAnsi(line.left(line.size() - 2).left(40));
  qLate.pop_front();
  env::Debug("TIn_Ctr.CEvent", text);
  Log(text);
  return true;
}

bool TIn_Ctr::TakeLateHello(const QByteArray& line) {
  if (nLateHellos > 0 && Clock().NowMs() - nLastHelloMs > kLateReplyMs) nLateHellos = 0;
  if (nLateHellos <= 0 || nCrtState == psHello || line != sHelloLine) return false;
  --nLateHellos;
  const QString text = QStringLiteral("Late reply to ! dropped: ") + FromAnsi(line.left(line.size() - 2));
  env::Debug("TIn_Ctr.CEvent", text);
  Log(text);
  return true;
}

bool TIn_Ctr::IsStartupText(const QByteArray& body) {
  // At least two words of three letters or more: no reply, data line or damaged number is that.
  int words = 0;
  for (const QByteArray& w : body.split(' ')) {
    if (w.size() < 3) continue;
    if (std::all_of(w.begin(), w.end(), [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }))
      ++words;
  }
  return words >= 2;
}

void TIn_Ctr::ReaderLostState(const QString& why) {
  if (!bReaderLost) {
    bReaderLost = true;
    sReaderLost = why;
    Log(why);
    env::Debug("TIn_Ctr.ReaderLostState", why);
  }
  Stop.FirstFatal(sReaderLost);
}

void TIn_Ctr::ParseLine(const QByteArray& line) {
  nLastLineMs = Clock().NowMs();
  ++nLinesParsed;
  const QByteArray body = line.left(line.size() - 2);
  if (RunSettings.bSequenceRunning && nCrtState != psHello && nCrtState != psDialogue && IsStartupText(body)) {
    // The controller restarted: it owes nothing it was asked before.
    ++nParseErrors;
    qAsked.clear();
    qLate.clear();
    ReaderLostState(QStringLiteral("The Quenta restarted (its start-up text \"%1\" came where a reply was expected)")
                        .arg(FromAnsi(body.left(60))));
    return;
  }
  switch (nCrtState) {
    case psHello:  // hello: exactly five characters
      if (line.size() == 7) {
        int major = 0, minor = 0;
        if (!ReplyToInt(body.left(2), major) || !ReplyToInt(body.mid(2, 2), minor)) major = minor = 0;
        nMajorRev = major;
        nMinorRev = minor;
        bReady = true;
        ++nHelloReplies;
        sHelloLine = line;
      }
      break;
    case psComplete: {  // WaitToComplete: bit 6 of status byte 3
      Answered();
      int v = 0;
      const TStatusReply r = StatusReply(body, v);
      if (r == TStatusReply::OutOfRange) {
        // "644" is the busy "64" with a digit doubled, not "finished".
        ++nParseErrors;
        break;
      }
      bReady = true;
      bComplete = r == TStatusReply::Byte && (v & 64) == 0;
      // A reply that is no number keeps the poll going, as a set bit would; it is not the
      // controller's answer (a damaged line, a controller that has just restarted), so it is
      // told. A data line of a stream that is still running is no poll reply at all.
      const bool dataLine = body.size() > 5 && body.at(4) == ' ' &&
                            std::all_of(body.begin(), body.begin() + 4, [](char c) { return c >= '0' && c <= '9'; });
      if (r == TStatusReply::NoNumber && !dataLine) {
        ++nParseErrors;
        RecordMinorError(QStringLiteral("Reply to RS 3 is not a number: ") + FromAnsi(body.left(40)));
      }
      break;
    }
    case psData:
      DataLine(line);
      break;
    case psDataStatus: {
      // A data line holds its index and count ("0001 123"); the status reply is one word of at
      // most three digits. A reply that is not a status byte is no reply: the wait asks again
      // later. A longer word (a data line that lost its blank, "000112") is never error 112.
      if (body.size() > 3 && !body.contains(' ')) {
        // Not the reply: it is still owed.
        ++nParseErrors;
      } else if (!body.isEmpty() && !body.contains(' ')) {
        Answered();
        int v = 0;
        if (StatusReply(body, v) == TStatusReply::Byte) {
          nQStatus = v;
          bReady = true;
        } else {
          ++nParseErrors;
        }
      } else {
        DataLine(line);
      }
      break;
    }
    case psTemperature: {
      Answered();
      double d;
      if (ParseFloat(body, d) && d > double(INT_MIN) && d < double(INT_MAX)) {
        nQTemp = int(Round(d));
        bReady = true;
      } else {
        ++nParseErrors;
        RecordMinorError(QStringLiteral("Temperature reply is not a number: ") + FromAnsi(body.left(40)));
      }
      break;
    }
    case psBitWait:
    case psBitCheck: {
      Answered();
      int v = 0;
      // A reply that is not a number, or not a byte, says nothing of the bit (as -1 it would
      // read as every bit set): it is not taken, and the wait asks again.
      if (StatusReply(body, v) != TStatusReply::Byte) {
        ++nParseErrors;
        break;
      }
      const int bit = nQBit >= 0 && nQBit < 31 ? (1 << nQBit) : 0;
      const bool set = (v & bit) == bit;
      bReady = set == bQState;
      if (nCrtState == psBitCheck) bVal = set;
      break;
    }
    case psSystem:
      Answered();
      // A system parameter may be negative (the irradiation offset).
      nSystem = IntReply(body, TReplySign::Signed, "RA");
      bReady = true;
      break;
    case psBackground:
      Answered();
      nQBG = IntReply(body, TReplySign::Unsigned, "RB");
      bReady = true;
      break;
    case psStatusByte:
      if (line.size() >= 3) {
        Answered();
        int v = 0;
        if (StatusReply(body, v) == TStatusReply::OutOfRange) {
          // A number that no byte holds ("300") is no reply: the read asks again as for a
          // missing one.
          ++nParseErrors;
          break;
        }
        nQStatus = IntReply(body, TReplySign::Unsigned, "RS");
        bReady = true;
      }
      break;
    case psDecimal: {
      Answered();
      double d;
      if (ParseFloat(body, d)) {
        fValue = float(d);
        bReady = true;
      } else {
        ++nParseErrors;
        RecordMinorError(QStringLiteral("Reply is not a number: ") + FromAnsi(body.left(40)));
      }
      break;
    }
    case psMultiple:
      Answered();
      if (nParamsRead >= 0 && nParamsRead < int(sMultipleParams.size()))
        sMultipleParams[size_t(nParamsRead)] = FromAnsi(body);
      ++nParamsRead;
      if (nParamsRead >= nParamsToRead) bReady = true;
      break;
    case psDialogue:
      sReceive = FromAnsi(body);
      if (DialogOutput) DialogOutput->Add(sReceive);
      break;
    case psAck:
      // The first line is the answer; a line behind it in the same burst is not.
      if (bReady) break;
      bACK = !line.isEmpty() && line.at(0) == char(6);
      sAckLine = body;
      bReady = true;
      break;
    default:
      break;
  }
}

int TIn_Ctr::IntReply(const QByteArray& body, TReplySign sign, const char* command) {
  int v = 0;
  bIntReplyNumber = ReplyToInt(body, v, sign);
  if (bIntReplyNumber) return v;
  // The query takes 0 for a reply that is no number; that is not the controller's value.
  ++nParseErrors;
  RecordMinorError(QStringLiteral("Reply to %1 is not a number, read as 0: ").arg(QLatin1String(command)) +
                   FromAnsi(body.left(40)));
  return 0;
}

void TIn_Ctr::DataLine(const QByteArray& line) {
  nDead = 0;
  const char* b = line.constData();
  const qsizetype size = line.size();
  const qsizetype head = size < 4 ? size : 4;
  if (nData <= kMaxData) {
    // The index is four decimal digits.
    int index = 0;
    if (head < 4 || !ReplyToInt(b, b + head, index)) index = 0;
    if (index > 0 && index <= kMaxData) {
      const qsizetype restLen = size - head;
      A[size_t(index)] = FromAnsi(b + head, restLen < 15 ? restLen : 15);
    }
  }
  if (!bSilent && LivePlotOn) {
    int count;
    // The count follows the index after one blank.
    const qsizetype end = size >= head + 2 ? size - 2 : head;
    if (end <= head || b[head] != ' ' || !ReplyToInt(b + head + 1, b + end, count)) count = -1;
    if (env::DTCorrection()) DeadTimeCorrect(count, double(Measurement.TPC), env::DeadTime(Measurement.DetNo), count);
    const int position = nData + Curves.noffSet;
    // Beyond the capacity of a run graph a point cannot be shown; reception goes on.
    if (position >= 1 && position <= kMaxData && Curves.nn >= 1 && Curves.nn <= 4 && Curves.Graph[size_t(Curves.nn)])
      Curves.Graph[size_t(Curves.nn)]->SetDPoint(position, count);
  }
  ++nData;
}
