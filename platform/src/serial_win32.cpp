// Serial devices on Windows through the communications functions of the system.
//
// The port is opened without overlapped I/O. Reads never ask for more bytes than the driver
// already holds, so they return at once, except in AwaitInput: there the read asks for exactly
// the bytes still missing, with a total read time-out of the wait's length, so the driver
// blocks until they have all arrived or the time is up, and the waiting thread sleeps in the
// kernel meanwhile. What such a read fetches waits in a small queue of our own until Read.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "veldor/platform/serial.h"

#include "com_names_win32.h"

namespace veldor::platform {
namespace {

// The count of the bytes moved is one of the process, as the interrupt request is (see
// interrupt_win32.cpp): VELDOR.DLL and VELDOR.EXE each link a copy of this file, and the
// program's progress line shows the rate of the bytes that the DLL moves. The count lives in a
// small section of shared memory named after the process id, which every copy maps while it is
// loaded; a copy that cannot map it counts on its own.
class SharedCount {
 public:
  SharedCount() {
    const std::wstring name =
        L"Local\\VeldorSerialBytes-" + std::to_wstring(::GetCurrentProcessId());
    // The copy that comes first makes the section, zero-filled; the others open it.
    section_ = ::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                    sizeof(std::uint64_t), name.c_str());
    if (section_ == nullptr) return;
    void* view = ::MapViewOfFile(section_, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0,
                                 sizeof(std::uint64_t));
    if (view != nullptr) shared_ = static_cast<std::uint64_t*>(view);
  }
  // A DLL that is unloaded gives its view and handle back (a program that loads and unloads it
  // for each chip would run out of address space otherwise); the section lives on in the other
  // copies.
  ~SharedCount() {
    if (shared_ != nullptr) ::UnmapViewOfFile(shared_);
    if (section_ != nullptr) ::CloseHandle(section_);
  }
  SharedCount(const SharedCount&) = delete;
  SharedCount& operator=(const SharedCount&) = delete;

  // The copies may run in different threads; the page-aligned view suits the atomic access.
  std::atomic_ref<std::uint64_t> Get() {
    return std::atomic_ref(shared_ != nullptr ? *shared_ : own_);
  }

 private:
  static_assert(std::atomic_ref<std::uint64_t>::is_always_lock_free,
                "each copy must reach the count without a lock of its own");
  HANDLE section_ = nullptr;
  std::uint64_t* shared_ = nullptr;
  alignas(std::atomic_ref<std::uint64_t>::required_alignment) std::uint64_t own_ = 0;
};

SharedCount g_transferred;

void CountTransferred(std::size_t bytes) {
  g_transferred.Get().fetch_add(bytes, std::memory_order_relaxed);
}

// The waits for a draining output queue look at the count in slices this long: the system
// offers no wake-up for it short of blocking in FlushFileBuffers without a time limit.
constexpr DWORD kOutputSliceMs = 1;
// Bytes moved from the driver per read at most.
constexpr DWORD kReadChunk = 4096;
// A byte received with a parity error is delivered as this byte.
constexpr char kParityErrorByte = static_cast<char>(0xFF);

class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(HANDLE handle) : handle_(handle) {}
  UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.release()) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  ~UniqueHandle() { reset(); }

  HANDLE get() const { return handle_; }
  explicit operator bool() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE release() { return std::exchange(handle_, INVALID_HANDLE_VALUE); }
  void reset(HANDLE handle = INVALID_HANDLE_VALUE) {
    if (handle_ != INVALID_HANDLE_VALUE) {
      // The caller's error must survive the close of a handle nobody asked about.
      const DWORD saved = ::GetLastError();
      ::CloseHandle(handle_);
      ::SetLastError(saved);
    }
    handle_ = handle;
  }

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

// The link's line configuration on top of what the port had: everything the link needs is set
// here, every other option stays as found.
DCB LinkDcb(DCB dcb, std::uint32_t baud) {
  dcb.DCBlength = sizeof dcb;
  dcb.BaudRate = baud;  // any rate the driver can make, exactly: 56000 is no CBR_ constant
  dcb.ByteSize = 8;
  dcb.Parity = EVENPARITY;
  dcb.StopBits = ONESTOPBIT;
  dcb.fBinary = TRUE;
  dcb.fParity = TRUE;          // check the parity of what arrives ...
  dcb.fErrorChar = TRUE;       // ... and hand a byte that fails it on as ErrorChar
  dcb.ErrorChar = kParityErrorByte;
  dcb.fNull = FALSE;           // null bytes are data
  dcb.fDtrControl = DTR_CONTROL_ENABLE;
  dcb.fRtsControl = RTS_CONTROL_ENABLE;
  dcb.fOutxCtsFlow = FALSE;
  dcb.fOutxDsrFlow = FALSE;
  dcb.fDsrSensitivity = FALSE;
  dcb.fOutX = FALSE;
  dcb.fInX = FALSE;
  dcb.fTXContinueOnXoff = TRUE;
  dcb.fAbortOnError = FALSE;   // line errors are cleared on every look at the queues
  return dcb;
}

class Win32SerialDevice final : public SerialDevice {
 public:
  explicit Win32SerialDevice(UniqueHandle handle) : handle_(std::move(handle)) {}

  bool SetQueueSizes(std::size_t input, std::size_t output) override {
    if (!Configurable()) return false;
    return Check(::SetupComm(handle_.get(), static_cast<DWORD>(input), static_cast<DWORD>(output)));
  }

  bool ZeroTimeouts() override {
    if (!Configurable()) return false;
    COMMTIMEOUTS found{};
    if (!Check(::GetCommTimeouts(handle_.get(), &found))) return false;
    saved_timeouts_ = found;
    timeouts_saved_ = true;
    // No write time-out: a write returns once the driver holds the bytes, and the link never
    // writes more than its queue takes. The read time-out is the one of the next wait.
    return SetReadTimeout(0);
  }

  bool RestoreTimeouts() override {
    if (!Configurable()) return false;
    if (!timeouts_saved_) return true;
    read_timeout_ms_.reset();
    return Check(::SetCommTimeouts(handle_.get(), &saved_timeouts_));
  }

  bool ReadSettings() override {
    if (!Configurable()) return false;
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!Check(::GetCommState(handle_.get(), &dcb))) return false;
    settings_ = dcb;
    return true;
  }

  bool ApplySettings(std::uint32_t baud) override {
    if (!Configurable() || baud == 0) return false;
    if (!settings_ && !ReadSettings()) return false;
    DCB dcb = LinkDcb(*settings_, baud);
    if (!Check(::SetCommState(handle_.get(), &dcb))) return false;
    settings_ = dcb;
    return true;
  }

  bool PurgeOutput() override {
    if (!Configurable()) return false;
    return Check(::PurgeComm(handle_.get(), PURGE_TXABORT | PURGE_TXCLEAR));
  }

  bool PurgeInput() override {
    input_.clear();
    if (!Configurable()) return false;
    return Check(::PurgeComm(handle_.get(), PURGE_RXABORT | PURGE_RXCLEAR));
  }

  QueueCounts ClearErrors() override {
    QueueCounts counts;
    const std::optional<COMSTAT> stat = Status();
    counts.input = input_.size() + (stat ? stat->cbInQue : 0);
    counts.output = stat ? stat->cbOutQue : 0;
    return counts;
  }

  std::size_t Read(std::uint8_t* dst, std::size_t n) override {
    if (!Usable() || dead_ || dst == nullptr) return 0;
    if (input_.size() < n) {
      // Only what the driver holds: this read does not wait.
      if (const std::optional<COMSTAT> stat = Status()) {
        Fetch(std::min<std::size_t>(n - input_.size(), stat->cbInQue));
      }
    }
    const std::size_t count = std::min(n, input_.size());
    std::copy_n(input_.begin(), count, dst);
    input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(count));
    return count;
  }

  std::size_t Write(const std::uint8_t* src, std::size_t n) override {
    if (!Usable() || dead_ || src == nullptr || n == 0) return 0;
    DWORD written = 0;
    Check(::WriteFile(handle_.get(), src, static_cast<DWORD>(n), &written, nullptr));
    CountTransferred(written);
    return written;
  }

  std::size_t AwaitInput(std::size_t count, std::uint32_t max_ms) override {
    if (!Usable() || dead_) return ClearErrors().input;
    const ULONGLONG end = ::GetTickCount64() + max_ms;
    for (;;) {
      const std::size_t queued = ClearErrors().input;
      if (queued >= count || dead_) return queued;
      const ULONGLONG now = ::GetTickCount64();
      if (now >= end) return queued;
      // Asks for exactly the missing bytes: the driver returns when they are all there or when
      // the rest of the wait has passed, with whatever came.
      if (!SetReadTimeout(static_cast<DWORD>(end - now))) return queued;
      if (!Fetch(count - input_.size())) return ClearErrors().input;
    }
  }

  void AwaitOutput(std::size_t queued, std::uint32_t max_ms) override {
    if (!Usable() || dead_) return;
    const ULONGLONG end = ::GetTickCount64() + max_ms;
    for (;;) {
      const std::optional<COMSTAT> stat = Status();
      if (!stat || stat->cbOutQue < queued) return;
      if (::GetTickCount64() >= end) return;
      ::Sleep(kOutputSliceMs);
    }
  }

  bool Close() override {
    if (!handle_) return false;
    input_.clear();
    const bool closed = ::CloseHandle(handle_.release()) != 0;
    if (!closed) last_error_ = ::GetLastError();
    return closed;
  }

  bool LineDead() const override { return dead_; }

  int LastSystemError() const override { return static_cast<int>(last_error_); }

 private:
  bool Usable() {
    if (handle_) return true;
    last_error_ = ERROR_INVALID_HANDLE;
    return false;
  }

  // A dead line takes no more settings.
  bool Configurable() { return Usable() && !dead_; }

  // Records the system's error of a call that failed; an error that says the device has gone
  // makes the line dead for good.
  bool Check(BOOL ok) {
    if (ok) return true;
    last_error_ = ::GetLastError();
    switch (last_error_) {
      case ERROR_DEVICE_REMOVED:
      case ERROR_DEVICE_NOT_CONNECTED:
      case ERROR_BAD_COMMAND:  // what serial drivers answer once their USB device is gone
      case ERROR_GEN_FAILURE:
      case ERROR_BROKEN_PIPE:
        dead_ = true;
        break;
      default:
        break;
    }
    return false;
  }

  // Clears the line's error state (parity, framing, overrun) and reads the driver's counts.
  std::optional<COMSTAT> Status() {
    if (!Usable() || dead_) return std::nullopt;
    DWORD errors = 0;
    COMSTAT stat{};
    if (!Check(::ClearCommError(handle_.get(), &errors, &stat))) return std::nullopt;
    return stat;
  }

  // The read time-out of the next reads: a total time for the whole read, none per byte. Set
  // only when it changes, so that consecutive waits of the same length cost no call. 0 is
  // "no time-out" to the system, which reads then never ask more of than the driver holds.
  bool SetReadTimeout(DWORD ms) {
    if (read_timeout_ms_ == ms) return true;
    COMMTIMEOUTS t{};
    t.ReadIntervalTimeout = 0;
    t.ReadTotalTimeoutMultiplier = 0;
    t.ReadTotalTimeoutConstant = ms;
    t.WriteTotalTimeoutMultiplier = 0;
    t.WriteTotalTimeoutConstant = 0;
    if (!Check(::SetCommTimeouts(handle_.get(), &t))) {
      read_timeout_ms_.reset();
      return false;
    }
    read_timeout_ms_ = ms;
    return true;
  }

  // Reads up to n bytes into the queue; false when the system refused the read.
  bool Fetch(std::size_t n) {
    while (n > 0) {
      std::uint8_t chunk[kReadChunk];
      const DWORD want = static_cast<DWORD>(std::min<std::size_t>(n, sizeof chunk));
      DWORD got = 0;
      if (!Check(::ReadFile(handle_.get(), chunk, want, &got, nullptr))) return false;
      CountTransferred(got);
      input_.insert(input_.end(), chunk, chunk + got);
      if (got < want) return true;
      n -= got;
    }
    return true;
  }

  UniqueHandle handle_;
  std::deque<std::uint8_t> input_;
  std::optional<DCB> settings_;
  std::optional<DWORD> read_timeout_ms_;
  COMMTIMEOUTS saved_timeouts_{};
  bool timeouts_saved_ = false;
  DWORD last_error_ = 0;
  bool dead_ = false;
};

class Win32SerialSystem final : public SerialSystem {
 public:
  std::unique_ptr<SerialDevice> Open(const std::string& name) override {
    const std::string path = ResolvePortName(name);
    // No sharing: the system refuses every other open of the port while it is ours. Only an
    // existing device opens; nothing is created.
    UniqueHandle handle(::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle) return nullptr;
    return std::make_unique<Win32SerialDevice>(std::move(handle));
  }
};

}  // namespace

SerialSystem& HostSerialSystem() {
  static Win32SerialSystem system;
  return system;
}

std::string ResolvePortName(const std::string& name) {
  // COM1 to COM9 open by their bare names too, COM10 and above only in the device namespace.
  if (IsComName(name)) return "\\\\.\\" + name;
  return name;
}

std::uint64_t SerialBytesTransferred() noexcept {
  return g_transferred.Get().load(std::memory_order_relaxed);
}

}  // namespace veldor::platform
