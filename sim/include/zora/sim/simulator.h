// The simulated adapter behind a real pseudo-terminal, on a thread of its own. The same object
// serves the zora-sim program and in-process tests, so the host's real serial code talks to it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "zora/sim/adapter.h"
#include "zora/sim/chip.h"
#include "zora/sim/chip_model.h"
#include "zora/sim/faults.h"
#include "zora/sim/module.h"
#include "zora/sim/target_system.h"
#include "zora/sim/traffic_log.h"

namespace zora::sim {

struct CommandDelay {
  std::uint8_t code = 0;
  std::chrono::milliseconds time{0};
};

struct Options {
  std::string model = "ZRA-NUV610";  // 10 characters
  std::uint16_t firmware = 0x0203;
  std::uint16_t hardware = 0x0101;
  std::uint32_t initial_rate = kDefaultBaud;  // an adapter rate; 57600 means 56000
  // Waits in real time so that bytes leave at the line rate; otherwise answers at once.
  bool pace = false;
  // The latency timer of a USB-serial converter between the adapter and the host: what the
  // adapter sends is held and passed on at each multiple of this time since the first byte it
  // holds (real time). Zero: a plain line.
  std::chrono::milliseconds latency{0};
  FaultPlan faults;
  std::vector<CommandDelay> delays;
  // A pseudo-terminal with no adapter on it: nothing is ever answered.
  bool silent = false;
  std::string log_file;   // text log of every byte and event; empty: none
  std::string link_path;  // symbolic link to the slave; empty: none
  // The chip model on the cable (see --list-chips); kNoChipName: the target commands work, but
  // nothing answers on JTAG.
  std::string chip = std::string(kDefaultChipName);
  // The chip's memory and fuse: loaded at start when the file exists, saved by Stop and by
  // SaveState. Empty: none.
  std::string state_file;
  // Further command modules, made when the adapter starts (the target commands are added for
  // the chip; a module here may not claim their codes).
  std::vector<std::function<std::unique_ptr<AdapterModule>()>> modules;
};

class Simulator {
 public:
  // Opens the pseudo-terminal and starts serving; nothing (and `error` set) when that fails.
  static std::unique_ptr<Simulator> Start(const Options& options, std::string* error = nullptr);
  ~Simulator();
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  // The name the host opens: the link when one was asked for, else the slave device.
  std::string PortPath() const;
  std::string SlavePath() const;
  // Stops the bridge thread, closes the line, removes the link, saves the chip's state file.
  // Idempotent.
  void Stop();

  // Snapshots, safe to call from any thread while the simulator runs.
  Statistics Stats() const;
  AdapterState State() const;
  VoltageSetting Voltage(VoltageChannel channel) const;
  std::uint32_t AdapterRate() const;
  std::uint32_t HostRate() const;  // as last read from the line
  bool ChipPowerLost() const;
  bool LineCut() const;
  std::uint64_t SimTimeUs() const;
  std::vector<ByteRecord> Bytes() const;
  std::vector<Event> Events() const;
  void ClearLog();

  // Faults and delays while running. Frame numbers count every frame received since start.
  void AddFaults(const FaultPlan& plan);
  void AddFault(std::uint64_t frame, Fault fault);
  // The fault hits the next frame to arrive.
  void AddFaultAtNextFrame(Fault fault);
  void SetCommandDelay(std::uint8_t code, std::chrono::milliseconds time);

  // The chip, as of the simulated time now (also while running; also after Stop). Without a
  // chip on the cable the reads give nullopt or empty results and the writes fail.
  std::string ChipName() const;  // empty: no chip
  std::optional<std::uint16_t> ChipWord(std::uint16_t address) const;
  std::vector<std::uint8_t> ChipBytes(std::uint16_t address, std::size_t count) const;
  // Writes the chip's memory areas directly, whatever their kind (loading contents for a test).
  bool LoadChipMemory(std::uint16_t address, std::span<const std::uint8_t> bytes,
                      std::string* error = nullptr);
  std::optional<CpuState> Cpu() const;
  std::optional<WatchdogState> Watchdog() const;
  std::uint64_t PucCount() const;
  std::uint64_t PucCount(PucCause cause) const;
  std::optional<PucCause> LastPucCause() const;
  bool FuseBlown() const;
  bool ChipPowered() const;
  std::optional<JtagRegisters> Jtag() const;
  std::optional<ChipStats> ChipStatistics() const;
  // What the chip's memories went through: segment and mass erases, flash and EPROM/OTP words
  // programmed, operations left incomplete, fuse commands and pulses.
  std::optional<ProgrammingCounters> Programming() const;
  // The CPU clock (MCLK) as the chip's clock registers set it now, and the flash controller's
  // clock (its source over its divider + 1).
  std::optional<std::uint32_t> CpuClockHz() const;
  std::optional<std::uint32_t> FlashClockHz() const;
  VppState Vpp() const;
  std::vector<std::uint8_t> AdapterMemory() const;
  // Writes the state file now. False (with `error`) without a state file or chip, or when the
  // file cannot be written.
  bool SaveState(std::string* error = nullptr);
  // Why the save at Stop failed; empty when it worked or there was nothing to save.
  std::string StopError() const;

 private:
  struct Impl;
  explicit Simulator(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace zora::sim
