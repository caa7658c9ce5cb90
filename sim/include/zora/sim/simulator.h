// The simulated adapter behind a real pseudo-terminal, on a thread of its own. The same object
// serves the zora-sim program and in-process tests, so the host's real serial code talks to it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zora/sim/adapter.h"
#include "zora/sim/faults.h"
#include "zora/sim/module.h"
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
  FaultPlan faults;
  std::vector<CommandDelay> delays;
  // A pseudo-terminal with no adapter on it: nothing is ever answered.
  bool silent = false;
  std::string log_file;   // text log of every byte and event; empty: none
  std::string link_path;  // symbolic link to the slave; empty: none
  // Further command modules (a chip's target commands), made when the adapter starts.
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
  // Stops the bridge thread, closes the line, removes the link. Idempotent.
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

 private:
  struct Impl;
  explicit Simulator(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace zora::sim
