// The console's common operations (connect, Update Status, a photomultiplier count, a turntable
// reset) over a noisy line between the link and the simulated controller (support/noisy_line.h),
// in real time. Each session is compared with a clean one: every value the window shows equals
// the clean session's, or the line made a fault the protocol cannot detect in it, or the user
// was told (a message, a minor error, the panel showing an error or no response); no operation
// runs past its bounds, and the reader ends safe.
//
// The sessions: each fault kind alone (in both directions), all kinds mixed, and aimed faults
// that the protocol can detect: a late reply to a completion poll with the count stopped while
// it is on its way, a busy status reply with a digit doubled ("644"), a count with a digit turned
// into a blank ("2 ").
#pragma once
#include <gtest/gtest.h>

#include "support/test_support.h"

#if HELMDECK_HAVE_QUENTA_SIM

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include <functional>

#include <bit>
#include <cstdio>
#include <memory>
#include <vector>

#include "console/main_window/helmdeck_logic.h"
#include "console/tabs/services_logic.h"
#include "platform/clock.h"
#include "quenta-sim/quenta_sim.h"
#include "support/noisy_line.h"
#include "support/test_config.h"

namespace noisyconsole {

using noisyline::TDir;
using noisyline::TKind;

// Real time: an operation that runs longer than this has hung (the longest wait of the link is a
// query's five re-sends, 60 s).
constexpr qint64 kOperationBoundMs = 150000;

struct TOpResult {
  QString sName;
  QStringList Values;  // "name=value"
  bool bTold = false;
  QString sTold;
  size_t nFrom = 0, nTo = 0;  // the line's records made during the operation
  int nRefusals = 0;          // commands the controller refused during it
  qint64 nMs = 0;
};

struct TSession {
  std::vector<TOpResult> Ops;
  std::vector<noisyline::TRecord> Records;
  QStringList Unsafe;  // what of the reader was left on
  bool bCounted = false;
};

// What a session does on the line, besides its random faults.
struct TSessionPlan {
  noisyline::TOptions Options;
  bool bNoisy = false;
  bool bLateCountPoll = false;  // the count's completion poll answered 1.5 s late, stopped meanwhile
  std::vector<noisyline::TAim> Aims;
};

class NoisyLine : public ::testing::Test {
protected:
  void SetUp() override { ResetTestConfig(); }

  // Status bytes 0..5 as the window shows them, and the panel.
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
    quenta::TQuentaSimOptions o;
    o.fTimeScale = 0.1;  // a count of 1 s takes 0.1 s, the turntable reset 0.4 s
    o.nListenBaud = 57600;
    quenta::TQuentaSim sim(o);
    QString error;
    EXPECT_TRUE(sim.Start(&error)) << error.toStdString();
    noisyline::TNoisyLine line(sim.SlavePath(), plan.Options);
    line.SetNoisy(plan.bNoisy);
    for (const auto& a : plan.Aims) line.Aim(a);
    EXPECT_TRUE(line.Start(&error)) << error.toStdString();
    if (::testing::Test::HasFailure()) return s;
    ports.Map(3, line.PortPath());

    THelmdeckLogic w;
    TServicesLogic services(w);
    w.Create();
    w.Show();
    const auto op = [&](const QString& name, const std::function<void()>& act,
                        const std::function<void(QStringList&)>& values) {
      TOpResult r;
      r.sName = name;
      const qsizetype shown = prompter.Shown.size();
      const qsizetype minor = w.QNC ? w.QNC->strsMinorErrors.size() : 0;
      const int refusals = sim.Refusals();
      r.nFrom = line.RecordCount();
      QElapsedTimer t;
      t.start();
      act();
      r.nMs = t.elapsed();
      // What the line still holds arrives (and is parsed or dropped) before the values are read.
      for (int i = 0; i < 80 && line.Held() > 0; ++i) Clock().Tick(50);
      r.nTo = line.RecordCount();
      r.nRefusals = sim.Refusals() - refusals;
      values(r.Values);
      QStringList told = prompter.Texts().mid(shown);
      if (w.QNC) told << w.QNC->strsMinorErrors.mid(minor);
      if (w.bOnline && w.View.sStatus != "Quenta Status: Connected") told << w.View.sStatus;
      if (!w.bOnline && name != QStringLiteral("disconnect")) told << QStringLiteral("offline");
      r.bTold = !told.isEmpty();
      r.sTold = told.join(" | ");
      s.Ops.push_back(r);
    };

    op("connect", [&] { w.LoginClick(); },
       [&](QStringList& v) {
         v << QStringLiteral("online=%1").arg(w.bOnline);
         if (w.QNC) v << QStringLiteral("revision=%1.%2").arg(w.QNC->nMajorRev).arg(w.QNC->nMinorRev);
         StatusValues(w, v);
       });
    if (!w.bOnline) {
      s.Records = line.Records();
      line.Stop();
      sim.Stop();
      return s;
    }
    op("update status", [&] { w.UpdateStatusClick(); }, [&](QStringList& v) { StatusValues(w, v); });

    // The count: two counts shown, then the user's stop.
    QStringList counts;
    op("photomultiplier count",
       [&] {
         QString last;
         bool armed = false, stopped = false;
         QElapsedTimer t;
         t.start();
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
             } else if (armed && line.Held() > 0) {
               stopped = true;
               services.PMTClick();
             }
             return;
           }
           if (services.View.sCounts != last) {
             last = services.View.sCounts;
             if (!last.isEmpty()) counts << last;
           }
           if (counts.size() >= 2 || t.elapsed() > 60000) {
             stopped = true;
             services.PMTClick();
           }
         });
         trigger.start();
         services.PMTClick();
         trigger.stop();
       },
       [&](QStringList& v) {
         for (qsizetype i = 0; i < counts.size(); ++i) v << QStringLiteral("count %1=%2").arg(i + 1).arg(counts[i]);
         v << QStringLiteral("counting=%1").arg(services.Counting());
       });
    op("turntable reset", [&] { services.ButtonClick(QStringLiteral("btnResetTurntable")); },
       [&](QStringList& v) { StatusValues(w, v); });
    op("update status", [&] { w.UpdateStatusClick(); }, [&](QStringList& v) { StatusValues(w, v); });
    op("disconnect", [&] { w.LoginClick(); }, [&](QStringList& v) { v << QStringLiteral("online=%1").arg(w.bOnline); });
    s.Records = line.Records();
    line.Stop();
    // The reader is left safe: nothing of this session switched anything on, and a count that
    // was running has been cancelled.
    QElapsedTimer t;
    t.start();
    while (sim.Busy() && t.elapsed() < 5000) QThread::msleep(10);
    for (const char* v : {"heater", "lamp", "shutter", "blue", "ir", "beta", "alpha", "xray", "called"})
      if (sim.Value(v) != 0) s.Unsafe << v;
    w.Close();
    sim.Stop();
    return s;
  }

  // `noisy` against `clean`: every mismatch must be excused. `countsShown`: the session's count
  // ran to its counts (not stopped before them).
  void Compare(const TSession& clean, const TSession& noisy, bool countsShown = true) {
    const auto shownRecords = [&](size_t from, size_t to) {
      QStringList l;
      for (size_t i = from; i < to && i < noisy.Records.size(); ++i) l << noisy.Records[i].Text();
      return l.join("\n    ").toStdString();
    };
    EXPECT_TRUE(noisy.Unsafe.isEmpty()) << noisy.Unsafe.join(", ").toStdString();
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
                             << shownRecords(n.nFrom, n.nTo);
      }
    }
  }

  TTempMachine machine;
  TComPorts ports;
  TScriptedPrompter prompter;

  // The clean session every noisy one is compared with.
  TSession Clean() {
    TSession clean = Run({});
    EXPECT_EQ(clean.Ops.size(), 6u);
    for (const TOpResult& op : clean.Ops) EXPECT_FALSE(op.bTold) << op.sName.toStdString() << ": " << op.sTold.toStdString();
    EXPECT_TRUE(clean.Records.empty());
    return clean;
  }
};

}  // namespace noisyconsole

#endif
