/*
 * Records step results and withdraws the connection flags a failure invalidates; it never sets a
 * flag, and the device and Vcc selections survive a failed step.
 */
#include "veldor/target/connection_state.h"

#include "veldor.h"

namespace veldor::target {

void ConnectionState::SetResult(int code) {
  pending_result = code;
  if (code == VELDOR_E_COMMUNICATION || code == VELDOR_E_SYNCHRONIZATION ||
      code == VELDOR_E_WRONG_ADAPTER) {
    adapter_attached = false;
  }
  if (code < VELDOR_NO_DIFFERENCE) {
    target_connected = false;
    target_identified = false;
  }
}

int ConnectionState::TakeResult() {
  const int code = pending_result;
  // Taking the result clears it, so a second call returns 0.
  pending_result = 0;
  return code;
}

void ConnectionState::ClearFlags() {
  adapter_attached = false;
  device_selected = false;
  vcc_selected = false;
  target_connected = false;
  target_identified = false;
}

}  // namespace veldor::target
