// The link's tool busy count: held by nested guards, released on every way out, harmless on an
// empty link.
#include <gtest/gtest.h>

#include <stdexcept>

#include "link/in_ctr.h"

TEST(LinkBusyGuard, CountsNestedHoldersAndReleasesOnEveryWayOut) {
  TIn_Ctr link;
  EXPECT_EQ(link.nToolBusy, 0);
  {
    TLinkBusyGuard outer(&link);
    EXPECT_EQ(link.nToolBusy, 1);
    {
      TLinkBusyGuard inner(&link);
      EXPECT_EQ(link.nToolBusy, 2);
    }
    EXPECT_EQ(link.nToolBusy, 1);
    try {
      TLinkBusyGuard thrown(&link);
      throw std::runtime_error("x");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(link.nToolBusy, 1);
  }
  EXPECT_EQ(link.nToolBusy, 0);
  TLinkBusyGuard none(nullptr);
}
