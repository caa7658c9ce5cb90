// An interrupt request is one of the process, whichever copy of the platform layer makes or
// takes it: this program's, or the one inside a DLL (as VELDOR.EXE's and VELDOR.DLL's).
#include <gtest/gtest.h>

#include <thread>

#include "platform_peer.h"
#include "veldor/platform/interrupt.h"

namespace {

using veldor::platform::RequestInterrupt;
using veldor::platform::TakeInterrupt;

TEST(Interrupt, ARequestIsTakenOnceByEitherCopy) {
  EXPECT_FALSE(TakeInterrupt());
  EXPECT_EQ(PeerTakeInterrupt(), 0);

  PeerRequestInterrupt();
  EXPECT_TRUE(TakeInterrupt());
  EXPECT_FALSE(TakeInterrupt());
  EXPECT_EQ(PeerTakeInterrupt(), 0);

  RequestInterrupt();
  EXPECT_EQ(PeerTakeInterrupt(), 1);
  EXPECT_EQ(PeerTakeInterrupt(), 0);
  EXPECT_FALSE(TakeInterrupt());

  // Two requests before a take are one request.
  RequestInterrupt();
  PeerRequestInterrupt();
  EXPECT_TRUE(TakeInterrupt());
  EXPECT_EQ(PeerTakeInterrupt(), 0);
}

TEST(Interrupt, ARequestFromAnotherThreadReachesTheWaitingOne) {
  // As a console control handler runs: on a thread of its own.
  std::thread handler([] { PeerRequestInterrupt(); });
  handler.join();
  EXPECT_TRUE(TakeInterrupt());
  EXPECT_FALSE(TakeInterrupt());
}

}  // namespace
