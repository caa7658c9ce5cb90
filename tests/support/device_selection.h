// Choosing a device type of the loaded DEVICE.CFG by its name through the library's exports, as
// the tests and benchmarks that drive the library do, and the supply they give the chip.
// Header-only: whoever includes it links the library.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include "veldor.h"

namespace veldor::testing {

// Loads DEVICE.CFG and selects the description of that name; false when there is none.
inline bool SelectDevice(const std::string& name) {
  const int count = GetDeviceCfgInfo(VELDOR_CFG_LOAD, 0, nullptr);
  for (int i = 0; i < count; ++i) {
    char found[256] = {};
    GetDeviceCfgInfo(VELDOR_CFG_SELECT, i, nullptr);
    GetDeviceCfgInfo(VELDOR_CFG_NAME, 0, found);
    if (name == found) return true;
  }
  return false;
}

// The selected description's supply: the lowest, the highest and the lowest for programming,
// in millivolts.
inline std::array<std::int32_t, 3> SelectedVccRange() {
  std::array<std::int32_t, 3> vcc{};
  GetDeviceCfgInfo(VELDOR_CFG_VCC, 0, vcc.data());
  return vcc;
}

// The middle of the range, in whole tenths of a volt, as a user sets it.
inline int TypicalVcc(const std::array<std::int32_t, 3>& vcc) {
  return (vcc[0] + vcc[1]) / 2 / 100 * 100;
}

// The supply for a run that programs: the typical one, raised to the lowest for programming
// where that is higher.
inline int ProgrammingVcc(const std::array<std::int32_t, 3>& vcc) {
  return std::max(TypicalVcc(vcc), vcc[2]);
}

}  // namespace veldor::testing
