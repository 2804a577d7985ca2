#pragma once
// The fixture of the single-grain tests against the simulated controller: the settings of a
// fresh "SGSETUP.INI" in a temporary folder as the process-wide ones, every disc-table entry at
// (6000, 6000) and located with the green laser, the user's locale "C", a controller link
// connected to the simulator with a memo of its own, and that link as the process-wide one. The
// settings and the link are put back when the test ends.
#include <gtest/gtest.h>

#include <QLocale>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

#include "link/in_ctr.h"
#include "link/shared_link.h"
#include "platform/numfmt.h"
#include "singlegrain/sysinfo.h"
#include "support/sim_fixture.h"

class TSGSimTest : public TSimTest {
protected:
  void SetUp() override {
    TSimTest::SetUp();
    if (HasFatalFailure()) return;
    SetUserLocale(QLocale::c());
    savedInfo = SysInfo;
    info = std::make_unique<TSysInfo>(dir.filePath("SGSETUP.INI"));
    SysInfo = info.get();
    for (TDiscRec& e : DiscTable) e = TDiscRec{6000, 6000, 0.0f, true, true, u'G'};
    ctr = std::make_unique<TIn_Ctr>();
    ctr->pMemo = &memo;
    WatchPort([this] { return ctr ? ctr->Ser.get() : nullptr; });
    ASSERT_TRUE(ctr->Connect());
    SetSharedLink(ctr.get());
    sim->ClearReceived();
  }
  void TearDown() override {
    if (ctr) ClearSharedLink(ctr.get());
    ctr.reset();
    if (info) SysInfo = savedInfo;
    TSimTest::TearDown();
  }
  // Lines among `lines` that begin with `prefix`.
  static int Count(const QStringList& lines, const QString& prefix) {
    int n = 0;
    for (const QString& l : lines) n += l.startsWith(prefix) ? 1 : 0;
    return n;
  }

  QTemporaryDir dir;
  TSysInfo* savedInfo = nullptr;
  std::unique_ptr<TSysInfo> info;
  TStringsMemo memo;
  std::unique_ptr<TIn_Ctr> ctr;
};
