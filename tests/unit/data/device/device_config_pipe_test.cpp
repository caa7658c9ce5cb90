// DEVICE.CFG as a named pipe (POSIX only): refused at the open instead of waiting there for the
// pipe's writer for ever.
#include <gtest/gtest.h>

#include <string>

#include "fifo_partner.h"
#include "temp_dir.h"
#include "veldor/data/device_config.h"

namespace veldor::data {
namespace {

TEST(DeviceConfigFile, APipeIsRefusedAtTheOpen) {
  testing::TempDir dir;
  testing::FifoPartner pipe(dir.path() / "DEVICE.CFG", testing::FifoPartner::Side::kWriter);
  ASSERT_TRUE(pipe.made());
  DeviceTable table;
  ASSERT_TRUE(LoadDeviceConfigText("[A]\nDEVICENAME=A\n", table));
  LoadFailure failure;
  EXPECT_FALSE(LoadDeviceConfig(pipe.path().string(), table, &failure));
  EXPECT_EQ(table.DeviceCount(), 0);
  EXPECT_NE(failure.reason.find("cannot open"), std::string::npos) << failure.reason;
}

}  // namespace
}  // namespace veldor::data
