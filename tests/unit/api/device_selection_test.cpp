// SetDeviceType, GetDeviceCfgInfo and the device selection, on the library's connection state
// with DEVICE.CFG in a folder of the test's own.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "temp_dir.h"
#include "veldor.h"
#include "veldor/api/library.h"
#include "veldor/data/device_id.h"
#include "veldor/data/device_number.h"
#include "veldor/platform/clock.h"
#include "veldor/platform/serial.h"

namespace veldor::api {
namespace {

// DEVICEID of "ZORA16F4C8" built from plain words by the file's own scrambling.
std::string DeviceIdOfF4C8(const data::IdentificationWords& plain) {
  // The number derived from this same name goes into the scrambling, so the value belongs under
  // DEVICENAME=ZORA16F4C8; there the library can recover the plain words.
  return data::FormatDeviceIdValue(data::ScrambleDeviceId(plain, data::DeviceNumber("ZORA16F4C8")));
}

// Must stay above kTwoDevices, whose initializer reads these words: within one source file,
// dynamic initialization follows the order of definition.
const data::IdentificationWords kF4C8Words = {0xF4F8, 0x4007, 0xF8F4, 0x0012, 0xFFFF, 0xFFFF,
                                               0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0x6E89, 0x000C};

// The first section sets nearly every key, while the second leaves out the identification,
// options, protected ranges, VFUSE and PMODE, so tests can see what missing keys read as. Voltages
// are written in volts here but come back in millivolts.
const std::string kTwoDevices =
    "[first]\n"
    "DEVICENAME=ZORA16F4C8\n"
    "DEVICEID=" + DeviceIdOfF4C8(kF4C8Words) + "\n"
    "DEFAULTOPTIONS=1,1,1,1,0,2,0x4000,0xC000,1,0x4000,0xC000,1,1,0\n"
    "MEMDEF1=R,0x0200,0x0800,1\n"
    "MEMDEF2=I,0x1000,0x0080,2\n"
    "MEMDEF3=F,0x4000,0x0200,96\n"
    "MEMPROTECT=0x1080,0x0080\n"
    "MEMPROTECT2=0xFC00,0x0200\n"
    "VCC=1.8,3.6,2.7\n"
    "VFUSE=6.5\n"
    "PMODE=2\n"
    "[second]\n"
    "DEVICENAME=ZORA16P12A\n"
    "MEMDEF1=P,0xE000,0x2000,1\n"
    "VCC=2.5,5.5,2.7\n"
    "VPROG=12.0\n";

// Gives each test its own Library and its own DEVICE.CFG. The folder is declared before the
// library, so it is created first and removed last.
class DeviceSelection : public ::testing::Test {
 protected:
  DeviceSelection() : lib(platform::HostSerialSystem(), platform::SystemClock()) {
    lib.set_library_directory(dir.directory());
    dir.Write("DEVICE.CFG", kTwoDevices);
  }

  // Passes the library's answer through unchanged: depending on the selector, that is a count, a
  // value, 0 for success or an error code.
  int Info(int selector, int index = 0, void* out = nullptr) {
    return lib.GetDeviceCfgInfo(selector, index, out);
  }

  testing::TempDir dir;
  Library lib;
};

// Loading alone selects nothing, so even selectors that return a plain count or voltage must give
// an error. The loop relies on the selector constants from NAME to PMODE being consecutive.
TEST_F(DeviceSelection, NothingIsSelectedBeforeSelector2) {
  ASSERT_EQ(Info(VELDOR_CFG_LOAD), 2);
  std::array<std::int32_t, 16> out{};
  for (int selector = VELDOR_CFG_NAME; selector <= VELDOR_CFG_PMODE; ++selector) {
    EXPECT_EQ(Info(selector, 0, out.data()), VELDOR_E_GENERAL) << selector;
  }
}

TEST_F(DeviceSelection, SelectorsOfTheSelectedDescription) {
  ASSERT_EQ(Info(VELDOR_CFG_LOAD), 2);
  ASSERT_EQ(Info(VELDOR_CFG_SELECT, 0), 0);

  std::array<char, kSelectedNameBuffer> name{};
  EXPECT_EQ(Info(VELDOR_CFG_NAME, 0, name.data()), 0);
  EXPECT_STREQ(name.data(), "ZORA16F4C8");

  std::array<std::uint8_t, 24> id{};
  EXPECT_EQ(Info(VELDOR_CFG_IDENTIFICATION, 0, id.data()), 0);
  // Twelve words come back unscrambled as 24 bytes, low byte first: 0xF4F8 becomes F8 F4, and the
  // last word 0x000C becomes 0C 00.
  EXPECT_EQ(id, (std::array<std::uint8_t, 24>{0xF8, 0xF4, 0x07, 0x40, 0xF4, 0xF8, 0x12, 0x00,
                                               0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                               0xFF, 0xFF, 0xFF, 0xFF, 0x89, 0x6E, 0x0C, 0x00}));

  std::array<std::int32_t, 14> options{};
  EXPECT_EQ(Info(VELDOR_CFG_DEFAULT_OPTIONS, 0, options.data()), 0);
  EXPECT_EQ(options, (std::array<std::int32_t, 14>{1, 1, 1, 1, 0, 2, 0x4000, 0xC000, 1, 0x4000,
                                                   0xC000, 1, 1, 0}));

  EXPECT_EQ(Info(VELDOR_CFG_AREA_COUNT), 3);
  const std::array<std::array<std::int32_t, 4>, 3> areas = {
      {{0, 0x0200, 0x0800, 1}, {3, 0x1000, 0x0080, 2}, {2, 0x4000, 0x0200, 96}}};
  for (int i = 0; i < 3; ++i) {
    std::array<std::int32_t, 5> area{0, 0, 0, 0, 0x5A5A5A5A};  // the last one must stay
    EXPECT_EQ(Info(VELDOR_CFG_AREA, i, area.data()), 0);
    EXPECT_EQ((std::array<std::int32_t, 4>{area[0], area[1], area[2], area[3]}),
              areas[static_cast<std::size_t>(i)]);
    EXPECT_EQ(area[4], 0x5A5A5A5A);
  }

  // MEMPROTECT and MEMPROTECT2 form one list, so index 1 is the second key's range. The third
  // array element is a guard that the two-value answer must leave alone.
  EXPECT_EQ(Info(VELDOR_CFG_RANGE_COUNT), 2);
  std::array<std::int32_t, 3> range{0, 0, 0x5A5A5A5A};
  EXPECT_EQ(Info(VELDOR_CFG_RANGE, 1, range.data()), 0);
  EXPECT_EQ(range, (std::array<std::int32_t, 3>{0xFC00, 0x0200, 0x5A5A5A5A}));

  std::array<std::int32_t, 3> vcc{};
  EXPECT_EQ(Info(VELDOR_CFG_VCC, 0, vcc.data()), 0);
  EXPECT_EQ(vcc, (std::array<std::int32_t, 3>{1800, 3600, 2700}));
  // The first section has no VPROG, and a missing voltage reads as 0, not as an error.
  EXPECT_EQ(Info(VELDOR_CFG_VPROG), 0);
  EXPECT_EQ(Info(VELDOR_CFG_VFUSE), 6500);
  EXPECT_EQ(Info(VELDOR_CFG_PMODE), 2);

  // Switching to the second description must leave nothing of the first behind: VFUSE falls from
  // 6500 to 0 and PMODE from 2 to 0.
  ASSERT_EQ(Info(VELDOR_CFG_SELECT, 1), 0);
  EXPECT_EQ(Info(VELDOR_CFG_AREA_COUNT), 1);
  EXPECT_EQ(Info(VELDOR_CFG_RANGE_COUNT), 0);
  EXPECT_EQ(Info(VELDOR_CFG_VPROG), 12000);
  EXPECT_EQ(Info(VELDOR_CFG_VFUSE), 0);
  EXPECT_EQ(Info(VELDOR_CFG_PMODE), 0);
}

TEST_F(DeviceSelection, OutOfRangeAndUnknownRequests) {
  ASSERT_EQ(Info(VELDOR_CFG_LOAD), 2);
  ASSERT_EQ(Info(VELDOR_CFG_SELECT, 0), 0);
  std::array<std::int32_t, 4> out{};
  struct Case {
    int selector;
    int index;
  };
  // The description has 3 areas and 2 ranges, so indexes 3 and 2 are the first ones past the end.
  // The remaining cases use numbers that are no selector.
  for (const Case c : {Case{VELDOR_CFG_AREA, -1}, Case{VELDOR_CFG_AREA, 3},
                       Case{VELDOR_CFG_RANGE, -1}, Case{VELDOR_CFG_RANGE, 2},
                       Case{0, 0}, Case{14, 0}, Case{-1, 0}, Case{1000, 0}}) {
    EXPECT_EQ(Info(c.selector, c.index, out.data()), VELDOR_E_GENERAL)
        << c.selector << " " << c.index;
  }
  // Nothing is written through a null buffer.
  for (const int selector : {VELDOR_CFG_NAME, VELDOR_CFG_IDENTIFICATION, VELDOR_CFG_DEFAULT_OPTIONS,
                             VELDOR_CFG_AREA, VELDOR_CFG_RANGE, VELDOR_CFG_VCC}) {
    EXPECT_EQ(Info(selector, 0, nullptr), VELDOR_E_GENERAL) << selector;
  }
  EXPECT_EQ(Info(VELDOR_CFG_AREA_COUNT), 3) << "the selection survives failed requests";
}

TEST_F(DeviceSelection, ABadIndexOrAReloadDropsTheSelection) {
  ASSERT_EQ(Info(VELDOR_CFG_LOAD), 2);
  for (const int bad : {2, -1, 1 << 30}) {
    // Selecting a valid entry first in each round shows that this particular bad index drops the
    // selection, not one left over from the previous round. Index 2 is the first past the two
    // descriptions.
    ASSERT_EQ(Info(VELDOR_CFG_SELECT, 0), 0);
    EXPECT_EQ(Info(VELDOR_CFG_SELECT, bad), VELDOR_E_GENERAL) << bad;
    EXPECT_EQ(Info(VELDOR_CFG_AREA_COUNT), VELDOR_E_GENERAL) << bad;
  }
  ASSERT_EQ(Info(VELDOR_CFG_SELECT, 1), 0);
  ASSERT_EQ(Info(VELDOR_CFG_LOAD), 2);
  EXPECT_EQ(Info(VELDOR_CFG_PMODE), VELDOR_E_GENERAL) << "selector 1 reloads";
  // Description 1 is the same ZORA16P12A that SetDeviceType then names, yet PMODE still fails
  // afterwards. The selection for configuration queries and the selected device are separate, and
  // SetDeviceType restores only the latter.
  ASSERT_EQ(Info(VELDOR_CFG_SELECT, 1), 0);
  ASSERT_EQ(lib.SetDeviceType("ZORA16P12A"), 0);
  EXPECT_EQ(Info(VELDOR_CFG_PMODE), VELDOR_E_GENERAL) << "SetDeviceType reloads too";
}

TEST_F(DeviceSelection, TheFileIsReadAfreshEachTime) {
  ASSERT_EQ(Info(VELDOR_CFG_LOAD), 2);
  dir.Write("DEVICE.CFG", "[only]\nDEVICENAME=ZORA16C4E0\nMEMDEF1=C,0xE000,0x2000,1\n");
  EXPECT_EQ(Info(VELDOR_CFG_LOAD), 1);
  EXPECT_EQ(lib.SetDeviceType("ZORA16F4C8"), VELDOR_E_WRONG_TARGET);
  EXPECT_EQ(lib.SetDeviceType("ZORA16C4E0"), 0);

  // VCC has one value where three belong. That single bad line rejects the entire file, including
  // the two good sections before it.
  dir.Write("DEVICE.CFG", kTwoDevices + "[broken]\nDEVICENAME=X\nVCC=1.8\n");
  EXPECT_EQ(Info(VELDOR_CFG_LOAD), 0);
  EXPECT_EQ(lib.SetDeviceType("ZORA16F4C8"), VELDOR_E_DEVICE_CFG);
  EXPECT_EQ(lib.device_table().DeviceCount(), 0) << "a malformed file leaves no description";
  EXPECT_EQ(Info(VELDOR_CFG_SELECT, 0), VELDOR_E_GENERAL);

  std::filesystem::remove(dir.path() / "DEVICE.CFG");
  // Selector 1 returns 0 for a missing, a malformed and an empty file alike. SetDeviceType tells
  // them apart: a file that cannot be loaded gives VELDOR_E_DEVICE_CFG, an empty one gives
  // VELDOR_E_WRONG_TARGET.
  EXPECT_EQ(Info(VELDOR_CFG_LOAD), 0);
  EXPECT_EQ(lib.SetDeviceType("ZORA16F4C8"), VELDOR_E_DEVICE_CFG);

  dir.Write("DEVICE.CFG", "; no section\n");
  EXPECT_EQ(Info(VELDOR_CFG_LOAD), 0) << "an empty file loads, with no descriptions";
  EXPECT_EQ(lib.SetDeviceType("ZORA16F4C8"), VELDOR_E_WRONG_TARGET);
}

TEST_F(DeviceSelection, WithoutALibraryDirectoryNothingIsRead) {
  // The current directory is never searched, even when it holds a DEVICE.CFG.
  lib.set_library_directory("");
  // The fixture's DEVICE.CFG still exists in its folder, so this failure comes from the empty
  // directory setting alone.
  EXPECT_EQ(Info(VELDOR_CFG_LOAD), 0);
  EXPECT_EQ(lib.SetDeviceType("ZORA16F4C8"), VELDOR_E_DEVICE_CFG);
}

TEST_F(DeviceSelection, SetDeviceTypeSelectsTheNamedDevice) {
  EXPECT_FALSE(lib.state().device_selected);
  ASSERT_EQ(lib.SetDeviceType("ZORA16F4C8"), 0);
  EXPECT_TRUE(lib.state().device_selected);
  EXPECT_STREQ(lib.selected_device_name(), "ZORA16F4C8");
  // Selection copies the description's voltages into the connection state in millivolts, with 0
  // for the absent VPROG. The second selection below must replace these values, not merge with
  // them.
  EXPECT_EQ(lib.state().limits.vcc_min, 1800);
  EXPECT_EQ(lib.state().limits.vcc_max, 3600);
  EXPECT_EQ(lib.state().limits.vcc_min_program, 2700);
  EXPECT_EQ(lib.state().limits.vprog, 0);
  EXPECT_EQ(lib.state().limits.vfuse, 6500);
  EXPECT_EQ(lib.state().limits.pmode, 2);

  ASSERT_EQ(lib.SetDeviceType("ZORA16P12A"), 0);
  EXPECT_STREQ(lib.selected_device_name(), "ZORA16P12A");
  EXPECT_EQ(lib.state().limits.vprog, 12000);
  EXPECT_EQ(lib.state().limits.vcc_max, 5500);
}

TEST_F(DeviceSelection, AnUnknownNameRecordsWrongTarget) {
  ASSERT_EQ(lib.SetDeviceType("ZORA16F4C8"), 0);
  // Set by hand, since no adapter is attached here, so that the test can see a failed selection
  // clear them.
  lib.state().target_connected = true;
  lib.state().target_identified = true;
  // Matching is exact: lower case, a missing last character, a trailing space and the empty string
  // are all refused.
  for (const char* name : {"zora16f4c8", "ZORA16F4C", "ZORA16F4C8 ", ""}) {
    EXPECT_EQ(lib.SetDeviceType(name), VELDOR_E_WRONG_TARGET) << name;
    EXPECT_EQ(lib.pending_result(), 0) << "the export took the result";
  }
  EXPECT_EQ(lib.SetDeviceType(nullptr), VELDOR_E_WRONG_TARGET);
  // A failed selection is a failure below -1: the target must be connected again.
  EXPECT_FALSE(lib.state().target_connected);
  EXPECT_FALSE(lib.state().target_identified);
  // The earlier selection stands.
  EXPECT_TRUE(lib.state().device_selected);
  EXPECT_STREQ(lib.selected_device_name(), "ZORA16F4C8");

  // One level below SetDeviceType, SelectDevice just returns false and leaves the code stored
  // until TakeResult collects it. The table has to be loaded first, as SelectDevice is called here
  // without the export's own reload.
  ASSERT_TRUE(lib.LoadDeviceConfig());
  EXPECT_FALSE(lib.SelectDevice("nothing"));
  EXPECT_EQ(lib.TakeResult(), VELDOR_E_WRONG_TARGET) << "SelectDevice records -10";
}

// The longest name the file may hold fills the selected-name buffer and the caller's 256
// characters exactly, terminating zero included.
TEST_F(DeviceSelection, TheLongestNameFitsExactly) {
  const std::string name(255, 'N');
  dir.Write("DEVICE.CFG", "[long]\nDEVICENAME=" + name + "\n");
  ASSERT_EQ(lib.SetDeviceType(name.c_str()), 0);
  EXPECT_EQ(std::string(lib.selected_device_name()), name);

  ASSERT_EQ(Info(VELDOR_CFG_LOAD), 1);
  ASSERT_EQ(Info(VELDOR_CFG_SELECT, 0), 0);
  // One element more than the name buffer, filled with '#': index 255 must receive the terminating
  // zero and index 256 must keep its mark.
  std::array<char, kSelectedNameBuffer + 1> out{};
  out.fill('#');
  EXPECT_EQ(Info(VELDOR_CFG_NAME, 0, out.data()), 0);
  EXPECT_EQ(std::string(out.data()), name);
  EXPECT_EQ(out[255], '\0');
  EXPECT_EQ(out[256], '#') << "nothing beyond the caller's 256 characters";

  // One character more: the file loads and the name is found, but the selection holds only its
  // first 255 characters, which no description carries.
  dir.Write("DEVICE.CFG", "[long]\nDEVICENAME=" + name + "N\n[short]\nDEVICENAME=S\n");
  ASSERT_EQ(Info(VELDOR_CFG_LOAD), 2);
  EXPECT_EQ(lib.SetDeviceType((name + "N").c_str()), 0);
  EXPECT_EQ(std::string(lib.selected_device_name()), name);
  // A shortened name left in the selection does not get in the way of the next one.
  EXPECT_EQ(lib.SetDeviceType("S"), 0);
}

}  // namespace
}  // namespace veldor::api
