#include "zora/sim/simulator.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>
#include <thread>

#include "line_settings.h"
#include "pty.h"
#include "veldor/platform/files.h"
#include "veldor/platform/unique_fd.h"
#include "zora/sim/converter.h"
#include "zora/sim/state_file.h"

namespace zora::sim {

namespace {

using Clock = std::chrono::steady_clock;

// Bytes the host has not read yet beyond what the pty buffers; past this the line overruns
// and the oldest are lost, as on a real port whose owner stopped reading.
constexpr std::size_t kMaxUnwritten = 64 * 1024;
constexpr std::size_t kReadChunk = 4096;
// Timer slack of the bridge thread. Paced bytes fall due every 95 µs at 115200 baud; the
// kernel's default slack of 50 µs would let each wake-up, and so each byte, come that much late.
constexpr unsigned long kTimerSlackNs = 1000;
// A thread that has slept for long wakes late (the processor was idle); a paced wait longer
// than this wakes kWakeEarlyUs before its byte is due and sleeps the rest freshly awake.
constexpr std::int64_t kLongWaitUs = 400;
constexpr std::int64_t kWakeEarlyUs = 150;

}  // namespace

struct Simulator::Impl {
  Options options;
  Clock::time_point start = Clock::now();
  std::unique_ptr<Pty> pty;
  std::unique_ptr<PortLink> link;
  std::string port_path;  // fixed at start, so it needs no lock
  veldor::platform::UniqueFile log_file;
  UniqueFd stop_event;
  std::thread thread;
  std::atomic<bool> stopped{false};

  mutable std::mutex mutex;  // guards everything below
  std::unique_ptr<Adapter> adapter;
  std::shared_ptr<TargetSystem> target;  // shared with the target modules
  bool line_cut = false;
  std::string stop_error;

  // The chip brought up to the adapter's supply and time, with the mutex held; nullptr when
  // there is none.
  Chip* SyncedChip() {
    target->Sync(adapter->State(), adapter->Now());
    return target->GetChip();
  }

  std::int64_t RealUs() const {
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
  }

  // Unpaced, simulated time never follows the wall clock, so that the host's scheduling cannot
  // change what the chip does (a CPU counting while a frame trickles in, say). A pending
  // deadline of the adapter (a frame's silence, a slow command's answer) falls due once as much
  // wall time has passed since the line was last busy as the deadline lies ahead of the
  // simulated time then; the clock then moves to the deadline exactly. These are that moment.
  std::int64_t anchor_real_us = 0;
  std::uint64_t anchor_sim_us = 0;
  void Anchor(std::int64_t real_now) {
    anchor_real_us = real_now;
    anchor_sim_us = adapter->Now();
  }
  std::int64_t UnpacedDue(std::uint64_t deadline) const {
    const auto ahead = deadline > anchor_sim_us ? deadline - anchor_sim_us : 0;
    return anchor_real_us + static_cast<std::int64_t>(ahead);
  }

  // The USB-serial converter between the adapter and the host (Options::latency).
  ConverterBuffer converter;

  void Run();
  void Serve(std::vector<std::uint8_t>& unwritten);
  std::optional<std::int64_t> WakeAt() const;
  std::optional<std::int64_t> AdapterWakeAt() const;
};

// When the bridge must wake by itself (absolute real time in µs), with the mutex held.
std::optional<std::int64_t> Simulator::Impl::WakeAt() const {
  if (options.silent || line_cut) return std::nullopt;
  const auto wake = AdapterWakeAt();
  const auto tick = converter.NextTick();
  if (!tick) return wake;
  return wake ? std::min(*wake, *tick) : *tick;
}

std::optional<std::int64_t> Simulator::Impl::AdapterWakeAt() const {
  const auto deadline = adapter->NextDeadline();
  if (options.pace) {
    // Simulated time runs with the wall clock: wake when the next byte's last bit has left the
    // line, or for the next event.
    auto next = adapter->NextOutputTime();
    if (deadline) next = next ? std::min(*next, *deadline) : *deadline;
    if (!next) return std::nullopt;
    return static_cast<std::int64_t>(*next);
  }
  if (!deadline) return std::nullopt;
  return UnpacedDue(*deadline);
}

void Simulator::Impl::Serve(std::vector<std::uint8_t>& unwritten) {
  std::vector<std::uint8_t> input;
  if (pty->IsOpen()) {
    std::uint8_t buf[kReadChunk];
    for (;;) {
      const auto n = ::read(pty->Master(), buf, sizeof buf);
      if (n <= 0) break;  // EAGAIN: all read; EIO cannot happen while we hold a slave fd
      input.insert(input.end(), buf, buf + n);
    }
  }

  std::lock_guard lock(mutex);
  const auto real_now = RealUs();
  auto& a = *adapter;
  if (!line_cut) {
    if (auto rate = ReadLineRate(pty->Master())) a.SetHostRate(*rate);
  }
  if (options.pace) {
    a.AdvanceTo(static_cast<std::uint64_t>(real_now));
  } else if (auto deadline = a.NextDeadline(); deadline && real_now >= UnpacedDue(*deadline)) {
    // A time-out lasts as long in wall time as it says; bytes that come later find it expired.
    a.AdvanceTo(*deadline);
    Anchor(real_now);
  }
  if (options.silent) {
    for (auto b : input) {
      a.Log().AddByte({Direction::kHostToAdapter, b, b, a.Now(), real_now});
    }
    return;
  }
  a.Receive(input);
  if (!input.empty()) Anchor(real_now);
  if (a.LineCut()) {
    line_cut = true;
    unwritten.clear();
    converter.Clear();
    pty->Close();
    return;
  }
  // The host may have changed its rate meanwhile; what it receives depends on the rate now.
  if (auto rate = ReadLineRate(pty->Master())) a.SetHostRate(*rate);
  const auto until = options.pace ? static_cast<std::uint64_t>(real_now)
                                  : std::numeric_limits<std::uint64_t>::max();
  converter.Hold(a.Deliver(until), real_now);
  const auto out = converter.Release(real_now);
  unwritten.insert(unwritten.end(), out.begin(), out.end());
  if (unwritten.size() > kMaxUnwritten) {
    unwritten.erase(unwritten.begin(), unwritten.begin() + static_cast<std::ptrdiff_t>(
                                                               unwritten.size() - kMaxUnwritten));
  }
}

void Simulator::Impl::Run() {
  // Per thread; a failure only costs precision.
  ::prctl(PR_SET_TIMERSLACK, kTimerSlackNs, 0, 0, 0);
  std::vector<std::uint8_t> unwritten;
  {
    std::lock_guard lock(mutex);
    Anchor(RealUs());
  }
  for (;;) {
    // Before the wait is measured: writing out a long frame's log lines takes long enough to
    // make the next paced byte late.
    if (log_file) std::fflush(log_file.get());
    std::optional<std::int64_t> wait_us;
    bool master_open = false;
    {
      std::lock_guard lock(mutex);
      master_open = !line_cut;
      if (auto wake = WakeAt()) wait_us = std::max<std::int64_t>(0, *wake - RealUs());
      if (options.pace && wait_us && *wait_us > kLongWaitUs) *wait_us -= kWakeEarlyUs;
    }

    pollfd fds[2] = {{stop_event.get(), POLLIN, 0}, {-1, 0, 0}};
    if (master_open) {
      fds[1].fd = pty->Master();
      fds[1].events = static_cast<short>(POLLIN | (unwritten.empty() ? 0 : POLLOUT));
    }
    // Microsecond waits: at 115200 baud a byte takes 95 µs, finer than poll's milliseconds.
    timespec timeout{};
    if (wait_us) {
      timeout.tv_sec = static_cast<time_t>(*wait_us / 1'000'000);
      timeout.tv_nsec = static_cast<long>((*wait_us % 1'000'000) * 1000);
    }
    const int r = ::ppoll(fds, 2, wait_us ? &timeout : nullptr, nullptr);
    if (r < 0 && errno != EINTR) break;
    if (fds[0].revents & POLLIN) break;

    Serve(unwritten);

    if (!unwritten.empty() && pty->IsOpen()) {
      const auto n = ::write(pty->Master(), unwritten.data(), unwritten.size());
      if (n > 0) unwritten.erase(unwritten.begin(), unwritten.begin() + n);
    }
  }
  if (log_file) std::fflush(log_file.get());
}

// ---- public ----

Simulator::Simulator(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Simulator::~Simulator() { Stop(); }

std::unique_ptr<Simulator> Simulator::Start(const Options& options, std::string* error) {
  auto fail = [&](std::string message) -> std::unique_ptr<Simulator> {
    if (error) *error = std::move(message);
    return nullptr;
  };
  if (options.model.size() != kModelNameLength) {
    return fail("the model name must have exactly 10 characters: '" + options.model + "'");
  }
  const auto rate = AdapterRateFor(options.initial_rate);
  if (!rate)
    return fail("the adapter cannot run at " + std::to_string(options.initial_rate) + " baud");

  auto impl = std::make_unique<Impl>();
  impl->options = options;
  impl->converter = ConverterBuffer(
      std::chrono::duration_cast<std::chrono::microseconds>(options.latency).count());
  impl->pty = Pty::Open(error);
  if (!impl->pty) return nullptr;
  impl->stop_event = UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!impl->stop_event) return fail(std::string("eventfd: ") + std::strerror(errno));
  if (!options.link_path.empty()) {
    impl->link = PortLink::Create(options.link_path, impl->pty->SlavePath(), error);
    if (!impl->link) return nullptr;
  }
  impl->port_path = impl->link ? impl->link->Path() : impl->pty->SlavePath();
  if (!options.log_file.empty()) {
    impl->log_file.reset(std::fopen(options.log_file.c_str(), "w"));
    if (!impl->log_file) {
      return fail("cannot write the log " + options.log_file + ": " + std::strerror(errno));
    }
  }

  AdapterConfig config;
  config.identity = {options.model, options.firmware, options.hardware};
  config.rate = *rate;
  config.host_rate = ReadLineRate(impl->pty->Master()).value_or(kDefaultBaud);
  Impl* raw = impl.get();
  config.real_time_us = [raw] { return raw->RealUs(); };
  impl->adapter = std::make_unique<Adapter>(std::move(config));

  const ChipModel* model = nullptr;
  if (options.chip != kNoChipName) {
    model = FindChipModel(options.chip);
    if (!model) return fail("no chip model is called '" + options.chip + "' (see --list-chips)");
  }
  impl->target = std::make_shared<TargetSystem>(model);
  if (auto* chip = impl->target->GetChip();
      chip && !options.state_file.empty() && ::access(options.state_file.c_str(), F_OK) == 0) {
    std::string why;
    if (!LoadStateFile(*chip, options.state_file, &why)) return fail(why);
  }
  for (auto& module : MakeTargetModules(impl->target)) {
    if (!impl->adapter->AddModule(std::move(module))) {
      return fail("two modules claim the same command code");
    }
  }
  for (const auto& make : options.modules) {
    if (!impl->adapter->AddModule(make())) return fail("two modules claim the same command code");
  }
  impl->adapter->Faults().Merge(options.faults);
  for (const auto& d : options.delays) {
    impl->adapter->SetCommandDelay(
        d.code, static_cast<std::uint64_t>(std::chrono::microseconds(d.time).count()));
  }
  if (impl->log_file) {
    std::FILE* f = impl->log_file.get();
    impl->adapter->Log().SetSink([f](const std::string& line) {
      std::fputs(line.c_str(), f);
      std::fputc('\n', f);
    });
  }
  impl->thread = std::thread([raw] { raw->Run(); });
  return std::unique_ptr<Simulator>(new Simulator(std::move(impl)));
}

void Simulator::Stop() {
  if (!impl_ || impl_->stopped.exchange(true)) return;
  const std::uint64_t one = 1;
  // An eventfd write of 1 cannot fail short of overflowing its counter.
  [[maybe_unused]] const auto n = ::write(impl_->stop_event.get(), &one, sizeof one);
  if (impl_->thread.joinable()) impl_->thread.join();
  std::lock_guard lock(impl_->mutex);
  impl_->pty->Close();
  impl_->link.reset();
  impl_->adapter->Log().SetSink({});
  impl_->log_file.reset();
  if (!impl_->options.state_file.empty()) {
    if (auto* chip = impl_->SyncedChip()) {
      SaveStateFile(*chip, impl_->options.state_file, &impl_->stop_error);
    }
  }
}

std::string Simulator::PortPath() const { return impl_->port_path; }

std::string Simulator::SlavePath() const { return impl_->pty->SlavePath(); }

Statistics Simulator::Stats() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->adapter->Stats();
}

AdapterState Simulator::State() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->adapter->State();
}

VoltageSetting Simulator::Voltage(VoltageChannel channel) const {
  std::lock_guard lock(impl_->mutex);
  return impl_->adapter->State().voltages[static_cast<std::size_t>(channel)];
}

std::uint32_t Simulator::AdapterRate() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->adapter->Rate();
}

std::uint32_t Simulator::HostRate() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->adapter->HostRate();
}

bool Simulator::ChipPowerLost() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->adapter->State().chip_power_lost;
}

bool Simulator::LineCut() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->line_cut;
}

std::uint64_t Simulator::SimTimeUs() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->adapter->Now();
}

std::vector<ByteRecord> Simulator::Bytes() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->adapter->Log().Bytes();
}

std::vector<Event> Simulator::Events() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->adapter->Log().Events();
}

void Simulator::ClearLog() {
  std::lock_guard lock(impl_->mutex);
  impl_->adapter->Log().Clear();
}

void Simulator::AddFaults(const FaultPlan& plan) {
  std::lock_guard lock(impl_->mutex);
  impl_->adapter->Faults().Merge(plan);
}

void Simulator::AddFault(std::uint64_t frame, Fault fault) {
  std::lock_guard lock(impl_->mutex);
  impl_->adapter->Faults().AddAt(frame, fault);
}

void Simulator::AddFaultAtNextFrame(Fault fault) {
  std::lock_guard lock(impl_->mutex);
  impl_->adapter->Faults().AddAt(impl_->adapter->Stats().frames_received + 1, fault);
}

void Simulator::SetCommandDelay(std::uint8_t code, std::chrono::milliseconds time) {
  std::lock_guard lock(impl_->mutex);
  impl_->adapter->SetCommandDelay(
      code, static_cast<std::uint64_t>(std::chrono::microseconds(time).count()));
}

// ---- the chip ----

std::string Simulator::ChipName() const {
  std::lock_guard lock(impl_->mutex);
  const auto* chip = impl_->target->GetChip();
  return chip ? chip->Model().name : std::string();
}

std::optional<std::uint16_t> Simulator::ChipWord(std::uint16_t address) const {
  std::lock_guard lock(impl_->mutex);
  auto* chip = impl_->SyncedChip();
  if (!chip) return std::nullopt;
  return chip->PeekWord(address);
}

std::vector<std::uint8_t> Simulator::ChipBytes(std::uint16_t address, std::size_t count) const {
  std::lock_guard lock(impl_->mutex);
  auto* chip = impl_->SyncedChip();
  std::vector<std::uint8_t> bytes;
  if (!chip) return bytes;
  for (std::size_t i = 0; i < count && address + i < kAddressSpace; ++i) {
    bytes.push_back(chip->PeekByte(static_cast<std::uint16_t>(address + i)));
  }
  return bytes;
}

bool Simulator::LoadChipMemory(std::uint16_t address, std::span<const std::uint8_t> bytes,
                               std::string* error) {
  std::lock_guard lock(impl_->mutex);
  auto* chip = impl_->SyncedChip();
  if (!chip) {
    if (error) *error = "no chip on the cable";
    return false;
  }
  return chip->LoadMemory(address, bytes, error);
}

std::optional<CpuState> Simulator::Cpu() const {
  std::lock_guard lock(impl_->mutex);
  auto* chip = impl_->SyncedChip();
  if (!chip) return std::nullopt;
  return chip->Cpu();
}

std::optional<WatchdogState> Simulator::Watchdog() const {
  std::lock_guard lock(impl_->mutex);
  auto* chip = impl_->SyncedChip();
  if (!chip) return std::nullopt;
  return chip->WatchdogStatus();
}

std::uint64_t Simulator::PucCount() const {
  std::lock_guard lock(impl_->mutex);
  auto* chip = impl_->SyncedChip();
  return chip ? chip->PucCount() : 0;
}

std::uint64_t Simulator::PucCount(PucCause cause) const {
  std::lock_guard lock(impl_->mutex);
  auto* chip = impl_->SyncedChip();
  return chip ? chip->PucCount(cause) : 0;
}

std::optional<PucCause> Simulator::LastPucCause() const {
  std::lock_guard lock(impl_->mutex);
  auto* chip = impl_->SyncedChip();
  if (!chip || chip->PucCount() == 0) return std::nullopt;
  return chip->LastPucCause();
}

bool Simulator::FuseBlown() const {
  std::lock_guard lock(impl_->mutex);
  auto* chip = impl_->SyncedChip();
  return chip && chip->FuseBlown();
}

bool Simulator::ChipPowered() const {
  std::lock_guard lock(impl_->mutex);
  auto* chip = impl_->SyncedChip();
  return chip && chip->Powered();
}

std::optional<JtagRegisters> Simulator::Jtag() const {
  std::lock_guard lock(impl_->mutex);
  auto* chip = impl_->SyncedChip();
  if (!chip) return std::nullopt;
  return chip->Port().Registers();
}

std::optional<ChipStats> Simulator::ChipStatistics() const {
  std::lock_guard lock(impl_->mutex);
  auto* chip = impl_->SyncedChip();
  if (!chip) return std::nullopt;
  return chip->Stats();
}

std::optional<ProgrammingCounters> Simulator::Programming() const {
  std::lock_guard lock(impl_->mutex);
  auto* chip = impl_->SyncedChip();
  if (!chip) return std::nullopt;
  return chip->Programming();
}

std::optional<std::uint32_t> Simulator::CpuClockHz() const {
  std::lock_guard lock(impl_->mutex);
  auto* chip = impl_->SyncedChip();
  if (!chip) return std::nullopt;
  return chip->CpuClockHz();
}

std::optional<std::uint32_t> Simulator::FlashClockHz() const {
  std::lock_guard lock(impl_->mutex);
  auto* chip = impl_->SyncedChip();
  if (!chip) return std::nullopt;
  return chip->Flash().FlashClockHz();
}

VppState Simulator::Vpp() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->target->Vpp(impl_->adapter->State());
}

std::vector<std::uint8_t> Simulator::AdapterMemory() const {
  std::lock_guard lock(impl_->mutex);
  const auto memory = impl_->target->AdapterMemory();
  return {memory.begin(), memory.end()};
}

bool Simulator::SaveState(std::string* error) {
  std::lock_guard lock(impl_->mutex);
  auto* chip = impl_->SyncedChip();
  if (!chip || impl_->options.state_file.empty()) {
    if (error) *error = chip ? "no state file was given" : "no chip on the cable";
    return false;
  }
  return SaveStateFile(*chip, impl_->options.state_file, error);
}

std::string Simulator::StopError() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->stop_error;
}

}  // namespace zora::sim
