// The link alone against the simulated controller: a TSimTest whose SetUp makes a `TIn_Ctr` once
// the simulator listens, with its log lines in `memo` and its port watched by the test clock, and
// whose TearDown frees it before the simulator goes.
#pragma once

#include <memory>

#include "link/in_ctr.h"
#include "support/sim_fixture.h"

class TLinkSimTest : public TSimTest {
protected:
  void SetUp() override {
    TSimTest::SetUp();
    if (HasFatalFailure()) return;
    BeforeLink();
    ctr = std::make_unique<TIn_Ctr>();
    ctr->pMemo = &memo;
    WatchPort([this] { return ctr ? ctr->Ser.get() : nullptr; });
  }
  void TearDown() override {
    ctr.reset();
    TSimTest::TearDown();
  }
  // What the machine's set-up needs before the link is made (after the simulator is up).
  virtual void BeforeLink() {}

  TStringsMemo memo;
  std::unique_ptr<TIn_Ctr> ctr;
};
