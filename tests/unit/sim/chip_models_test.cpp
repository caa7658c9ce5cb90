// The chip models: one for every device type of the shipped DEVICE.CFG, each consistent in
// itself, and the mismatching chips.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>

#include "zora/sim/chip_model.h"

namespace zora::sim::test {
namespace {

// The DEVICENAME values of the file, by a plain scan of its lines (comment lines skipped).
std::vector<std::string> DeviceNames(const std::string& path) {
  std::ifstream in(path);
  // ASSERT cannot be used in a function that returns a value. A file that does not open gives an
  // empty list, which the calling test then refuses.
  EXPECT_TRUE(in) << path;
  std::vector<std::string> names;
  std::string line;
  while (std::getline(in, line)) {
    // getline removes only the line feed, so a file with CR LF line ends leaves the carriage
    // return on the value, and no model name would match.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto first = line.find_first_not_of(' ');
    // Lines that are empty or hold only spaces are skipped here, as are comments, even indented
    // ones.
    if (first == std::string::npos || line[first] == ';') continue;
    const auto eq = line.find('=', first);
    if (eq == std::string::npos) continue;
    std::string key = line.substr(first, eq - first);
    while (!key.empty() && key.back() == ' ') key.pop_back();
    // Keys match in any case, while values keep theirs because model names are exact. The cast is
    // needed since toupper is undefined for negative char values.
    for (auto& ch : key) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    if (key != "DEVICENAME") continue;
    std::string value = line.substr(eq + 1);
    // For a value of spaces only, find_first_not_of gives npos and erase clears the whole string.
    // " ZORA16F216 " becomes "ZORA16F216" after both trims.
    value.erase(0, value.find_first_not_of(' '));
    while (!value.empty() && value.back() == ' ') value.pop_back();
    names.push_back(value);
  }
  return names;
}

TEST(SimChipModelsTest, EveryDeviceTypeOfTheConfigurationHasAChipModel) {
  const auto names = DeviceNames(ZORA_DEVICE_CFG);
  // Without this check an empty list would let the loop below pass with nothing compared.
  ASSERT_FALSE(names.empty());
  for (const auto& name : names) {
    const auto* model = FindChipModel(name);
    ASSERT_NE(model, nullptr) << "no chip model for " << name;
    EXPECT_FALSE(model->summary.empty());
  }
}

TEST(SimChipModelsTest, ModelsAreConsistent) {
  std::set<std::string> names;
  std::set<int> versions;
  for (const auto& m : ChipModels()) {
    SCOPED_TRACE(m.name);
    EXPECT_TRUE(names.insert(m.name).second) << "two models of one name";
    EXPECT_TRUE(m.id_address == 0x0FF0 || m.id_address == 0xCFF0 || m.id_address == 0xEFF0);
    // The number is stored high byte first, unlike the chip's words: block bytes F2 A6 give
    // 0xF2A6.
    EXPECT_EQ(m.IdNumber(), m.id_block[0] << 8 | m.id_block[1]);
    EXPECT_LE(m.vcc_min_mv, m.vcc_max_mv);
    // A fuse voltage of 0 stands for no fuse, so the flag and the voltage must agree both ways.
    EXPECT_EQ(m.has_fuse, m.vfuse_mv != 0);
    // EPROM and OTP parts name the pin their programming voltage goes onto.
    bool programmable = false;
    for (const auto& a : m.memory) {
      programmable |= a.kind == MemoryKind::kEprom || a.kind == MemoryKind::kOtp;
    }
    if (programmable) {
      EXPECT_NE(m.programming_pin, ProgrammingPin::kNone);
      EXPECT_GT(m.vprog_mv, 0u);
    }
    // Areas lie inside the address space, clear of the peripherals and of each other.
    for (std::size_t i = 0; i < m.memory.size(); ++i) {
      const auto& a = m.memory[i];
      EXPECT_GE(a.start, 0x0200);
      // End is the address after the last byte, so an area reaching 0xFFFF ends at 0x10000, which
      // does not fit in 16 bits.
      EXPECT_LE(a.End(), 0x10000u);
      EXPECT_GT(a.Size(), 0u);
      // Starting at i + 1 takes each pair once and never compares an area with itself. Areas may
      // touch: one ending at 0x0400 and one starting there do not overlap.
      for (std::size_t j = i + 1; j < m.memory.size(); ++j) {
        const auto& b = m.memory[j];
        EXPECT_TRUE(a.End() <= b.start || b.End() <= a.start) << i << " and " << j;
      }
    }
    // Only names starting with ZORA16 count here, which keeps mismatching chips such as "jtag-v3"
    // out of the set of versions compared after the loop.
    if (m.name.starts_with("ZORA16")) versions.insert(m.jtag_version);
    EXPECT_GT(m.dco_hz, 0u);
    // The stuck bit is optional; where there is one, its number must fit a 16-bit word.
    if (m.flash.stuck_bit) {
      EXPECT_LT(m.flash.stuck_bit->bit, 16);
    }
  }
  EXPECT_EQ(versions, (std::set<int>{0, 1, 2}));
  EXPECT_NE(FindChipModel(kDefaultChipName), nullptr);
  // The no-chip name must find nothing, so that it cannot be taken for a real model.
  EXPECT_EQ(FindChipModel(kNoChipName), nullptr);
  EXPECT_EQ(FindChipModel("zora16f216"), nullptr);  // names are exact
}

TEST(SimChipModelsTest, MismatchingChipsDifferFromTheirTypeInOneThing) {
  struct Case {
    const char* name;
    const char* base;
  };
  for (const auto& c : {Case{"unknown-number", "ZORA16F216"}, Case{"other-revision", "ZORA16F114"},
                        Case{"wrong-jtag-id", "ZORA16C2D4"}, Case{"wrong-fuses", "ZORA16F4A6"},
                        Case{"jtag-v3", "ZORA16F5B0"}, Case{"no-reset-vector", "ZORA16F216"},
                        Case{"blown-fuse", "ZORA16F216"}, Case{"narrow-vcc", "ZORA16F216"}}) {
    SCOPED_TRACE(c.name);
    const auto* m = FindChipModel(c.name);
    const auto* base = FindChipModel(c.base);
    ASSERT_NE(m, nullptr);
    ASSERT_NE(base, nullptr);
    // Each comparison gives 0 or 1, so the sum is the number of fields that differ. A field that
    // is not in the sum, such as the upper supply limit, could differ unnoticed; a new kind of
    // mismatch needs its own term here.
    const int differences =
        (m->id_block != base->id_block) + (m->jtag_id != base->jtag_id) +
        (m->fuse_value != base->fuse_value) + (m->jtag_version != base->jtag_version) +
        (m->reset_fetch_address != base->reset_fetch_address) +
        (m->fuse_blown != base->fuse_blown) + (m->vcc_min_mv != base->vcc_min_mv);
    EXPECT_EQ(differences, 1);
    EXPECT_EQ(m->memory.size(), base->memory.size());
  }
  EXPECT_NE(FindChipModel("unknown-number")->IdNumber(), FindChipModel("ZORA16F216")->IdNumber());
  // The number is the first two bytes of the block, so these stay equal and the one difference
  // counted above lies elsewhere.
  EXPECT_EQ(FindChipModel("other-revision")->IdNumber(), FindChipModel("ZORA16F114")->IdNumber());
}

TEST(SimChipModelsTest, ChipsThatFailToProgramDifferFromTheirTypeInOneThing) {
  struct Case {
    const char* name;
    const char* base;
  };
  for (const auto& c : {Case{"stuck-bit", "ZORA16F216"}, Case{"stuck-bit-jtag", "ZORA16F114"},
                        Case{"fast-dco", "ZORA16F216"}, Case{"slow-erase", "ZORA16F216"}}) {
    SCOPED_TRACE(c.name);
    const auto* m = FindChipModel(c.name);
    const auto* base = FindChipModel(c.base);
    ASSERT_NE(m, nullptr);
    ASSERT_NE(base, nullptr);
    // They identify as their type, so that the host programs them as one.
    EXPECT_EQ(m->id_block, base->id_block);
    EXPECT_EQ(m->jtag_id, base->jtag_id);
    EXPECT_EQ(m->fuse_value, base->fuse_value);
    // The three cycle counts are joined into one term, so a chip that needs longer for both kinds
    // of erase still counts as one difference. For the stuck bit only its presence is compared.
    const int differences = (m->flash.stuck_bit.has_value() != base->flash.stuck_bit.has_value()) +
                            (m->dco_hz != base->dco_hz) +
                            (m->flash.mass_erase_cycles != base->flash.mass_erase_cycles ||
                             m->flash.segment_erase_cycles != base->flash.segment_erase_cycles ||
                             m->flash.program_cycles != base->flash.program_cycles);
    EXPECT_EQ(differences, 1);
  }
  // The erase that is cut short needs more than the programmer gives: 266662 and 13333 cycles.
  EXPECT_GT(FindChipModel("slow-erase")->flash.mass_erase_cycles, 266'662u);
  EXPECT_GT(FindChipModel("slow-erase")->flash.segment_erase_cycles, 13'333u);
}

TEST(SimChipModelsTest, SupplyRangeHasAMarginOfOneConverterStep) {
  // This type runs from 1800 to 3600 mV. The margin widens the range at both ends and its edge is
  // included: 1800 less the margin passes, and one millivolt below that fails.
  const auto& m = *FindChipModel("ZORA16F216");
  EXPECT_TRUE(SupplyInRange(m, 1800 - kSupplyMarginMv));
  EXPECT_FALSE(SupplyInRange(m, 1800 - kSupplyMarginMv - 1));
  EXPECT_TRUE(SupplyInRange(m, 3600 + kSupplyMarginMv));
  EXPECT_FALSE(SupplyInRange(m, 3600 + kSupplyMarginMv + 1));
  // 0 mV, the supply switched off, must stay out of range in spite of the margin.
  EXPECT_FALSE(SupplyInRange(m, 0));
}

}  // namespace
}  // namespace zora::sim::test
