// What the program and erase tests share: a session with an in-process zora-sim and a connected
// target, the device descriptions as DEVICE.CFG gives them, images as plain byte maps written as
// QX-Text or Intel-Hex by the small writers below (not by the library's), the chip's memory as
// the simulator sees it, and a window that records the progress notifications.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "device_selection.h"
#include "temp_dir.h"
#include "veldor.h"
#include "veldor/platform/messages.h"
#include "zora/sim/chip_model.h"
#include "zora/sim/simulator.h"

namespace programming_test {

namespace fs = std::filesystem;

// Address to byte; an image holds exactly the bytes it has.
using ByteMap = std::map<std::uint32_t, std::uint8_t>;

// ---- device descriptions, as the library reports them ----

enum AreaKind { kRam = 0, kEprom = 1, kMain = 2, kInfo = 3, kRom = 4, kOtp = 5 };

struct Area {
  int kind = 0;
  std::uint32_t start = 0;
  std::uint32_t section = 0;  // bytes per section (for flash: per segment)
  std::uint32_t count = 0;
  std::uint32_t size() const { return section * count; }
  std::uint32_t end() const { return start + size(); }
  bool flash() const { return kind == kMain || kind == kInfo; }
};

struct Range {
  std::uint32_t start = 0;
  std::uint32_t length = 0;
  bool Holds(std::uint32_t a) const { return a >= start && a < start + length; }
};

struct Device {
  std::string name;
  std::vector<Area> areas;
  std::vector<Range> protected_ranges;
  int vcc = 3000;
  int vcc_min = 0;
  int vcc_min_program = 0;
  int pmode = 0;

  std::vector<Area> Of(int kind) const {
    std::vector<Area> out;
    for (const Area& a : areas) {
      if (a.kind == kind) out.push_back(a);
    }
    return out;
  }
  bool Has(int kind) const { return !Of(kind).empty(); }
  const Area* AreaAt(std::uint32_t address) const {
    for (const Area& a : areas) {
      if (address >= a.start && address < a.end()) return &a;
    }
    return nullptr;
  }
  bool Protected(std::uint32_t address) const {
    return std::any_of(protected_ranges.begin(), protected_ranges.end(),
                       [&](const Range& r) { return r.Holds(address); });
  }
  // The flash segment holding the address: its start.
  std::optional<std::uint32_t> SegmentOf(std::uint32_t address) const {
    const Area* a = AreaAt(address);
    if (a == nullptr || !a->flash()) return std::nullopt;
    return a->start + (address - a->start) / a->section * a->section;
  }
  bool Routine() const { return pmode == 1 || pmode == 2; }
};

inline Device Describe(const std::string& name) {
  Device d;
  d.name = name;
  if (!veldor::testing::SelectDevice(name)) return d;
  const int areas = GetDeviceCfgInfo(VELDOR_CFG_AREA_COUNT, 0, nullptr);
  for (int a = 0; a < areas; ++a) {
    std::array<std::int32_t, 4> v{};
    GetDeviceCfgInfo(VELDOR_CFG_AREA, a, v.data());
    d.areas.push_back({v[0], static_cast<std::uint32_t>(v[1]), static_cast<std::uint32_t>(v[2]),
                       static_cast<std::uint32_t>(v[3])});
  }
  const int ranges = GetDeviceCfgInfo(VELDOR_CFG_RANGE_COUNT, 0, nullptr);
  for (int r = 0; r < ranges; ++r) {
    std::array<std::int32_t, 2> v{};
    GetDeviceCfgInfo(VELDOR_CFG_RANGE, r, v.data());
    d.protected_ranges.push_back({static_cast<std::uint32_t>(v[0]), static_cast<std::uint32_t>(v[1])});
  }
  const auto vcc = veldor::testing::SelectedVccRange();
  d.vcc_min = vcc[0];
  d.vcc_min_program = vcc[2];
  d.vcc = veldor::testing::ProgrammingVcc(vcc);
  d.pmode = GetDeviceCfgInfo(VELDOR_CFG_PMODE, 0, nullptr);
  return d;
}

// Every device type of DEVICE.CFG with memory that ProgramFile writes.
inline std::vector<std::string> ProgrammableDevices() {
  std::vector<std::string> names;
  const int count = GetDeviceCfgInfo(VELDOR_CFG_LOAD, 0, nullptr);
  for (int i = 0; i < count; ++i) {
    char name[256] = {};
    if (GetDeviceCfgInfo(VELDOR_CFG_SELECT, i, nullptr) != 0 ||
        GetDeviceCfgInfo(VELDOR_CFG_NAME, 0, name) != 0) {
      continue;
    }
    const Device d = Describe(name);
    if (d.Has(kMain) || d.Has(kEprom) || d.Has(kOtp)) names.emplace_back(name);
  }
  return names;
}

// ---- image files, written independently of the library ----

inline std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> Runs(const ByteMap& bytes) {
  std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> runs;
  for (const auto& [address, value] : bytes) {
    if (runs.empty() || runs.back().first + runs.back().second.size() != address) {
      runs.push_back({address, {}});
    }
    runs.back().second.push_back(value);
  }
  return runs;
}

inline std::string Hex2(unsigned v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02X", v & 0xFF);
  return buf;
}

inline std::string Hex4(unsigned v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04X", v & 0xFFFF);
  return buf;
}

// QX-Text: an address line per run, 16 bytes a line, "q" at the end.
inline std::string QxText(const ByteMap& bytes) {
  std::string text;
  for (const auto& [start, data] : Runs(bytes)) {
    text += "@" + Hex4(start) + "\r\n";
    for (std::size_t i = 0; i < data.size(); i += 16) {
      for (std::size_t j = i; j < std::min(data.size(), i + 16); ++j) {
        text += Hex2(data[j]);
        text += j + 1 < std::min(data.size(), i + 16) ? " " : "";
      }
      text += "\r\n";
    }
  }
  return text + "q\r\n";
}

// Intel-Hex: data records of up to 16 bytes, then the end record.
inline std::string IntelHex(const ByteMap& bytes) {
  std::string text;
  for (const auto& [start, data] : Runs(bytes)) {
    for (std::size_t i = 0; i < data.size(); i += 16) {
      const std::size_t n = std::min<std::size_t>(16, data.size() - i);
      const std::uint32_t address = start + static_cast<std::uint32_t>(i);
      unsigned sum = static_cast<unsigned>(n) + (address >> 8) + (address & 0xFF);
      text += ":" + Hex2(static_cast<unsigned>(n)) + Hex4(address) + "00";
      for (std::size_t j = 0; j < n; ++j) {
        text += Hex2(data[i + j]);
        sum += data[i + j];
      }
      text += Hex2((0x100 - (sum & 0xFF)) & 0xFF) + "\r\n";
    }
  }
  return text + ":00000001FF\r\n";
}

enum class Format { kQxText = VELDOR_FILE_QXTEXT, kIntelHex = VELDOR_FILE_INTELHEX };

inline const char* FormatName(Format f) { return f == Format::kQxText ? "QxText" : "IntelHex"; }

using veldor::testing::TempDir;

inline std::string WriteImage(const TempDir& dir, const std::string& name, const ByteMap& bytes, Format format) {
  return dir.Write(name, format == Format::kQxText ? QxText(bytes) : IntelHex(bytes));
}

// ---- progress notifications ----

class Notifications {
 public:
  Notifications() {
    message_ = VeldorRegisterWindowMessage("VELDORNOTIFY");
    window_ = VeldorCreateWindow(&Notifications::Proc, this);
    SetNotificationWnd(window_, message_);
  }
  ~Notifications() {
    SetNotificationWnd(nullptr, 0);
    VeldorDestroyWindow(window_);
  }
  Notifications(const Notifications&) = delete;
  Notifications& operator=(const Notifications&) = delete;

  void Clear() { seen_.clear(); }
  const std::vector<std::pair<int, int>>& seen() const { return seen_; }
  // The code the front end keeps as its last: the last one that is not 0.
  int LastCode() const {
    for (auto it = seen_.rbegin(); it != seen_.rend(); ++it) {
      if (it->first != 0) return it->first;
    }
    return 0;
  }
  bool Saw(int code) const {
    return std::any_of(seen_.begin(), seen_.end(), [&](const auto& n) { return n.first == code; });
  }

 private:
  static intptr_t Proc(VeldorWindowHandle, unsigned int message, uintptr_t wparam, intptr_t lparam,
                       void* user) {
    auto* self = static_cast<Notifications*>(user);
    if (message == self->message_) {
      self->seen_.emplace_back(static_cast<int>(wparam), static_cast<int>(lparam));
    }
    return 0;
  }

  unsigned int message_ = 0;
  VeldorWindowHandle window_ = nullptr;
  std::vector<std::pair<int, int>> seen_;
};

// ---- a session: simulator, adapter link, connected target ----

class Session {
 public:
  // With expect_link off a link that cannot be set up (faults on the line) is no test failure.
  explicit Session(const std::string& chip, zora::sim::Options options = {},
                   bool expect_link = true, int baud = 115200) {
    options.chip = chip;
    std::string error;
    sim_ = zora::sim::Simulator::Start(options, &error);
    EXPECT_NE(sim_, nullptr) << error;
    if (sim_) linked_ = InitCom(sim_->PortPath().c_str(), baud) == VELDOR_OK;
    if (expect_link) {
      EXPECT_TRUE(linked_);
    }
  }
  ~Session() {
    ReleaseCom();
    if (sim_) sim_->Stop();
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  explicit operator bool() const { return sim_ != nullptr && linked_; }
  zora::sim::Simulator& sim() { return *sim_; }

  int Connect(const Device& device, int vcc = 0) {
    if (SetDeviceType(device.name.c_str()) != VELDOR_OK) return -100;
    if (SetVcc(vcc != 0 ? vcc : device.vcc) != VELDOR_OK) return -101;
    return InitTarget(device.name.c_str());
  }

  // The chip's memory as the simulator holds it, for every address of the map.
  ByteMap Memory(const Device& device) {
    ByteMap m;
    for (const Area& a : device.areas) {
      const auto bytes = sim_->ChipBytes(static_cast<std::uint16_t>(a.start), a.size());
      for (std::size_t i = 0; i < bytes.size(); ++i) m[a.start + static_cast<std::uint32_t>(i)] = bytes[i];
    }
    return m;
  }
  bool Load(const ByteMap& bytes) {
    for (const auto& [start, data] : Runs(bytes)) {
      std::string error;
      if (!sim_->LoadChipMemory(static_cast<std::uint16_t>(start), data, &error)) {
        ADD_FAILURE() << "loading the chip at 0x" << Hex4(start) << ": " << error;
        return false;
      }
    }
    return true;
  }

 private:
  std::unique_ptr<zora::sim::Simulator> sim_;
  bool linked_ = false;
};

// The erases the chip has been through, as the simulator counts them.
struct EraseCounts {
  std::uint64_t segment_erases = 0;
  std::uint64_t mass_erases = 0;  // of the main or the information memory
};
inline EraseCounts Counts(zora::sim::Simulator& sim) {
  const auto counters = sim.Programming();
  if (!counters) return {};
  return {counters->flash.segment_erases,
          counters->flash.mass_erases_main + counters->flash.mass_erases_info};
}

// The stuck flash bit of a chip model, if it has one.
inline std::optional<zora::sim::StuckBit> StuckBitOf(const std::string& chip) {
  const zora::sim::ChipModel* model = zora::sim::FindChipModel(chip);
  if (model == nullptr) return std::nullopt;
  return model->flash.stuck_bit;
}

// ---- contents ----

// Random bytes over the areas of the given kinds.
inline ByteMap RandomContents(const Device& device, std::initializer_list<int> kinds,
                              std::mt19937& random) {
  ByteMap m;
  std::uniform_int_distribution<int> byte(0, 255);
  for (const Area& a : device.areas) {
    if (std::find(kinds.begin(), kinds.end(), a.kind) == kinds.end()) continue;
    for (std::uint32_t address = a.start; address < a.end(); ++address) {
      m[address] = static_cast<std::uint8_t>(byte(random));
    }
  }
  return m;
}

inline ByteMap Fill(std::uint32_t start, std::uint32_t length, std::uint8_t value) {
  ByteMap m;
  for (std::uint32_t a = start; a < start + length; ++a) m[a] = value;
  return m;
}

inline void Overlay(ByteMap& base, const ByteMap& top) {
  for (const auto& [a, v] : top) base[a] = v;
}

// Compares two memories over the addresses of `expected`; reports the first differences and
// the runs of addresses that differ.
inline ::testing::AssertionResult SameBytes(const ByteMap& actual, const ByteMap& expected) {
  int differences = 0;
  std::string report;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> runs;
  for (const auto& [address, value] : expected) {
    const auto it = actual.find(address);
    if (it != actual.end() && it->second == value) continue;
    if (++differences <= 8) {
      report += " 0x" + Hex4(address) + ": chip " +
                (it == actual.end() ? std::string("--") : Hex2(it->second)) + " expected " +
                Hex2(value) + ";";
    }
    if (!runs.empty() && runs.back().second + 1 == address) {
      runs.back().second = address;
    } else {
      runs.emplace_back(address, address);
    }
  }
  if (differences == 0) return ::testing::AssertionSuccess();
  report += " in";
  for (std::size_t i = 0; i < runs.size() && i < 16; ++i) {
    report += " 0x" + Hex4(runs[i].first) + "-0x" + Hex4(runs[i].second);
  }
  return ::testing::AssertionFailure() << differences << " bytes differ:" << report;
}

}  // namespace programming_test
