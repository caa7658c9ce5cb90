// The library's one connection state: the flags that say how far the connection has come, the
// selected device's limits and Vcc, and the pending result of the internal steps.
//
// Internal steps answer true or false; a step that fails records its result code with
// SetResult, and the export returns what TakeResult gives.
#pragma once

#include <cstdint>
#include <string>

namespace veldor::target {

// Copies of the selected description's limits (millivolts, and the flash programming mode).
struct DeviceLimits {
  std::uint16_t vcc_min = 0;
  std::uint16_t vcc_max = 0;
  std::uint16_t vcc_min_program = 0;  // lowest Vcc for programming actions
  std::uint16_t vprog = 0;
  std::uint16_t vfuse = 0;
  std::uint16_t pmode = 0;
};

struct ConnectionState {
  // Stores the code. -2, -7 and -8 mean the adapter can no longer be trusted; every failure
  // below -1 means the target must be connected again.
  void SetResult(int code);
  int TakeResult();

  int pending_result = 0;
  bool adapter_attached = false;
  bool device_selected = false;
  bool vcc_selected = false;
  bool target_connected = false;
  bool target_identified = false;
  bool read_out_prohibited = false;

  std::string selected_device;  // at most 255 characters: a longer name is cut, and never identifies
  DeviceLimits limits;
  std::uint16_t selected_vcc = 0;

  // Clears the five connection flags (the read-out prohibition stays until the next
  // identification).
  void ClearFlags();
};

}  // namespace veldor::target
