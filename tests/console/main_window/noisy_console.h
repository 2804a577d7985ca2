// The console's common operations (connect, Update Status, a photomultiplier count, a turntable
// reset) over a noisy line between the link and the simulated controller (support/noisy_line.h).
// Each session is compared with a clean one: every value the window shows equals the clean
// session's, or the line made a fault the protocol cannot detect in it, or the user was told (a
// message, a minor error, the panel showing an error or no response, the window offline); no
// operation runs past its bounds, and the reader ends safe.
//
// The sessions run on the test clock: the program, the simulated reader and the line's delays
// all follow it, and the clock stands still while bytes are on their way (between the port and
// the line, inside the line, between the line and the simulator). A time-out therefore counts
// only time in which the reader really was silent, however slowly a loaded machine moves the
// bytes, and a delayed line is late by the program's own time. Before each operation the reader
// is let settle (nothing of it moving, nothing held on the line), so the clean and the noisy
// session start every operation from the same reader; the clean session's status is checked
// against the simulator's own status bytes, so the reference is the reader's, not the window's.
#pragma once
#include <gtest/gtest.h>

#include "support/test_support.h"

#if HELMDECK_HAVE_QUENTA_SIM

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

#include "console/main_window/helmdeck_logic.h"
#include "console/tabs/services_logic.h"
#include "link/serial_port.h"
#include "platform/clock.h"
#include "quenta-sim/quenta_sim.h"
#include "support/noisy_line.h"
#include "support/reader_safe.h"
#include "support/test_config.h"

namespace noisyconsole {

using noisyline::TDir;
using noisyline::TKind;

// Test-clock time: an operation that runs longer than this has hung (the longest wait of the link
// is a query's five re-sends, 60 s, or a query without re-sends, its time-out).
constexpr qint64 kOperationBoundMs = 150000;
// Real time: a session that takes longer than this has hung, whatever the machine's load.
constexpr qint64 kSessionRealBoundMs = 60000;

// Whether bytes are on their way anywhere between the port and the simulator: written by one
// side and not yet read by the next, inside the line and not held by a delay on the clock, or
// output the simulator has still to give. After a step that may throw bytes away (the port
// opened or closed, the simulator's line reset) the counts start again from there.
class TNoisyTraffic {
public:
  TNoisyTraffic(quenta::TQuentaSim& sim, noisyline::TNoisyLine& line, std::function<TSerialPort*()> port)
      : Sim(sim), Line(line), Port(std::move(port)) {}

  bool InFlight() {
    const quenta::TQuentaSim::TTraffic s = Sim.Traffic();
    if (Line.Busy() || s.nUnread > 0 || s.bWorking) return true;
    const qint64 lineFromSim = Line.Bytes(TDir::FromController), lineToSim = Line.Written(TDir::ToController);
    if (s.nResets != nSimResets || s.nLines != nSimLines) {
      nSimWritten0 = s.nWritten;
      nLineFromSim0 = lineFromSim;
      nSimRead0 = s.nRead;
      nLineToSim0 = lineToSim;
      nSimResets = s.nResets;
      nSimLines = s.nLines;
    }
    if ((s.nWritten - nSimWritten0) - (lineFromSim - nLineFromSim0) > 0) return true;
    // Written by the line and not yet read by the simulator (the terminal passes bytes on a
    // moment after the write).
    qint64 toSim = (lineToSim - nLineToSim0) - (s.nRead - nSimRead0);
    if (toSim < 0) {
      nSimRead0 -= toSim;
      toSim = 0;
    }
    if (toSim > 0) return true;
    TSerialPort* port = Port ? Port() : nullptr;
    if (!port) return false;
    const TSerialPort::TTraffic p = port->Traffic();
    const qint64 lineFromPort = Line.Bytes(TDir::ToController), lineToPort = Line.Written(TDir::FromController);
    if (port != pLast || p.nOpens != nOpens || p.nResets != nResets) {
      nPortWritten0 = p.nWritten;
      nLineFromPort0 = lineFromPort;
      nPortRead0 = p.nRead;
      nLineToPort0 = lineToPort;
      pLast = port;
      nOpens = p.nOpens;
      nResets = p.nResets;
    }
    qint64 toLine = (p.nWritten - nPortWritten0) - (lineFromPort - nLineFromPort0);
    qint64 fromLine = (lineToPort - nLineToPort0) - (p.nRead - nPortRead0);
    // Bytes from before a new start of the counts that arrive after it: nothing more on its way.
    if (toLine < 0) {
      nLineFromPort0 -= toLine;
      toLine = 0;
    }
    if (fromLine < 0) {
      nLineToPort0 += fromLine;
      fromLine = 0;
    }
    return toLine > 0 || (p.bOpen && (fromLine > 0 || p.bUndelivered));
  }

private:
  quenta::TQuentaSim& Sim;
  noisyline::TNoisyLine& Line;
  std::function<TSerialPort*()> Port;
  TSerialPort* pLast = nullptr;
  int nOpens = -1, nResets = -1, nSimResets = -1, nSimLines = -1;
  qint64 nPortWritten0 = 0, nLineFromPort0 = 0, nPortRead0 = 0, nLineToPort0 = 0;
  qint64 nSimWritten0 = 0, nLineFromSim0 = 0, nSimRead0 = 0, nLineToSim0 = 0;
};

struct TOpResult {
  QString sName;
  QStringList Values;     // "name=value", as the window shows them
  QStringList SimValues;  // the simulator's own status bytes 0..3 after the operation, settled
  bool bTold = false;
  QString sTold;
  size_t nFrom = 0, nTo = 0;  // the line's records made during the operation
  int nRefusals = 0;          // commands the controller refused during it
  qint64 nMs = 0;             // test-clock time it took
};

struct TSession {
  std::vector<TOpResult> Ops;
  std::vector<noisyline::TRecord> Records;
  QStringList Unsafe;  // what of the reader was left on
  int nReboots = 0;
  qint64 nRealMs = 0;
};

// What a session does on the line, besides its random faults.
struct TSessionPlan {
  noisyline::TOptions Options;
  bool bNoisy = false;
  bool bLateCountPoll = false;  // the count's completion poll answered 1.5 s late, stopped meanwhile
  std::vector<noisyline::TAim> Aims;
  // The controller restarts once the count has shown its first count, as the next count's first
  // completion poll comes: at this power-up rate (0: none).
  int nRebootBaud = 0;
  // After the session's operations, disconnect and connect again and read the status (the next
  // action after a lost controller).
  bool bReconnect = false;
};

class NoisyConsole : public ::testing::Test {
protected:
  void SetUp() override {
    ResetTestConfig();
  }

  // Status bytes 0..5 as the window shows them.
  static void StatusValues(const THelmdeckLogic& w, QStringList& v) {
    for (int b = 0; b < 4; ++b) {
      int x = 0;
      for (int bit = 0; bit < 8; ++bit) x |= w.View.StatusBits[size_t(b)][size_t(bit)] ? 1 << bit : 0;
      v << QStringLiteral("RS %1=%2").arg(b).arg(x);
    }
    v << QStringLiteral("RS 4=") + w.View.sErrorCode << QStringLiteral("RS 5=") + w.View.sFailureCode;
  }

  TSession Run(const TSessionPlan& plan) {
    TSession s;
    QElapsedTimer real;
    real.start();
    quenta::TQuentaSimOptions o;
    o.fTimeScale = 1.0;  // the reader's own times: a count of 1 s, the turntable reset 4 s
    o.nListenBaud = 57600;
    o.bPaceOutput = false;
    quenta::TQuentaSim sim(o);
    QString error;
    const bool simStarted = sim.Start(&error);
    EXPECT_TRUE(simStarted) << error.toStdString();
    if (!simStarted) return s;
    noisyline::TNoisyLine line(sim.SlavePath(), plan.Options);
    line.SetNoisy(plan.bNoisy);
    for (const auto& a : plan.Aims) line.Aim(a);
    const bool lineStarted = line.Start(&error);
    EXPECT_TRUE(lineStarted) << error.toStdString();
    if (!lineStarted) return s;
    ports.Map(3, line.PortPath());

    TTestClock clock(1);
    TScopedClock scoped(&clock);
    sim.SetModelClock([&clock] { return clock.NowMs(); });
    line.SetClock([&clock] { return clock.NowMs(); });
    std::unique_ptr<THelmdeckLogic> pw = std::make_unique<THelmdeckLogic>();
    THelmdeckLogic& w = *pw;
    TNoisyTraffic traffic(sim, line, [&w] { return w.QNC ? w.QNC->Ser.get() : nullptr; });
    clock.SetOnMoved([&] {
      sim.TimeMoved();
      line.TimeMoved();
    });
    clock.SetInFlight([&] { return traffic.InFlight(); });
    // `done` is asked only while nothing is on its way (a line just passed on and not yet read
    // has not reached the reader yet).
    const auto tickUntil = [&](const std::function<bool()>& done, int ticks) {
      const auto settled = [&] { return !traffic.InFlight() && done(); };
      for (int i = 0; i < ticks && !settled(); ++i) Clock().Tick(50);
      return settled();
    };

    {
      TServicesLogic services(w);
      w.Create();
      w.Show();
      // `hurry`: the user goes on at once (with a late reply still on the line), the operation
      // after this one starts while it is on its way.
      bool hurried = false;
      const auto op = [&](const QString& name, const std::function<void()>& act,
                          const std::function<void(QStringList&)>& values, bool hurry = false) {
        TOpResult r;
        r.sName = name;
        // The reader settles first: what was sent last has arrived (a tick lets nothing be on its
        // way), nothing of the reader moves and nothing is held on the line (unless the user
        // hurried on).
        Clock().Tick(50);
        tickUntil([&] { return !sim.Busy() && (hurried || line.Held() == 0); }, 400);
        const qsizetype shown = prompter.Shown.size();
        const qsizetype minor = w.QNC ? w.QNC->strsMinorErrors.size() : 0;
        const int refusals = sim.Refusals();
        r.nFrom = line.RecordCount();
        const qint64 t0 = clock.NowMs();
        act();
        r.nMs = clock.NowMs() - t0;
        // What the line still holds arrives (and is parsed or dropped) before the values are read.
        hurried = hurry;
        if (!hurry) tickUntil([&] { return line.Held() == 0; }, 100);
        r.nTo = line.RecordCount();
        r.nRefusals = sim.Refusals() - refusals;
        values(r.Values);
        Clock().Tick(50);
        tickUntil([&] { return !sim.Busy(); }, 400);
        for (int b = 0; b < 4; ++b) r.SimValues << QStringLiteral("RS %1=%2").arg(b).arg(sim.StatusByte(b));
        QStringList told = prompter.Texts().mid(shown);
        if (w.QNC) told << w.QNC->strsMinorErrors.mid(minor);
        if (w.bOnline && w.View.sStatus != QStringLiteral("Quenta Status: Connected")) told << w.View.sStatus;
        if (!w.bOnline && name != QStringLiteral("disconnect")) told << QStringLiteral("offline");
        r.bTold = !told.isEmpty();
        r.sTold = told.join(" | ");
        s.Ops.push_back(r);
      };
      const auto connect = [&] {
        op("connect", [&] { w.LoginClick(); },
           [&](QStringList& v) {
             v << QStringLiteral("online=%1").arg(w.bOnline);
             if (w.QNC) v << QStringLiteral("revision=%1.%2").arg(w.QNC->nMajorRev).arg(w.QNC->nMinorRev);
             v << QStringLiteral("RS 4=") + w.View.sErrorCode << QStringLiteral("RS 5=") + w.View.sFailureCode;
           });
      };
      const auto updateStatus = [&] {
        op("update status", [&] { w.UpdateStatusClick(); }, [&](QStringList& v) { StatusValues(w, v); });
      };
      connect();
      if (w.bOnline) {
        updateStatus();
        // The count: two counts shown, then the user's stop.
        QStringList counts;
        op("photomultiplier count",
           [&] {
             bool armed = false, stopped = false, rebootArmed = false;
             const qint64 t0 = clock.NowMs();
             QElapsedTimer t;
             t.start();
             qsizetype heardRB = 0;
             // Each count shown: the window changes once a count has been read (the link idle
             // again after its "RB").
             QMetaObject::Connection shownConn =
                 QObject::connect(&w, &THelmdeckLogic::Changed, [&] {
                   if (plan.bLateCountPoll || !services.Counting() || !w.QNC || w.QNC->nCrtState != 0) return;
                   const qsizetype rb = sim.HeardLines().count(QStringLiteral("RB"));
                   if (rb > heardRB && !services.View.sCounts.isEmpty()) {
                     heardRB = rb;
                     counts << services.View.sCounts;
                   }
                 });
             QTimer trigger;
             trigger.setInterval(1);
             QObject::connect(&trigger, &QTimer::timeout, [&] {
               if (stopped || !services.Counting()) return;
               if (plan.bLateCountPoll) {
                 if (!armed && sim.HeardLines().contains(QStringLiteral("SB   1"))) {
                   noisyline::TAim a;
                   a.Dir = TDir::FromController;
                   a.Match = QRegularExpression(QStringLiteral("^\\d+$"));
                   a.Question = QRegularExpression(QStringLiteral("^RS 3$"));
                   a.Kind = TKind::Delay;
                   a.nDelayMs = 1500;
                   line.Aim(a);
                   armed = true;
                 } else if (armed && line.RecordCount() > 0 && line.Held() > 0) {
                   stopped = true;
                   services.PMTClick();
                 }
                 return;
               }
               if (plan.nRebootBaud > 0 && !rebootArmed && counts.size() >= 1) {
                 // The next count's first completion poll finds the controller restarting.
                 sim.RebootOn(QStringLiteral("RS 3"), 1, plan.nRebootBaud);
                 rebootArmed = true;
                 return;
               }
               if (counts.size() >= 2 || clock.NowMs() - t0 > 120000 || t.elapsed() > 20000) {
                 stopped = true;
                 services.PMTClick();
               }
             });
             trigger.start();
             services.PMTClick();
             trigger.stop();
             QObject::disconnect(shownConn);
           },
           [&](QStringList& v) {
             for (qsizetype i = 0; i < counts.size(); ++i) v << QStringLiteral("count %1=%2").arg(i + 1).arg(counts[i]);
             v << QStringLiteral("counting=%1").arg(services.Counting());
           },
           plan.bLateCountPoll);
        op("turntable reset", [&] { services.ButtonClick(QStringLiteral("btnResetTurntable")); },
           [&](QStringList& v) { StatusValues(w, v); });
        updateStatus();
        if (plan.bReconnect) {
          if (w.bOnline) op("disconnect", [&] { w.LoginClick(); }, [&](QStringList& v) { v << QStringLiteral("online=%1").arg(w.bOnline); });
          connect();
          updateStatus();
        }
        if (w.bOnline)
          op("disconnect", [&] { w.LoginClick(); },
             [&](QStringList& v) { v << QStringLiteral("online=%1").arg(w.bOnline); });
      }
      // The reader is left safe: nothing of this session switched anything on, and a count that
      // was running has been cancelled.
      Clock().Tick(50);
      tickUntil([&] { return !sim.Busy() && line.Held() == 0; }, 400);
      s.Unsafe << ReaderSwitchesOn(sim);
      if (sim.Busy()) s.Unsafe << QStringLiteral("busy");
      w.Close();
    }
    clock.SetInFlight(nullptr);
    clock.SetOnMoved(nullptr);
    pw.reset();
    s.nReboots = sim.Reboots();
    s.Records = line.Records();
    line.Stop();
    sim.Stop();
    s.nRealMs = real.elapsed();
    return s;
  }

  static std::string Made(const TSession& s, size_t from, size_t to) {
    QStringList l;
    for (size_t i = from; i < to && i < s.Records.size(); ++i) l << s.Records[i].Text();
    return l.join("\n    ").toStdString();
  }

  // `noisy` against `clean`: every mismatch must be excused. `countsShown`: the session's count
  // ran to its counts (not stopped before them).
  void Compare(const TSession& clean, const TSession& noisy, bool countsShown = true) {
    EXPECT_TRUE(noisy.Unsafe.isEmpty()) << noisy.Unsafe.join(", ").toStdString();
    EXPECT_LE(noisy.nRealMs, kSessionRealBoundMs);
    // A command turned into another well-formed one changes the reader undetectably from then on.
    bool commandChanged = false;
    for (size_t k = 0; k < noisy.Ops.size(); ++k) {
      const TOpResult& n = noisy.Ops[k];
      SCOPED_TRACE(n.sName.toStdString());
      EXPECT_LE(n.nMs, kOperationBoundMs);
      for (size_t i = n.nFrom; i < n.nTo && i < noisy.Records.size(); ++i)
        if (noisy.Records[i].Dir == TDir::ToController && noisyline::Undetectable(noisy.Records[i]))
          commandChanged = true;
      if (k >= clean.Ops.size()) {
        EXPECT_TRUE(n.bTold || commandChanged) << "an operation the clean session did not have";
        continue;
      }
      const TOpResult& c = clean.Ops[k];
      ASSERT_EQ(c.sName, n.sName);
      if (n.bTold || commandChanged || n.nRefusals > 0) continue;
      // A completion poll's reply changed undetectably ("64" losing its 4): the wait ended while
      // the command still ran, and what the operation read after it is of an unfinished command.
      bool waitCut = false;
      for (size_t i = n.nFrom; i < n.nTo && i < noisy.Records.size(); ++i)
        if (noisy.Records[i].Dir == TDir::FromController && noisy.Records[i].sQuestion == "RS 3" &&
            noisyline::Undetectable(noisy.Records[i]))
          waitCut = true;
      if (waitCut) continue;
      for (const QString& value : c.Values) {
        const QString key = value.section('=', 0, 0);
        if (!countsShown && key.startsWith(QStringLiteral("count "))) continue;
        const QString cleanValue = value.section('=', 1);
        QString shown;
        for (const QString& v : n.Values)
          if (v.section('=', 0, 0) == key) shown = v.section('=', 1);
        if (shown == cleanValue) continue;
        // A fault the protocol cannot detect in that very value.
        bool excused = false;
        for (size_t i = n.nFrom; i < n.nTo && i < noisy.Records.size(); ++i) {
          const noisyline::TRecord& r = noisy.Records[i];
          if (noisyline::Undetectable(r) && noisyline::LastNumber(r.sLine) == cleanValue &&
              noisyline::LastNumber(r.sDamaged) == shown)
            excused = true;
        }
        EXPECT_TRUE(excused) << key.toStdString() << " shows " << shown.toStdString() << ", clean "
                             << cleanValue.toStdString() << ", nobody told; the line made:\n    "
                             << Made(noisy, n.nFrom, n.nTo);
      }
    }
  }

  // The clean session every noisy one is compared with: nothing told, and the status it shows is
  // the simulator's own.
  TSession Clean() {
    TSession clean = Run({});
    EXPECT_EQ(clean.Ops.size(), 6u);
    for (const TOpResult& op : clean.Ops) {
      EXPECT_FALSE(op.bTold) << op.sName.toStdString() << ": " << op.sTold.toStdString();
      if (op.sName == QStringLiteral("update status") || op.sName == QStringLiteral("turntable reset")) {
        EXPECT_EQ(op.Values.mid(0, 4), op.SimValues) << op.sName.toStdString();
        EXPECT_EQ(op.Values.mid(4), QStringList({"RS 4=0", "RS 5=0"})) << op.sName.toStdString();
      }
      if (op.sName == QStringLiteral("photomultiplier count")) {
        EXPECT_EQ(op.Values, QStringList({"count 1=20", "count 2=20", "counting=0"}));
      }
    }
    EXPECT_TRUE(clean.Records.empty());
    return clean;
  }

  TTempMachine machine;
  TComPorts ports;
  TScriptedPrompter prompter;
};

}  // namespace noisyconsole

#endif
