// The library's one connection state (port, adapter, selected device and Vcc, target flags),
// the pending result of the internal steps, and progress notification.
//
// Internal steps answer true or false; a step that fails records its result code with
// SetResult, and the export returns what TakeResult gives.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "veldor/link/frame_protocol.h"
#include "veldor/link/serial_link.h"
#include "veldor/platform/clock.h"
#include "veldor/platform/messages.h"
#include "veldor/platform/serial.h"

namespace veldor::api {

// What InitCom opens the port with.
constexpr std::uint32_t kByteTimeoutMs = 300;
constexpr int kRetryLimit = 10;
constexpr std::size_t kMaxPortName = 255;
constexpr int kDefaultNotifyMessage = 0x400;
constexpr int kVppRestMillivolts = 6000;  // channel 1 rests at 6 V between operations

// Progress step codes; the front end shows string 10000 plus the code.
namespace step {
constexpr int kDone = 0;
constexpr int kConnectingAdapter = 1;
constexpr int kAdapterConnected = 2;
constexpr int kConnectingTarget = 3;
constexpr int kTargetConnected = 4;
constexpr int kReleasingTarget = 5;
constexpr int kTargetReleased = 6;
constexpr int kReleasingAdapter = 7;
constexpr int kAdapterReleased = 8;
constexpr int kErasing = 11;
constexpr int kEraseCheck = 13;
constexpr int kPatternCheck = 15;
constexpr int kVerifying = 17;
constexpr int kProgramming = 19;
constexpr int kReading = 21;
constexpr int kProgramVerifyOnePass = 25;
}  // namespace step

class Library {
 public:
  // Dispatches at most one pending message; true when it dispatched one.
  using MessagePump = std::function<bool()>;

  Library(platform::SerialSystem& serial, platform::Clock& clock);

  // The module-wide instance over the machine's serial ports and clock.
  static Library& Instance();

  // Replaces the thread's platform pump, for the link's waits and for Notify.
  void SetMessagePump(MessagePump pump);

  // Exports.
  int InitCom(const char* port, int baud);
  int ReleaseCom();
  int SetNotificationWnd(VeldorWindowHandle window, unsigned int message);

  // Pending result.
  void SetResult(int code);
  int TakeResult();
  int pending_result() const { return pending_result_; }

  // Progress.
  void BeginProgress(int phase, int phases);
  void Notify(int code, int done, int total);
  int progress_phase() const { return progress_phase_; }
  int progress_phases() const { return progress_phases_; }

  bool AttachAdapter(int baud);
  bool DetachAdapter();

  link::SerialLink& serial() { return serial_; }
  link::FrameProtocol& protocol() { return protocol_; }

  // Connection flags.
  bool adapter_attached = false;
  bool device_selected = false;
  bool vcc_selected = false;
  bool target_connected = false;
  bool target_identified = false;
  bool read_out_prohibited = false;

  int link_baud() const { return link_baud_; }
  int adapter_baud() const { return adapter_baud_; }
  const std::string& link_port_name() const { return link_port_name_; }

 private:
  void ClearStateFlags();

  link::SerialLink serial_;
  link::FrameProtocol protocol_;
  MessagePump pump_;
  int pending_result_ = 0;
  std::string link_port_name_;
  int link_baud_ = -1;
  int adapter_baud_ = 0;
  VeldorWindowHandle notify_window_ = nullptr;
  unsigned int notify_message_ = kDefaultNotifyMessage;
  int progress_phase_ = 0;
  int progress_phases_ = 1;
};

}  // namespace veldor::api
