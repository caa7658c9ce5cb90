#include "veldor/api/library.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "veldor.h"

namespace veldor::api {
namespace {

// A queue that never runs dry (an event source that re-arms itself at once) must not hold a
// notification forever.
constexpr int kMaxMessagesPerNotify = 10000;

bool IsSupportedRate(int baud) {
  return baud == 9600 || baud == 19200 || baud == 38400 || baud == 57600 || baud == 115200;
}

}  // namespace

Library::Library(platform::SerialSystem& serial, platform::Clock& clock)
    : serial_(serial, clock),
      protocol_(serial_),
      commands_(protocol_),
      target_(state_, commands_),
      memory_steps_(state_, target_),
      pump_([] { return VeldorPumpOne() != 0; }),
      library_directory_(LibraryDirectory()) {}

Library& Library::Instance() {
  static Library library(platform::HostSerialSystem(), platform::SystemClock());
  return library;
}

void Library::SetMessagePump(MessagePump pump) {
  pump_ = pump;
  serial_.SetMessagePump(std::move(pump));
}

void Library::BeginProgress(int phase, int phases) {
  progress_phase_ = phase;
  progress_phases_ = phases;
}

void Library::Notify(int code, int done, int total) {
  int percent = 0;
  if (done == -1) {
    percent = -1;
  } else if (total == 0) {
    progress_phase_ = 0;
    progress_phases_ = 1;
  } else {
    // Phases share one run of the bar: with n phases it goes once from 0 to 100 over all.
    const std::int64_t phases = progress_phases_ > 0 ? progress_phases_ : 1;
    const std::int64_t within = static_cast<std::int64_t>(done) * 100 / total;
    percent = static_cast<int>((within + static_cast<std::int64_t>(progress_phase_) * 100) / phases);
  }
  for (int i = 0; i < kMaxMessagesPerNotify && pump_ && pump_(); ++i) {
  }
  if (notify_window_ != nullptr) {
    VeldorSendMessage(notify_window_, notify_message_,
                      static_cast<std::uintptr_t>(code) & 0xFFFFu, percent);
  }
}

int Library::SetNotificationWnd(VeldorWindowHandle window, unsigned int message) {
  notify_window_ = window;
  notify_message_ = message;
  return 0;
}

int Library::InitCom(const char* port, int baud) {
  Notify(step::kConnectingAdapter, -1, 0);
  if (!IsSupportedRate(baud)) return VELDOR_E_WRONG_BAUDRATE;
  // The name is kept for the next call's comparison; one that does not fit is refused before
  // anything is opened.
  if (port == nullptr || std::strlen(port) > kMaxPortName) return VELDOR_E_PORT;

  // A port whose line died (the adapter's cable or converter was pulled) is opened afresh even
  // with the same name and rate: the device behind the name may be back.
  if (baud != link_baud_ || link_port_name_ != port || serial_.LineDead()) {
    serial_.ClosePort();
    state_.ClearFlags();
    if (protocol_.OpenPort(port, kByteTimeoutMs, kRetryLimit) != link::LinkStatus::kOk) {
      return VELDOR_E_PORT;
    }
  }

  link_baud_ = -1;
  if (!AttachAdapter(baud)) {
    serial_.ClosePort();
    return TakeResult();
  }
  Notify(step::kAdapterConnected, -1, 0);
  link_port_name_ = port;
  link_baud_ = baud;
  return VELDOR_OK;
}

bool Library::AttachAdapter(int baud) {
  if (!state_.adapter_attached) {
    const int wanted = link::BaudCode(baud);
    const int current = adapter_baud_ != 0 ? link::BaudCode(adapter_baud_) : wanted;
    adapter_baud_ = 0;  // unknown until the adapter answers again
    if (protocol_.NegotiateBaud(wanted, current) != link::LinkStatus::kOk) {
      SetResult(VELDOR_E_SYNCHRONIZATION);
      return false;
    }
    if (!protocol_.IdentifyAdapter().ok()) {
      SetResult(VELDOR_E_COMMUNICATION);
      return false;
    }
    if (protocol_.SendCommand(link::command::kIdle) != link::LinkStatus::kOk) {
      SetResult(VELDOR_E_COMMUNICATION);
      return false;
    }
    state_.adapter_attached = true;
    adapter_baud_ = baud;
  }

  // Checked on every call, also when the link is kept: another adapter may have been plugged in.
  std::array<char, link::kAdapterNameLength + 1> name{};
  std::memcpy(name.data(), link::kAdapterPlaceholder, link::kAdapterNameLength);
  if (protocol_.ReadAdapterName(name) != link::LinkStatus::kOk) {
    SetResult(VELDOR_E_COMMUNICATION);
    return false;
  }
  if (std::strcmp(name.data(), link::kAcceptedAdapter) != 0) {
    SetResult(VELDOR_E_WRONG_ADAPTER);
    return false;
  }
  if (protocol_.SetVoltage(1, target::jtag::kVppRestMillivolts) != link::LinkStatus::kOk) {
    SetResult(VELDOR_E_COMMUNICATION);
    return false;
  }
  return true;
}

int Library::ReleaseCom() {
  link_baud_ = -1;
  Notify(step::kReleasingAdapter, -1, 0);
  DetachAdapter();
  if (serial_.ClosePort() != link::LinkStatus::kOk) return VELDOR_E_PORT;
  Notify(step::kAdapterReleased, -1, 0);
  return VELDOR_OK;
}

bool Library::DetachAdapter() {
  if (!state_.adapter_attached) {
    SetResult(VELDOR_E_ADAPTER_NOT_CONNECTED);
    return false;
  }
  if (protocol_.SetVoltage(1, target::jtag::kVppRestMillivolts) != link::LinkStatus::kOk ||
      protocol_.SendCommand(link::command::kIdle) != link::LinkStatus::kOk ||
      protocol_.SendCommand(link::command::kRest) != link::LinkStatus::kOk) {
    SetResult(VELDOR_E_COMMUNICATION);
    return false;
  }
  state_.ClearFlags();
  return true;
}

int Library::InitTarget(const char* name) {
  Notify(step::kConnectingTarget, -1, 0);
  if (!LoadDeviceConfig()) return VELDOR_E_DEVICE_CFG;
  if (!SelectDevice(name) || !target_.ConnectJtag() || !target_.GainCpuControl() ||
      !target_.IdentifyTarget(device_table_, image_)) {
    return TakeResult();
  }
  Notify(step::kTargetConnected, -1, 0);
  return VELDOR_OK;
}

int Library::ReleaseTarget() {
  Notify(step::kReleasingTarget, -1, 0);
  if (!target_.ReleaseJtag()) return TakeResult();
  Notify(step::kTargetReleased, -1, 0);
  return VELDOR_OK;
}

int Library::SetVcc(int millivolts) {
  return target_.SelectVcc(millivolts) ? VELDOR_OK : TakeResult();
}

}  // namespace veldor::api
