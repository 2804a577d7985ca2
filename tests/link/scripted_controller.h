#pragma once
// A controller played by the test, without a port or a thread: the fast test clock, which hands
// the link's parser the reply lines of what the link wrote, one burst per tick, as the receive
// thread would during a wait.
//
// The link is set to extended logging into `Log` (a memo that keeps every line), so every line
// it writes shows as a "Tx:" line there; `Sent` lists them in order. `Answer` gives, for one
// written line, the bursts of reply bytes that follow it: the first arrives at the next tick, each
// further one a tick later (an empty burst is a tick of silence). Everything runs on the test's
// thread, so nothing races the clock.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <vector>

#include "link/in_ctr.h"
#include "platform/clock.h"

// Keeps every line (the link trims a memo to its last 21 lines by `Count`).
class TAllLinesMemo : public TMemoLines {
public:
  int Count() const override { return 0; }
  void Delete(int) override {}
  void Add(const QString& line) override { Lines.append(line); }
  bool Has(const QString& text) const {
    for (const QString& l : Lines)
      if (l.contains(text)) return true;
    return false;
  }
  // The logged texts (without the time stamp), extended-log lines left out.
  QStringList Texts() const {
    QStringList out;
    for (const QString& l : Lines) {
      const qsizetype at = l.indexOf(QStringLiteral("      "));
      const QString t = at < 0 ? l : l.mid(at + 6);
      if (t.startsWith(QLatin1Char('\t'))) continue;
      out << t;
    }
    return out;
  }
  QStringList Lines;
};

class TScriptedController : public TTestClock {
public:
  explicit TScriptedController(TIn_Ctr& ctr) : TTestClock(0), Ctr(ctr) {
    ctr.pMemo = &Log;
    ctr.bExtendedLog = true;
  }

  void Tick(int ms) override {
    TakeSent();
    if (!Pending.empty()) {
      const QByteArray burst = Pending.front();
      Pending.pop_front();
      if (!burst.isEmpty()) Ctr.CEvent(Ctr.Ser.get(), burst);
    }
    if (OnTick) OnTick(TickCount());
    TTestClock::Tick(ms);
  }

  // The lines written since the start (CR LF removed).
  QStringList Sent;
  std::function<std::vector<QByteArray>(const QString& line)> Answer;
  // Called every tick with the tick count (before the clock advances).
  std::function<void(qint64 tick)> OnTick;
  // Bursts still to deliver.
  std::deque<QByteArray> Pending;
  TAllLinesMemo Log;

  // `n` data lines "%04d count" in bursts of `perBurst` lines.
  static std::vector<QByteArray> DataLines(const std::vector<int>& counts, int perBurst = 10,
                                           int firstIndex = 1) {
    std::vector<QByteArray> bursts;
    QByteArray b;
    int inBurst = 0;
    for (size_t i = 0; i < counts.size(); ++i) {
      b += QByteArray::number(firstIndex + int(i)).rightJustified(4, '0') + ' ' +
           QByteArray::number(counts[i]) + "\r\n";
      if (++inBurst == perBurst) {
        bursts.push_back(b);
        b.clear();
        inBurst = 0;
      }
    }
    if (!b.isEmpty()) bursts.push_back(b);
    return bursts;
  }

private:
  void TakeSent() {
    for (; nSeen < Log.Lines.size(); ++nSeen) {
      const QString& l = Log.Lines[nSeen];
      const qsizetype at = l.indexOf(QStringLiteral("\t\tTx: "));
      if (at < 0 || l.indexOf(QStringLiteral("\t\t\tRx: ")) >= 0) continue;
      QString line = l.mid(at + 6);
      if (line.endsWith(QStringLiteral("#13#10"))) line.chop(6);
      Sent << line;
      if (Answer)
        for (const QByteArray& b : Answer(line)) Pending.push_back(b);
    }
  }

  TIn_Ctr& Ctr;
  qsizetype nSeen = 0;
};
