// The library's one connection state (port, adapter, selected device and Vcc, target flags),
// the pending result of the internal steps, progress notification, and the device
// descriptions of DEVICE.CFG with the selected device.
//
// Internal steps answer true or false; a step that fails records its result code with
// SetResult, and the export returns what TakeResult gives.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "veldor/data/device_config.h"
#include "veldor/data/memory_image.h"
#include "veldor/link/frame_protocol.h"
#include "veldor/link/serial_link.h"
#include "veldor/link/target_commands.h"
#include "veldor/platform/clock.h"
#include "veldor/platform/messages.h"
#include "veldor/platform/serial.h"
#include "veldor/target/connection_state.h"
#include "veldor/target/memory_steps.h"
#include "veldor/target/target_control.h"

namespace veldor::api {

// What InitCom opens the port with.
constexpr std::uint32_t kByteTimeoutMs = 300;
constexpr int kRetryLimit = 10;
constexpr std::size_t kMaxPortName = 255;
constexpr int kDefaultNotifyMessage = 0x400;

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

// The selected device name fits a buffer of this size, terminating zero included.
constexpr std::size_t kSelectedNameBuffer = 256;

// The directory of the library's own module file, with a trailing "/", fixed when the library
// is attached to the process; empty when the system could not tell. DEVICE.CFG is read from
// there and from nowhere else.
const std::string& LibraryDirectory();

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
  int SetDeviceType(const char* name);
  int GetDeviceCfgInfo(int selector, int index, void* out);
  int InitTarget(const char* name);
  int ReleaseTarget();
  int SetVcc(int millivolts);
  int Reset(int options);
  int AccessSFR(int address, void* value, int direction);
  int SendSSP_Command(int command, int length, const std::uint8_t* data, int capacity,
                      std::uint8_t* reply);
  int BlowFuse();

  // Pending result.
  void SetResult(int code) { state_.SetResult(code); }
  int TakeResult() { return state_.TakeResult(); }
  int pending_result() const { return state_.pending_result; }

  // Progress.
  void BeginProgress(int phase, int phases);
  void Notify(int code, int done, int total);
  int progress_phase() const { return progress_phase_; }
  int progress_phases() const { return progress_phases_; }

  bool AttachAdapter(int baud);
  bool DetachAdapter();

  // Device descriptions. LoadDeviceConfig reads DEVICE.CFG from the library directory into the
  // table and drops the selected description; on failure the table is empty. SelectDevice
  // makes the description of that name the selected device (name, limits, DeviceSelected);
  // without one it records -10.
  bool LoadDeviceConfig();
  bool SelectDevice(const char* name);
  const data::DeviceTable& device_table() const { return device_table_; }
  // GetDeviceCfgInfo's selected description, or none.
  const data::DeviceDescription* SelectedDescription() const;
  const char* selected_device_name() const { return state_.selected_device.c_str(); }
  const std::string& library_directory() const { return library_directory_; }
  void set_library_directory(std::string directory) { library_directory_ = std::move(directory); }

  link::SerialLink& serial() { return serial_; }
  link::FrameProtocol& protocol() { return protocol_; }
  link::TargetCommands& commands() { return commands_; }
  target::TargetControl& target() { return target_; }
  target::MemorySteps& memory_steps() { return memory_steps_; }
  // The connection flags, the selected device with its limits, the selected Vcc.
  target::ConnectionState& state() { return state_; }
  // The working image of the identified target's memory; none before the first identification.
  data::MemoryImage* image() { return image_.get(); }

  int link_baud() const { return link_baud_; }
  int adapter_baud() const { return adapter_baud_; }
  const std::string& link_port_name() const { return link_port_name_; }

 private:
  link::SerialLink serial_;
  link::FrameProtocol protocol_;
  link::TargetCommands commands_;
  target::ConnectionState state_;
  target::TargetControl target_;
  target::MemorySteps memory_steps_;
  std::unique_ptr<data::MemoryImage> image_;
  MessagePump pump_;
  std::string link_port_name_;
  int link_baud_ = -1;
  int adapter_baud_ = 0;
  VeldorWindowHandle notify_window_ = nullptr;
  unsigned int notify_message_ = kDefaultNotifyMessage;
  int progress_phase_ = 0;
  int progress_phases_ = 1;
  std::string library_directory_;
  data::DeviceTable device_table_;
  std::optional<std::size_t> selected_description_;
};

}  // namespace veldor::api
