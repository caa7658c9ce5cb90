// A description's memory image: its sections in address order, its protected ranges, and files
// at the limits of the format (areas of any number of empty sections, the whole address space in
// one-word sections) giving exactly the sections that hold addresses.
#include "veldor/data/device_image.h"

#include <gtest/gtest.h>

#include <string>

#include "veldor/data/device_config.h"

namespace veldor::data {
namespace {

const std::string kHead = "[A]\nDEVICENAME=A\n";

DeviceDescription Described(const std::string& lines) {
  DeviceTable table;
  LoadFailure failure;
  EXPECT_TRUE(LoadDeviceConfigText(kHead + lines, table, &failure)) << failure.reason;
  return table.DeviceCount() == 1 ? *table.DeviceAt(0) : DeviceDescription{};
}

std::string MemDef(int n, const std::string& value) { return "MEMDEF" + std::to_string(n) + "=" + value + "\n"; }

TEST(DeviceImage, SectionsOfEveryAreaInAddressOrderWithTheRangesProtected) {
  MemoryImage image;
  ASSERT_TRUE(AddDeviceMemory(Described(MemDef(1, "F,0xC000,0x200,32") + MemDef(2, "R,0x0200,0x200,1") +
                                        MemDef(3, "I,0x1000,0x80,2") + "MEMPROTECT=0x1080,0x80\n"),
                              image));
  ASSERT_EQ(image.sections().size(), 35u);
  EXPECT_EQ(image.sections()[0].kind, kind::kRam);
  EXPECT_EQ(image.sections()[2].start, 0x1080);
  EXPECT_EQ(image.sections()[34].start, 0xFE00);
  EXPECT_EQ(image.sections()[34].cells.size(), 0x100u);
  EXPECT_NE(image.CellAt(0x1080)->flags & cell::kDeviceProtected, 0);
  EXPECT_NE(image.CellAt(0x10FE)->flags & cell::kDeviceProtected, 0);
  EXPECT_EQ(image.CellAt(0x107E)->flags & cell::kDeviceProtected, 0);
}

// Sections without addresses cost nothing, however many a file names.
TEST(DeviceImage, AreasOfEmptySectionsAddNothing) {
  const std::string shipped = MemDef(1, "R,0x0200,0x200,1") + MemDef(2, "F,0xC000,0x200,32");
  std::string hostile = shipped;
  // As many areas of 65535 empty sections as the section's 32000-byte buffer holds.
  for (int n = 3; hostile.size() + kHead.size() < 31000; ++n) hostile += MemDef(n, "R,0x0400,0,0xFFFF");
  const DeviceDescription d = Described(hostile);
  ASSERT_GT(d.areas.size(), 1000u);
  MemoryImage image;
  ASSERT_TRUE(AddDeviceMemory(d, image));
  EXPECT_EQ(image.sections().size(), 33u);
  EXPECT_EQ(image.sections()[1].start, 0xC000);
  // An empty main flash section would never be marked: with none, erasing every segment is one
  // mass erase.
  image.ClearImage();
  image.SetAutoErase(false);
  image.MarkKinds(kind::kFlash);
  const auto erase = image.BuildEraseList();
  ASSERT_TRUE(erase);
  EXPECT_EQ(erase->front().start, kWholeMainMemory.start);
}

TEST(DeviceImage, TheWholeSpaceInOneWordSections) {
  const DeviceDescription d = Described(MemDef(1, "R,0,2,0x8000") + "MEMPROTECT=0xFFFE,2\nMEMPROTECT2=0,4\n");
  MemoryImage image;
  ASSERT_TRUE(AddDeviceMemory(d, image));
  ASSERT_EQ(image.sections().size(), 0x8000u);
  for (std::size_t i = 0; i < image.sections().size(); ++i) {
    ASSERT_EQ(image.sections()[i].start, 2 * i);
  }
  EXPECT_TRUE(image.RangeInKinds(kind::kRam, 0, 0xFFFF));
  EXPECT_NE(image.CellAt(0xFFFE)->flags & cell::kDeviceProtected, 0);
  EXPECT_NE(image.CellAt(0x0002)->flags & cell::kDeviceProtected, 0);
  EXPECT_EQ(image.CellAt(0x0004)->flags & cell::kDeviceProtected, 0);
}

// Odd lengths hold no whole word, and a section past 0xFFFF none the image could address: such
// sections are left out, the others kept.
TEST(DeviceImage, SectionsThatAreNoWholeWordsAreLeftOut) {
  for (const char* area : {"R,0,1,0xFFFF", "F,0xFF00,0x200,1"}) {
    MemoryImage image;
    ASSERT_TRUE(AddDeviceMemory(Described(MemDef(1, area)), image));
    EXPECT_TRUE(image.sections().empty()) << area;
  }
  MemoryImage mixed;
  ASSERT_TRUE(AddDeviceMemory(Described(MemDef(1, "R,0x200,0x201,1") + MemDef(2, "F,0xF000,0x200,2")), mixed));
  EXPECT_EQ(mixed.sections().size(), 2u);
}

}  // namespace
}  // namespace veldor::data
