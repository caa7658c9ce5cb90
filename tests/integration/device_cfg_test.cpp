// SetDeviceType and GetDeviceCfgInfo through the built libveldor.so, which reads the DEVICE.CFG
// that lies beside it, and a copy of the library in a folder of its own with another DEVICE.CFG.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fifo_partner.h"
#include "library_copy.h"
#include "temp_dir.h"
#include "veldor.h"
#include "zora/sim/simulator.h"

namespace {

namespace fs = std::filesystem;

using veldor::testing::TempDir;

// Runs the body in another current directory and comes back.
class InDirectory {
 public:
  explicit InDirectory(const fs::path& dir) : saved_(fs::current_path()) { fs::current_path(dir); }
  ~InDirectory() { fs::current_path(saved_); }

 private:
  fs::path saved_;
};

struct Expected {
  const char* name;
  int areas;
  int ranges;
  std::array<int32_t, 3> vcc;
  int vprog;
  int vfuse;
  int pmode;
};

TEST(DeviceCfgExports, TheShippedFileBesideTheLibrary) {
  // A DEVICE.CFG in the current directory is not the library's: this one would be refused.
  TempDir elsewhere;
  elsewhere.Write("DEVICE.CFG", "[broken]\nNOT A KEY LINE\n");
  InDirectory cwd(elsewhere.path());

  ASSERT_EQ(GetDeviceCfgInfo(VELDOR_CFG_LOAD, 0, nullptr), 16);
  std::vector<std::string> names;
  for (int i = 0; i < 16; ++i) {
    ASSERT_EQ(GetDeviceCfgInfo(VELDOR_CFG_SELECT, i, nullptr), 0) << i;
    std::array<char, 256> name{};
    ASSERT_EQ(GetDeviceCfgInfo(VELDOR_CFG_NAME, 0, name.data()), 0);
    names.emplace_back(name.data());
  }
  EXPECT_EQ(GetDeviceCfgInfo(VELDOR_CFG_SELECT, 16, nullptr), VELDOR_E_GENERAL);
  EXPECT_EQ(GetDeviceCfgInfo(VELDOR_CFG_AREA_COUNT, 0, nullptr), VELDOR_E_GENERAL);
  EXPECT_EQ(names.front(), "ZORA16F114");
  EXPECT_EQ(names.back(), "ZORA16C4E0");
  for (const std::string& name : names) EXPECT_EQ(SetDeviceType(name.c_str()), 0) << name;
  EXPECT_EQ(SetDeviceType("ZORA16F999"), VELDOR_E_WRONG_TARGET);
  EXPECT_EQ(SetDeviceType("zora16f114"), VELDOR_E_WRONG_TARGET);

  const std::vector<Expected> expected = {
      {"ZORA16F4C8", 3, 2, {1800, 3600, 2700}, 0, 6500, 2},
      {"ZORA16P12A", 2, 0, {2500, 5500, 2700}, 12000, 6500, 0},
      {"ZORA16F5B0", 3, 0, {1800, 3600, 2200}, 0, 0, 1},
      {"ZORA16C4E0", 1, 0, {1800, 3600, 1800}, 0, 0, 0},
  };
  ASSERT_EQ(GetDeviceCfgInfo(VELDOR_CFG_LOAD, 0, nullptr), 16);
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.name);
    int index = 0;
    while (names[static_cast<std::size_t>(index)] != e.name) ++index;
    ASSERT_EQ(GetDeviceCfgInfo(VELDOR_CFG_SELECT, index, nullptr), 0);
    EXPECT_EQ(GetDeviceCfgInfo(VELDOR_CFG_AREA_COUNT, 0, nullptr), e.areas);
    EXPECT_EQ(GetDeviceCfgInfo(VELDOR_CFG_RANGE_COUNT, 0, nullptr), e.ranges);
    std::array<int32_t, 3> vcc{};
    EXPECT_EQ(GetDeviceCfgInfo(VELDOR_CFG_VCC, 0, vcc.data()), 0);
    EXPECT_EQ(vcc, e.vcc);
    EXPECT_EQ(GetDeviceCfgInfo(VELDOR_CFG_VPROG, 0, nullptr), e.vprog);
    EXPECT_EQ(GetDeviceCfgInfo(VELDOR_CFG_VFUSE, 0, nullptr), e.vfuse);
    EXPECT_EQ(GetDeviceCfgInfo(VELDOR_CFG_PMODE, 0, nullptr), e.pmode);
    std::array<int32_t, 4> area{};
    EXPECT_EQ(GetDeviceCfgInfo(VELDOR_CFG_AREA, e.areas - 1, area.data()), 0);
    EXPECT_EQ(GetDeviceCfgInfo(VELDOR_CFG_AREA, e.areas, area.data()), VELDOR_E_GENERAL);
    EXPECT_EQ(GetDeviceCfgInfo(VELDOR_CFG_AREA, -1, area.data()), VELDOR_E_GENERAL);
  }

  // The ZORA16F4C8's identification as the front end receives it: number 0xF4F8, mask 0x4007.
  std::array<uint8_t, 24> id{};
  ASSERT_EQ(GetDeviceCfgInfo(VELDOR_CFG_SELECT, 6, nullptr), 0);
  ASSERT_EQ(GetDeviceCfgInfo(VELDOR_CFG_IDENTIFICATION, 0, id.data()), 0);
  EXPECT_EQ(id[0] | id[1] << 8, 0xF4F8);
  EXPECT_EQ(id[2] | id[3] << 8, 0x4007);
  EXPECT_EQ(id[6], 0x12) << "revision byte";
}

// The library's exports from a copy in a folder of its own.
class CopiedLibrary {
 public:
  explicit CopiedLibrary(const fs::path& dir)
      : copy_(dir, VELDOR_LIBRARY_FILE, VELDOR_PLATFORM_FILE),
        set_device_type_(copy_.Find<decltype(&::SetDeviceType)>("SetDeviceType")),
        info_(copy_.Find<decltype(&::GetDeviceCfgInfo)>("GetDeviceCfgInfo")),
        init_com_(copy_.Find<decltype(&::InitCom)>("InitCom")),
        release_com_(copy_.Find<decltype(&::ReleaseCom)>("ReleaseCom")),
        set_vcc_(copy_.Find<decltype(&::SetVcc)>("SetVcc")),
        init_target_(copy_.Find<decltype(&::InitTarget)>("InitTarget")) {}
  bool loaded() const {
    return set_device_type_ != nullptr && info_ != nullptr && init_com_ != nullptr &&
           release_com_ != nullptr && set_vcc_ != nullptr && init_target_ != nullptr;
  }
  int32_t SetDeviceType(const char* name) const { return set_device_type_(name); }
  int32_t Info(int32_t selector, int32_t index = 0, void* out = nullptr) const {
    return info_(selector, index, out);
  }
  int32_t InitCom(const std::string& port) const { return init_com_(port.c_str(), 115200); }
  int32_t ReleaseCom() const { return release_com_(); }
  int32_t SetVcc(int32_t millivolts) const { return set_vcc_(millivolts); }
  int32_t InitTarget(const char* name) const { return init_target_(name); }

 private:
  veldor::testing::LibraryCopy copy_;
  decltype(&::SetDeviceType) set_device_type_;
  decltype(&::GetDeviceCfgInfo) info_;
  decltype(&::InitCom) init_com_;
  decltype(&::ReleaseCom) release_com_;
  decltype(&::SetVcc) set_vcc_;
  decltype(&::InitTarget) init_target_;
};

TEST(DeviceCfgExports, ACorruptedFileBesideACopyOfTheLibrary) {
  TempDir dir;
  dir.Write("DEVICE.CFG",
            "[ZORA16F114]\nDEVICENAME=ZORA16F114\nMEMDEF1=F,0xF000,0x0200,8\n"
            "[ZORA16F124]\nDEVICENAME=ZORA16F124\nVCC=1.8,3.6\n");
  CopiedLibrary copy(dir.path());
  ASSERT_TRUE(copy.loaded()) << dlerror();

  EXPECT_EQ(copy.SetDeviceType("ZORA16F114"), VELDOR_E_DEVICE_CFG);
  EXPECT_EQ(copy.Info(VELDOR_CFG_LOAD), 0);
  EXPECT_EQ(copy.Info(VELDOR_CFG_SELECT, 0), VELDOR_E_GENERAL);
  // The library linked into the test still reads its own, intact file.
  EXPECT_EQ(SetDeviceType("ZORA16F114"), 0);

  // Mended in place: the next call reads it, no restart needed.
  dir.Write("DEVICE.CFG", "[ZORA16F114]\nDEVICENAME=ZORA16F114\nMEMDEF1=F,0xF000,0x0200,8\n");
  EXPECT_EQ(copy.Info(VELDOR_CFG_LOAD), 1);
  EXPECT_EQ(copy.SetDeviceType("ZORA16F114"), 0);
  EXPECT_EQ(copy.SetDeviceType("ZORA16F124"), VELDOR_E_WRONG_TARGET);

  fs::remove(dir.path() / "DEVICE.CFG");
  EXPECT_EQ(copy.SetDeviceType("ZORA16F114"), VELDOR_E_DEVICE_CFG);
  EXPECT_EQ(copy.Info(VELDOR_CFG_LOAD), 0);
}

// A named pipe as DEVICE.CFG, met while the target is powered and connected: the load fails at
// once, where an ordinary open would wait for the pipe's writer for ever.
TEST(DeviceCfgExports, APipeAsTheFileIsALoadFailure) {
  TempDir dir;
  fs::copy_file(fs::path(VELDOR_LIBRARY_FILE).parent_path() / "DEVICE.CFG", dir.path() / "DEVICE.CFG");
  CopiedLibrary copy(dir.path());
  ASSERT_TRUE(copy.loaded()) << dlerror();
  zora::sim::Options options;
  options.chip = "ZORA16F114";
  std::string error;
  const auto sim = zora::sim::Simulator::Start(options, &error);
  ASSERT_NE(sim, nullptr) << error;
  ASSERT_EQ(copy.InitCom(sim->PortPath()), VELDOR_OK);
  ASSERT_EQ(copy.SetDeviceType("ZORA16F114"), VELDOR_OK);
  ASSERT_EQ(copy.SetVcc(3000), VELDOR_OK);
  ASSERT_EQ(copy.InitTarget("ZORA16F114"), VELDOR_OK);

  fs::remove(dir.path() / "DEVICE.CFG");
  veldor::testing::FifoPartner pipe(dir.path() / "DEVICE.CFG", veldor::testing::FifoPartner::Side::kWriter);
  ASSERT_TRUE(pipe.made());
  EXPECT_EQ(copy.InitTarget("ZORA16F114"), VELDOR_E_DEVICE_CFG);
  EXPECT_EQ(copy.SetDeviceType("ZORA16F114"), VELDOR_E_DEVICE_CFG);
  EXPECT_EQ(copy.Info(VELDOR_CFG_LOAD), 0);
  EXPECT_EQ(copy.ReleaseCom(), VELDOR_OK);
}

// A description whose name is longer than the 255 characters a selection holds: the file loads
// and every other description works; that one is found, but the cut name it is selected by
// identifies no target.
TEST(DeviceCfgExports, ANameTooLongToIdentifyLeavesTheOtherDescriptionsUsable) {
  TempDir dir;
  const fs::path shipped = fs::path(VELDOR_LIBRARY_FILE).parent_path() / "DEVICE.CFG";
  std::ifstream in(shipped, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The same characters at positions 8 to 10 as ZORA16F216, so the same DEVICEID unscrambles to
  // that chip's identification.
  const std::string long_name = "ZORA16F216" + std::string(290, 'L');
  text += "\n[too long]\nDEVICENAME=" + long_name +
          "\nDEVICEID=0xC8EE0007C8EE1A48C5B7C5B7C5B7C5B7C5B7C5B7B3483A48\nMEMDEF1=F,0xC000,0x200,32\n"
          "VCC=1.8,3.6,2.7\n";
  dir.Write("DEVICE.CFG", text);
  CopiedLibrary copy(dir.path());
  ASSERT_TRUE(copy.loaded()) << dlerror();
  zora::sim::Options options;
  options.chip = "ZORA16F216";
  std::string error;
  const auto sim = zora::sim::Simulator::Start(options, &error);
  ASSERT_NE(sim, nullptr) << error;
  ASSERT_EQ(copy.InitCom(sim->PortPath()), VELDOR_OK);

  EXPECT_EQ(copy.Info(VELDOR_CFG_LOAD), 17);
  ASSERT_EQ(copy.Info(VELDOR_CFG_SELECT, 16), VELDOR_OK);
  std::array<char, 256> name{};
  ASSERT_EQ(copy.Info(VELDOR_CFG_NAME, 0, name.data()), VELDOR_OK);
  EXPECT_EQ(std::string(name.data()), long_name.substr(0, 255));

  EXPECT_EQ(copy.SetDeviceType(long_name.c_str()), VELDOR_OK);
  EXPECT_EQ(copy.SetVcc(3000), VELDOR_OK);
  EXPECT_EQ(copy.InitTarget(long_name.c_str()), VELDOR_E_WRONG_TARGET);

  ASSERT_EQ(copy.SetDeviceType("ZORA16F216"), VELDOR_OK);
  ASSERT_EQ(copy.SetVcc(3000), VELDOR_OK);
  EXPECT_EQ(copy.InitTarget("ZORA16F216"), VELDOR_OK);
  EXPECT_EQ(copy.ReleaseCom(), VELDOR_OK);
}

}  // namespace
