// The device number of a name and the scrambled DEVICEID value.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "veldor/data/device_config.h"
#include "veldor/data/device_id.h"
#include "veldor/data/device_number.h"

namespace veldor::data {
namespace {

TEST(DeviceNumber, CharactersTenNineEightAsHex) {
  struct Case {
    std::string name;
    std::uint16_t number;
  };
  const std::vector<Case> cases = {
      {"ZORA16F114", 0x411},
      {"ZORA16F124", 0x421},
      {"ZORA16P3A6", 0x6A3},
      {"ZORA16p3a6", 0x6A3},       // lower-case digits are digits
      {"ABCDEFG123", 0x321},
      {"ABCDEFGfed", 0xDEF},
      {"ZORA16F114-SOIC20", 0x411},  // what follows the 10th character does not count
      {"ZORA16F11", 0},            // 9 characters
      {"", 0},
      {"ZORA16F1G4", 0},           // G is not a hexadecimal digit
      {"ZORA16F 14", 0},
      {"ZORA16F11 ", 0},
      {"ZORA16x114", 0x411},       // character 7 does not count
      {"ZORA16F000", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(DeviceNumber(c.name), c.number) << c.name;
}

TEST(DeviceIdValue, ParseAndFormat) {
  const std::string value = "0x0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF";
  const std::optional<IdentificationWords> words = ParseDeviceIdValue(value);
  ASSERT_TRUE(words);
  EXPECT_EQ((*words)[0], 0x0123);
  EXPECT_EQ((*words)[1], 0x4567);
  EXPECT_EQ((*words)[11], 0xCDEF);
  EXPECT_EQ(FormatDeviceIdValue(*words), value);
  EXPECT_EQ(ParseDeviceIdValue("0X0123456789abcdef0123456789ABCDEF0123456789ABCDEF"), words);

  for (const std::string& bad : std::vector<std::string>{"", "0x", "0x0123", value.substr(0, 49), value + "0", " " + value,
                                value + " ", "1x" + value.substr(2), value.substr(2) + "00"}) {
    EXPECT_FALSE(ParseDeviceIdValue(bad)) << bad;
  }
}

// The file's steps, in the order that the loader undoes them: bytes 21 and 22 swapped, the
// bytes of words 2 to 11 swapped, then every word but the mask combined with key ^ S.
TEST(DeviceIdScrambling, KnownValue) {
  const std::uint16_t key = DeviceNumber("ZORA16F114");
  const auto x = static_cast<std::uint16_t>(key ^ kDeviceIdScrambleConstant);
  IdentificationWords plain{};
  plain[0] = 0x1234;
  plain[1] = 0x0007;
  plain[2] = 0xABCD;                   // bytes 4 = 0xCD, 5 = 0xAB
  plain[10] = 0x1189;                  // byte 20 = 0x89 (JTAG), byte 21 = 0x11
  plain[11] = 0x0022;                  // byte 22 = 0x22
  IdentificationWords stored{};
  stored[0] = static_cast<std::uint16_t>(0x1234 ^ x);
  stored[1] = 0x0007;                  // the mask is stored plain
  stored[2] = static_cast<std::uint16_t>(0xCDAB ^ x);
  for (std::size_t i = 3; i <= 9; ++i) stored[i] = x;
  stored[10] = static_cast<std::uint16_t>(0x8922 ^ x);  // bytes 20, 21 = 0x89, 0x22, swapped
  stored[11] = static_cast<std::uint16_t>(0x1100 ^ x);  // bytes 22, 23 = 0x11, 0x00, swapped
  EXPECT_EQ(ScrambleDeviceId(plain, key), stored);
  EXPECT_EQ(UnscrambleDeviceId(stored, key), plain);
}

TEST(DeviceIdScrambling, RoundTripAndKeyDependence) {
  std::mt19937 random(20240611);
  std::uniform_int_distribution<unsigned> word(0, 0xFFFF);
  for (int round = 0; round < 500; ++round) {
    IdentificationWords plain{};
    for (std::uint16_t& w : plain) w = static_cast<std::uint16_t>(word(random));
    const auto key = static_cast<std::uint16_t>(word(random) & 0xFFF);
    const IdentificationWords stored = ScrambleDeviceId(plain, key);
    ASSERT_EQ(UnscrambleDeviceId(stored, key), plain);
    ASSERT_EQ(stored[1], plain[1]);
    const auto other = static_cast<std::uint16_t>(key ^ 0x001);
    IdentificationWords copied = UnscrambleDeviceId(stored, other);
    ASSERT_NE(copied[0], plain[0]) << "a description copied under another name changes";
  }
}

TEST(DeviceIdScrambling, TheLoaderUnscramblesWithTheSectionsName) {
  IdentificationWords plain{};
  plain[0] = 0xF164;
  plain[1] = 0x0007;
  SetIdentificationByte(plain, 4, 0xF1);
  SetIdentificationByte(plain, 5, 0x64);
  SetIdentificationByte(plain, 6, 0x21);
  SetIdentificationByte(plain, 21, 0x34);
  SetIdentificationByte(plain, 22, 0x12);
  const std::string value = FormatDeviceIdValue(ScrambleDeviceId(plain, DeviceNumber("ZORA16F114")));
  // DEVICEID before DEVICENAME: the name is known only after the last line.
  DeviceTable table;
  ASSERT_TRUE(LoadDeviceConfigText("[x]\nDEVICEID=" + value + "\nDEVICENAME=ZORA16F114\n"
                                   "[y]\nDEVICENAME=ZORA16F115\nDEVICEID=" + value + "\n"
                                   "[z]\nDEVICENAME=ZORA16F116\n",
                                   table));
  EXPECT_EQ(table.DeviceAt(0)->identification, plain);
  EXPECT_NE(table.DeviceAt(1)->identification, plain);
  EXPECT_EQ(table.DeviceAt(2)->identification, IdentificationWords{}) << "no DEVICEID: all zero";
  EXPECT_EQ(IdentificationByte(table.DeviceAt(0)->identification, 21), 0x34);
  EXPECT_EQ(IdentificationByte(table.DeviceAt(0)->identification, 22), 0x12);
}

TEST(IdentificationBytes, LittleEndianWords) {
  IdentificationWords words{};
  words[2] = 0x64F1;
  EXPECT_EQ(IdentificationByte(words, 4), 0xF1);
  EXPECT_EQ(IdentificationByte(words, 5), 0x64);
  SetIdentificationByte(words, 5, 0xAB);
  SetIdentificationByte(words, 23, 0x77);
  EXPECT_EQ(words[2], 0xABF1);
  EXPECT_EQ(words[11], 0x7700);
}

}  // namespace
}  // namespace veldor::data
