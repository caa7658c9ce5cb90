#include "veldor/link/serial_link.h"

#include <algorithm>
#include <array>

#include "veldor/platform/interrupt.h"
#include "veldor/platform/messages.h"

namespace veldor::link {
namespace {

struct BaudEntry {
  std::uint32_t rate;
  std::uint32_t purge_delay_ms;  // about seven byte times, so a partial frame has left the line
};

constexpr std::array<BaudEntry, kBaudCodes> kBaudTable{{
    {9600, 73},
    {19200, 36},
    {38400, 18},
    {56000, 12},  // the adapter's crystal cannot make 57600; both ends run at 56000
    {115200, 6},
}};

constexpr std::size_t kDriverQueueBytes = 512;
constexpr std::uint32_t kOpenRate = 9600;
// Longest time one wait blocks in the kernel before it looks at the message queue again.
constexpr std::uint32_t kWaitSliceMs = 10;

}  // namespace

std::uint32_t PortRateOfCode(int code) {
  if (code < 0 || code >= kBaudCodes) return 0;
  return kBaudTable[static_cast<std::size_t>(code)].rate;
}

SerialLink::SerialLink(platform::SerialSystem& system, platform::Clock& clock)
    : system_(system), clock_(clock), pump_([] { return VeldorPumpOne() != 0; }) {}

SerialLink::~SerialLink() {
  if (device_) {
    device_->RestoreTimeouts();
    device_->Close();
  }
}

void SerialLink::DropDevice() {
  if (device_) device_->Close();
  device_.reset();
  if (trace_) trace_->Opened("failed: the port's settings were refused", 0);
  trace_.reset();
}

bool SerialLink::CheckLine() {
  if (abort_ == LinkStatus::kLineDead) return true;
  if (!device_ || !device_->LineDead()) return false;
  abort_ = LinkStatus::kLineDead;
  if (trace_) trace_->LineDead(device_->LastSystemError());
  return true;
}

LinkStatus SerialLink::OpenPort(const std::string& name, std::uint32_t byte_timeout,
                                int retry_limit) {
  if (device_) {
    if (!CheckLine()) return LinkStatus::kOk;
    // The device of a dead line has gone for good; the port may be back under its name.
    ClosePort();
  }
  byte_timeout_ = byte_timeout;
  retry_limit_ = retry_limit;

  trace_ = LineTrace::FromEnvironment();
  device_ = system_.Open(name);
  if (!device_) {
    if (trace_) trace_->Opened(name + " failed", 0);
    trace_.reset();
    return status_ = LinkStatus::kPortOpenFailed;
  }
  if (!device_->SetQueueSizes(kDriverQueueBytes, kDriverQueueBytes) || !device_->ZeroTimeouts()) {
    DropDevice();
    return status_ = LinkStatus::kPortOpenFailed;
  }
  if (!device_->ReadSettings()) {
    device_->RestoreTimeouts();
    DropDevice();
    return status_ = LinkStatus::kPortOpenFailed;
  }
  baud_ = kOpenRate;
  purge_delay_ = kBaudTable[0].purge_delay_ms;
  if (!device_->ApplySettings(baud_)) {
    device_->RestoreTimeouts();
    DropDevice();
    return status_ = LinkStatus::kSettingsRefused;
  }
  if (trace_) trace_->Opened(name, baud_);
  Purge();
  return status_ = LinkStatus::kOk;
}

LinkStatus SerialLink::ClosePort() {
  if (!device_) return status_ = LinkStatus::kCloseFailed;
  // A dead line has nothing left to drain or purge: close it at once.
  if (!CheckLine()) {
    const std::uint32_t start = clock_.TickMs();
    for (;;) {
      const std::size_t pending = device_->ClearErrors().output;
      const std::uint32_t elapsed = ElapsedMs(start);
      if (pending == 0 || elapsed > byte_timeout_ || CheckLine()) break;
      device_->AwaitOutput(pending, std::min(kWaitSliceMs, byte_timeout_ - elapsed + 1));
    }
  }
  if (!CheckLine()) {
    Purge();
    device_->RestoreTimeouts();
  }
  const bool closed = device_->Close();
  device_.reset();
  abort_ = LinkStatus::kOk;
  if (trace_) trace_->Closed();
  trace_.reset();
  return status_ = closed ? LinkStatus::kOk : LinkStatus::kCloseFailed;
}

LinkStatus SerialLink::SetPortBaud(int code) {
  if (!device_) return status_ = LinkStatus::kSettingsRefused;
  if (code >= 0 && code < kBaudCodes) {
    baud_ = kBaudTable[static_cast<std::size_t>(code)].rate;
    purge_delay_ = kBaudTable[static_cast<std::size_t>(code)].purge_delay_ms;
  }
  if (!device_->ApplySettings(baud_)) return status_ = LinkStatus::kSettingsRefused;
  if (trace_) trace_->Rate(baud_);
  Purge();
  return status_ = LinkStatus::kOk;
}

std::uint32_t SerialLink::ElapsedMs(std::uint32_t start_tick) const {
  return clock_.TickMs() - start_tick;  // unsigned arithmetic survives the wrap at 2^32
}

LinkStatus SerialLink::BeginExchange() {
  if (abort_ == LinkStatus::kInterrupted) abort_ = LinkStatus::kOk;
  if (abort_ == LinkStatus::kOk && platform::TakeInterrupt()) {
    abort_ = LinkStatus::kInterrupted;
    if (trace_) trace_->Interrupted();
  }
  return abort_;
}

std::size_t SerialLink::WaitForInput(std::size_t count, std::uint32_t timeout_ms) {
  const std::uint32_t start = clock_.TickMs();
  for (;;) {
    const bool dispatched = pump_ && pump_();
    if (!device_) return 0;
    // One round blocks until the bytes are there or the slice ends; right after a dispatched
    // message it only looks, since another may be waiting behind that one.
    const std::uint32_t elapsed = std::min(ElapsedMs(start), timeout_ms);
    const std::uint32_t slice =
        dispatched || aborted() ? 0 : std::min(kWaitSliceMs, timeout_ms - elapsed + 1);
    const std::size_t queued = device_->AwaitInput(count, slice);
    seen_queued_ = queued;
    if (queued >= count) return queued;
    if (CheckLine() || aborted()) return queued;
    if (platform::TakeInterrupt()) {
      abort_ = LinkStatus::kInterrupted;
      if (trace_) trace_->Interrupted();
      return queued;
    }
    if (ElapsedMs(start) > timeout_ms) return queued;
  }
}

void SerialLink::PurgeOutput() {
  if (trace_) trace_->PurgedOutput();
  if (device_) device_->PurgeOutput();
}

void SerialLink::PurgeInput() {
  if (trace_) trace_->PurgedInput(seen_queued_);
  seen_queued_ = 0;
  if (device_) device_->PurgeInput();
}

void SerialLink::Drain() {
  if (!device_) return;
  while (!CheckLine()) {
    const std::size_t pending = device_->ClearErrors().output;
    if (pending == 0) return;
    device_->AwaitOutput(pending, kWaitSliceMs);
  }
}

void SerialLink::DiscardUnsentOutput() {
  if (device_ && !CheckLine() && device_->ClearErrors().output > 0) PurgeOutput();
}

bool SerialLink::ReadBytes(std::uint8_t* dst, std::size_t n, std::uint32_t timeout_ms) {
  const std::size_t queued = device_ ? WaitForInput(n, timeout_ms) : 0;
  if (queued < n || !device_ || device_->Read(dst, n) != n) {
    status_ = aborted() ? abort_ : LinkStatus::kTimeout;
    if (trace_ && !aborted()) trace_->TimedOut(n, queued, timeout_ms);
    return false;
  }
  seen_queued_ -= n;
  if (trace_) trace_->Received({dst, n});
  return true;
}

void SerialLink::WriteBytes(const std::uint8_t* src, std::size_t n) {
  if (!device_ || CheckLine()) return;
  // The driver's queue takes a frame at once; a full queue gets ByteTimeout to make room.
  const std::uint32_t start = clock_.TickMs();
  const std::uint8_t* const first = src;
  // What the driver took, whether or not all of it.
  auto traced = [&] {
    if (trace_) trace_->Sent({first, static_cast<std::size_t>(src - first)});
  };
  while (n > 0) {
    const std::size_t written = device_->Write(src, n);
    src += written;
    n -= written;
    if (n == 0) return traced();
    if (CheckLine()) return traced();
    if (written == 0) {
      const std::uint32_t elapsed = ElapsedMs(start);
      if (elapsed > byte_timeout_) return traced();
      device_->AwaitOutput(device_->ClearErrors().output, kWaitSliceMs);
    }
  }
}

}  // namespace veldor::link
