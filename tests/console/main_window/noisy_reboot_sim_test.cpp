// A controller that restarts in the middle of the console's session (noisy_console.h): once the
// photomultiplier count has shown its first count, the simulated controller loses what it was
// doing and everything it held and writes its start-up text. The user is told, nothing hangs, the
// reader ends safe, and the next action works: a controller that came up at its power-up rate of
// 9,600 baud answers again once the user has connected anew, one that came up at the session's
// rate answers the next operation as it is.
#include "console/main_window/noisy_console.h"

#if HELMDECK_HAVE_QUENTA_SIM

namespace noisyconsole {
namespace {

struct TRebootCase {
  const char* sName;
  int nBaud;
  bool bReconnect;
};

TEST_F(NoisyConsole, AControllerThatRestartsMidSessionIsToldAndTheNextActionWorks) {
  const TRebootCase cases[] = {
      {"at its power-up rate", 9600, true},
      {"at the session's rate", 57600, false},
  };
  for (const TRebootCase& c : cases) {
    SCOPED_TRACE(c.sName);
    TSessionPlan plan;
    plan.nRebootBaud = c.nBaud;
    plan.bReconnect = c.bReconnect;
    const TSession s = Run(plan);
    ASSERT_EQ(s.nReboots, 1);
    EXPECT_TRUE(s.Unsafe.isEmpty()) << s.Unsafe.join(", ").toStdString();
    EXPECT_LE(s.nRealMs, kSessionRealBoundMs);
    QStringList names;
    for (const TOpResult& op : s.Ops) {
      names << op.sName;
      EXPECT_LE(op.nMs, kOperationBoundMs) << op.sName.toStdString();
    }
    SCOPED_TRACE(names.join(", ").toStdString());
    const auto find = [&](const QString& name, int from = 0) {
      for (int i = from; i < int(s.Ops.size()); ++i)
        if (s.Ops[size_t(i)].sName == name) return i;
      return -1;
    };
    const int count = find(QStringLiteral("photomultiplier count"));
    ASSERT_GE(count, 0);
    // The count the restart broke off is told (its counts stop with a message or a minor error).
    EXPECT_TRUE(s.Ops[size_t(count)].bTold) << "the restart went unnoticed";
    // The next action that reaches the controller works: it is told nothing and shows the
    // restarted reader as the simulator has it.
    int next = count + 1;
    if (c.bReconnect) {
      next = find(QStringLiteral("connect"), count + 1);
      ASSERT_GE(next, 0);
      EXPECT_FALSE(s.Ops[size_t(next)].bTold) << s.Ops[size_t(next)].sTold.toStdString();
      ++next;
    }
    ASSERT_LT(next, int(s.Ops.size()));
    const TOpResult& op = s.Ops[size_t(next)];
    SCOPED_TRACE(op.sName.toStdString());
    EXPECT_FALSE(op.bTold) << op.sTold.toStdString();
    EXPECT_EQ(op.Values.mid(0, 4), op.SimValues);
    EXPECT_EQ(op.Values.mid(4), QStringList({"RS 4=0", "RS 5=0"}));
  }
}

}  // namespace
}  // namespace noisyconsole

#endif
