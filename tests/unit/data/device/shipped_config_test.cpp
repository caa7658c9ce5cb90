// The shipped DEVICE.CFG: it loads with every device type the family is meant to have, its
// DEVICEID values are exactly what scrambling the plain words gives, and the identification
// tables agree with it.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "veldor/data/device_config.h"
#include "veldor/data/device_number.h"
#include "veldor/data/identification_tables.h"

namespace veldor::data {
namespace {

// What each device type is meant to be.
struct Intended {
  const char* name;
  std::uint16_t device_number;
  std::uint16_t id_number;
  std::uint16_t id_address;
  const char* kinds;  // the areas' letters in order
  int pmode;
  int vprog;
  int vfuse;
  bool prohibited;
};

const std::vector<Intended> kFamily = {
    {"ZORA16F114", 0x411, 0xF164, 0x0FF0, "RIF", 0, 0, 6500, false},
    {"ZORA16F124", 0x421, 0xF1A2, 0x0FF0, "RIF", 0, 0, 6500, false},
    {"ZORA16F216", 0x612, 0xF2A6, 0x0FF0, "RIF", 1, 0, 6500, false},
    {"ZORA16F232", 0x232, 0xF2C6, 0x0FF0, "RIF", 1, 0, 6500, false},
    {"ZORA16F248", 0x842, 0xF2C6, 0x0FF0, "RIF", 1, 0, 6500, false},
    {"ZORA16F4A6", 0x6A4, 0xF4E2, 0x0FF0, "RIF", 2, 0, 6500, false},
    {"ZORA16F4C8", 0x8C4, 0xF4F8, 0x0FF0, "RIF", 2, 0, 6500, true},
    {"ZORA16F5B0", 0x0B5, 0xF5B4, 0x0FF0, "RIF", 1, 0, 0, false},
    {"ZORA16F5B8", 0x8B5, 0xF5D8, 0x0FF0, "RIF", 1, 0, 0, false},
    {"ZORA16P3A6", 0x6A3, 0x53A6, 0x0FF0, "RP", 0, 12500, 6500, false},
    {"ZORA16E3A6", 0x6A3, 0x53E6, 0x0FF0, "RE", 0, 12500, 0, false},
    {"ZORA16P12A", 0xA21, 0x51C2, 0x0FF0, "RP", 0, 12000, 6500, false},
    {"ZORA16P4A2", 0x2A4, 0x54A2, 0x0FF0, "RP", 0, 12500, 6500, true},
    {"ZORA16C2D0", 0x0D2, 0x4C2D, 0xCFF0, "RC", 0, 0, 0, false},
    {"ZORA16C2D4", 0x4D2, 0x4C2F, 0xCFF0, "RC", 0, 0, 0, false},
    {"ZORA16C4E0", 0x0E4, 0x4E4E, 0xEFF0, "C", 0, 0, 0, false},
};

std::string ReadShipped() {
  std::ifstream in(VELDOR_SHIPPED_DEVICE_CFG, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::uint16_t Number(const DeviceDescription& d) { return d.identification[id_layout::kNumberWord]; }
std::uint16_t Mask(const DeviceDescription& d) { return d.identification[id_layout::kMaskWord]; }
std::uint8_t BlockByte(const DeviceDescription& d, std::size_t n) {
  return IdentificationByte(d.identification, id_layout::kBlockFirstByte + n);
}
std::array<std::uint8_t, id_layout::kBlockLength> Block(const DeviceDescription& d) {
  std::array<std::uint8_t, id_layout::kBlockLength> block{};
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = BlockByte(d, i);
  return block;
}

// True when an address lies in one of the description's memory sections.
bool Mapped(const DeviceDescription& d, std::uint32_t address) {
  for (const MemoryArea& a : d.areas) {
    if (address >= a.start && address < a.start + std::uint64_t{a.length} * a.count) return true;
  }
  return false;
}
bool InKind(const DeviceDescription& d, std::uint32_t address, char letter) {
  for (const MemoryArea& a : d.areas) {
    if (kMemoryKindLetters[a.kind_index] == letter && address >= a.start &&
        address < a.start + std::uint64_t{a.length} * a.count) {
      return true;
    }
  }
  return false;
}

class ShippedConfig : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(LoadDeviceConfigText(ReadShipped(), table, &failure))
        << "line " << failure.line << ": " << failure.reason << "\n" << failure.text;
  }
  const DeviceDescription& Device(const std::string& name) const {
    const DeviceDescription* d = table.Find(name);
    EXPECT_NE(d, nullptr) << name;
    return *d;
  }

  DeviceTable table;
  LoadFailure failure;
};

TEST_F(ShippedConfig, HoldsTheIntendedFamily) {
  ASSERT_EQ(table.DeviceCount(), static_cast<int>(kFamily.size()));
  for (std::size_t i = 0; i < kFamily.size(); ++i) {
    const Intended& want = kFamily[i];
    const DeviceDescription& d = *table.DeviceAt(i);
    SCOPED_TRACE(want.name);
    EXPECT_EQ(d.name, want.name) << "file order";
    EXPECT_EQ(DeviceNumber(d.name), want.device_number);
    EXPECT_EQ(Number(d), want.id_number);
    std::string kinds;
    for (const MemoryArea& a : d.areas) kinds += kMemoryKindLetters[a.kind_index];
    EXPECT_EQ(kinds, want.kinds);
    EXPECT_EQ(d.pmode, want.pmode);
    EXPECT_EQ(d.vprog, want.vprog);
    EXPECT_EQ(d.vfuse, want.vfuse);
    EXPECT_EQ(IsReadOutProhibited(Number(d), BlockByte(d, 2)), want.prohibited);
  }
}

// Scrambling the loaded plain words with the section's name gives back the file's own text.
TEST_F(ShippedConfig, DeviceIdValuesAreTheScrambledWords) {
  std::istringstream lines(ReadShipped());
  std::string line;
  std::string name;
  int checked = 0;
  while (std::getline(lines, line)) {
    if (line.rfind("DEVICENAME=", 0) == 0) name = line.substr(11);
    if (line.rfind("DEVICEID=", 0) != 0) continue;
    const DeviceDescription& d = Device(name);
    const IdentificationWords stored = ScrambleDeviceId(d.identification, DeviceNumber(name));
    EXPECT_EQ(FormatDeviceIdValue(stored), line.substr(9)) << name;
    EXPECT_EQ(UnscrambleDeviceId(stored, DeviceNumber(name)), d.identification) << name;
    ++checked;
  }
  EXPECT_EQ(checked, table.DeviceCount()) << "every description has a DEVICEID";
}

TEST_F(ShippedConfig, CoversWhatTheProgrammerMustHandle) {
  std::set<char> kinds;
  std::set<int> pmodes;
  std::set<std::uint16_t> addresses;
  std::uint16_t masks = 0;
  bool vprog = false, no_vprog = false, vfuse = false, no_vfuse = false;
  bool low_0x11 = false, low_0x21 = false, low_nibble_3 = false, rom_only = false, protection = false;
  for (const DeviceDescription& d : table.descriptions()) {
    bool only_rom = !d.areas.empty();
    for (const MemoryArea& a : d.areas) {
      kinds.insert(kMemoryKindLetters[a.kind_index]);
      only_rom = only_rom && kMemoryKindLetters[a.kind_index] == 'C';
    }
    rom_only = rom_only || only_rom;
    pmodes.insert(d.pmode);
    addresses.insert(KnownIdentificationAddress(Number(d)).value_or(0));
    masks |= Mask(d);
    (d.vprog != 0 ? vprog : no_vprog) = true;
    (d.vfuse != 0 ? vfuse : no_vfuse) = true;
    const std::uint16_t n = DeviceNumber(d.name);
    low_0x11 = low_0x11 || (n & 0xFF) == 0x11;
    low_0x21 = low_0x21 || (n & 0xFF) == 0x21;
    low_nibble_3 = low_nibble_3 || (n & 0xF) == 3;
    protection = protection || !d.protected_ranges.empty();
  }
  EXPECT_EQ(kinds, (std::set<char>{'R', 'E', 'F', 'I', 'C', 'P'}));
  EXPECT_EQ(pmodes, (std::set<int>{0, 1, 2}));
  EXPECT_EQ(addresses, (std::set<std::uint16_t>{0x0FF0, 0xCFF0, 0xEFF0}));
  EXPECT_NE(masks & kCompareJtagId, 0);
  EXPECT_NE(masks & kCompareFuses, 0);
  EXPECT_TRUE(vprog && no_vprog && vfuse && no_vfuse);
  EXPECT_TRUE(low_0x11 && low_0x21 && low_nibble_3);
  EXPECT_TRUE(rom_only);
  EXPECT_TRUE(protection);
}

// Facts the rest of the library relies on for every description.
TEST_F(ShippedConfig, EveryDescriptionIsUsable) {
  for (const DeviceDescription& d : table.descriptions()) {
    SCOPED_TRACE(d.name);
    EXPECT_LE(d.vcc_min, d.vcc_min_program);
    EXPECT_LE(d.vcc_min_program, d.vcc_max);
    EXPECT_GT(d.vcc_min, 0);
    EXPECT_EQ(d.default_options[4], 0) << "blowing the fuse is never a default";
    // Protection is applied to the image of the map: a range outside it would be refused.
    for (const ProtectedRange& r : d.protected_ranges) {
      EXPECT_TRUE(Mapped(d, r.start) && Mapped(d, r.start + r.length - 1)) << r.start;
    }
    // The RAM routine of modes 1 and 2 lives at 0x0200 and saves 64 words there; it and one
    // block need 256 bytes.
    if (d.pmode != 0) {
      EXPECT_TRUE(InKind(d, 0x0200, 'R') && InKind(d, 0x02FF, 'R'));
    }
    bool flash = false;
    for (const MemoryArea& a : d.areas) flash = flash || a.kind_index == 2 || a.kind_index == 3;
    // Flash parts report numbers 0xF000 and above: the identification step prepares their
    // flash controller by that.
    EXPECT_EQ(flash, Number(d) >= 0xF000);
    // EPROM and OTP need a programming voltage.
    bool otp = false;
    for (const MemoryArea& a : d.areas) otp = otp || a.kind_index == 1 || a.kind_index == 5;
    EXPECT_EQ(otp, d.vprog != 0);
  }
}

// A chip that a description matches must be able to exist: its block shows the number
// the description expects, in the place the library finds it.
TEST_F(ShippedConfig, IdentificationsAChipCanShow) {
  for (const DeviceDescription& d : table.descriptions()) {
    SCOPED_TRACE(d.name);
    const std::uint16_t number = Number(d);
    EXPECT_EQ(BlockByte(d, 0), number >> 8) << "block byte 0 is the number's high byte";
    EXPECT_EQ(BlockByte(d, 1), number & 0xFF);
    EXPECT_EQ(Mask(d) & 0x0007, 0x0007) << "number and whole revision byte compared";
    EXPECT_TRUE(BlockMatches(d.identification, Block(d)));

    const std::optional<std::uint16_t> address = KnownIdentificationAddress(number);
    ASSERT_TRUE(address);
    int rows = 0;
    for (const std::uint16_t a : kIdentificationAddresses) rows += IsKnownIdentification(a, number);
    EXPECT_EQ(rows, 1) << "known at exactly one address";
    // The search passes the addresses before the chip's own: they must be unmapped there
    // (reading 0x3FFF, number 0xFF3F), and the chip's block is in its ROM unless it is boot ROM.
    for (const std::uint16_t before : kIdentificationAddresses) {
      if (before == *address) break;
      EXPECT_FALSE(Mapped(d, before)) << before;
    }
    if (*address == kIdAddressBootRom) {
      EXPECT_FALSE(Mapped(d, kIdAddressBootRom)) << "boot ROM is no part of the map";
    } else {
      EXPECT_TRUE(InKind(d, *address, 'C') && InKind(d, *address + 15u, 'C'));
    }
  }
  // What a chip shows where it has nothing: unmapped memory and erased flash.
  for (const std::uint16_t a : kIdentificationAddresses) {
    EXPECT_FALSE(IsKnownIdentification(a, 0xFF3F));
    EXPECT_FALSE(IsKnownIdentification(a, 0xFFFF));
    EXPECT_FALSE(IsKnownIdentification(a, 0x0000));
  }
}

// Two descriptions share a number; their blocks tell them apart both ways.
TEST_F(ShippedConfig, SameNumberToldApartByTheBlock) {
  std::map<std::uint16_t, std::vector<const DeviceDescription*>> by_number;
  for (const DeviceDescription& d : table.descriptions()) by_number[Number(d)].push_back(&d);
  int shared = 0;
  for (const auto& [number, devices] : by_number) {
    if (devices.size() < 2) continue;
    ++shared;
    for (const DeviceDescription* a : devices) {
      for (const DeviceDescription* b : devices) {
        if (a == b) continue;
        EXPECT_FALSE(BlockMatches(a->identification, Block(*b))) << a->name << " " << b->name;
      }
    }
  }
  EXPECT_EQ(shared, 1);
  EXPECT_EQ(Number(Device("ZORA16F232")), Number(Device("ZORA16F248")));
}

// Every entry of the fixed tables is a model the file describes.
TEST_F(ShippedConfig, EveryTableEntryIsAModelOfTheFamily) {
  std::set<std::uint16_t> numbers;
  for (const DeviceDescription& d : table.descriptions()) numbers.insert(Number(d));
  const auto tables = KnownIdentificationTable();
  ASSERT_EQ(tables.size(), 3u);
  EXPECT_EQ(tables[0].ranges.size(), 4u);
  EXPECT_EQ(tables[0].numbers.size(), 8u);
  EXPECT_EQ(tables[1].ranges.size(), 0u);
  EXPECT_EQ(tables[1].numbers.size(), 2u);
  EXPECT_EQ(tables[2].ranges.size(), 0u);
  EXPECT_EQ(tables[2].numbers.size(), 1u);
  for (const KnownIdentifications& row : tables) {
    for (const std::uint16_t n : row.numbers) EXPECT_TRUE(numbers.count(n)) << std::hex << n;
    for (const IdNumberRange& r : row.ranges) {
      EXPECT_LE(r.first, r.last);
      EXPECT_TRUE(std::any_of(numbers.begin(), numbers.end(),
                              [&](std::uint16_t n) { return n >= r.first && n <= r.last; }))
          << std::hex << r.first;
    }
  }
  const auto rows = ReadOutProhibitionTable();
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(rows[0].mask, 0xFFFF00u);
  EXPECT_EQ(rows[0].value, 0u);
  int f0 = 0, ef = 0;
  for (std::size_t i = 1; i < rows.size(); ++i) {
    f0 += rows[i].mask == 0xFFFFF0u;
    ef += rows[i].mask == 0xFFFFEFu;
    EXPECT_EQ(rows[i].value & ~rows[i].mask, 0u) << "a value bit the mask drops never matches";
    EXPECT_TRUE(KnownIdentificationAddress(static_cast<std::uint16_t>(rows[i].value >> 8)))
        << "a model row names a known chip";
  }
  EXPECT_EQ(f0, 4);
  EXPECT_EQ(ef, 1);
}

TEST(ProhibitionTable, MasksIgnoreTheirBits) {
  // Unknown chips (number 0) are never read.
  EXPECT_TRUE(IsReadOutProhibited(0, 0x00));
  EXPECT_TRUE(IsReadOutProhibited(0, 0x5A));
  // 0xFFFFF0: the minor revision does not matter.
  EXPECT_TRUE(IsReadOutProhibited(0xF4F8, 0x10));
  EXPECT_TRUE(IsReadOutProhibited(0xF4F8, 0x1F));
  EXPECT_FALSE(IsReadOutProhibited(0xF4F8, 0x20));
  // 0xFFFFEF: bit 4 does not matter, the rest does.
  EXPECT_TRUE(IsReadOutProhibited(0x54A2, 0x02));
  EXPECT_TRUE(IsReadOutProhibited(0x54A2, 0x12));
  EXPECT_FALSE(IsReadOutProhibited(0x54A2, 0x03));
  EXPECT_FALSE(IsReadOutProhibited(0x54A2, 0x22));
  EXPECT_EQ(ProhibitionKey(0x54A2, 0x12), 0x54A212u);
}

TEST(ComparisonTable, RowsSelectBlockBytesUnderTheirMasks) {
  IdentificationWords words{};
  words[id_layout::kMaskWord] = 0x0002 | 0x0020;  // revision high nibble, bytes 4 and 5
  SetIdentificationByte(words, id_layout::kBlockFirstByte + 2, 0x31);
  SetIdentificationByte(words, id_layout::kBlockFirstByte + 4, 0x5B);
  SetIdentificationByte(words, id_layout::kBlockFirstByte + 5, 0x01);
  std::array<std::uint8_t, id_layout::kBlockLength> block{};
  block[2] = 0x3F;  // the low nibble is not compared
  block[4] = 0x5B;
  block[5] = 0x01;
  block[9] = 0x77;  // nor is byte 9
  EXPECT_TRUE(BlockMatches(words, block));
  block[2] = 0x21;
  EXPECT_FALSE(BlockMatches(words, block));
  block[2] = 0x31;
  block[5] = 0x02;
  EXPECT_FALSE(BlockMatches(words, block));
  ASSERT_EQ(IdentificationComparisonTable().size(), 13u);
  for (std::size_t n = 0; n < 13; ++n) {
    EXPECT_EQ(IdentificationComparisonTable()[n].mask_bit, 1u << n);
  }
}

}  // namespace
}  // namespace veldor::data
