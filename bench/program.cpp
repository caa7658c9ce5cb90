// A full programming run at 115200 baud against zora-sim in a process of its own, with pacing on
// so that bytes take as long as on a real line: a chip whose whole main flash holds an older
// program gets a new full-flash image, with automatic erase and verify. Prints the run's time
// against the time the line cannot be faster than, and the CPU time of this process, as medians
// of three runs; then the cost of a USB-serial converter's latency timer at 1 ms and at 16 ms.
//
// The line stands idle, however fast the host is, while the adapter works on a command (its
// command time and the JTAG records it clocks, as the simulator models them) and while the chip
// works (erase and program clocking, clock measurement, programming pulses). Both are in the
// simulator's log: the simulated time from the last byte of each frame to the first byte of its
// answer, and the chip's part of it on each executed command's line ("chip-us N"). The bound is
// the wire time of the bytes exchanged plus that working time; what is left over is the host's.
//
//   bench_program [CHIP [FLAGS [LOG]]]   default ZORA16F216 (PMODE 1), flags 0x10 (verify);
//                                        LOG keeps the simulator's traffic log of the last run
//   VELDOR_BENCH_ONCE=1 bench_program    one run only, no converter runs (for counting calls)
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "device_selection.h"
#include "figures.h"
#include "sim_process.h"
#include "traffic.h"
#include "veldor.h"

namespace {

using bench::CpuSeconds;
using bench::kBitsPerByte;
using bench::Median;
using bench::ReadTraffic;
using bench::Traffic;
using veldor::testing::ChildProcess;
using veldor::testing::StartSimulator;

constexpr int kBaud = 115200;
constexpr int kGuardMs = 60000;  // for the simulator to end once stopped

// The device's memory areas of one kind: start and size in bytes.
std::vector<std::pair<int, int>> Areas(int kind_index) {
  std::vector<std::pair<int, int>> areas;
  const int count = GetDeviceCfgInfo(VELDOR_CFG_AREA_COUNT, 0, nullptr);
  for (int a = 0; a < count; ++a) {
    std::array<std::int32_t, 4> v{};
    GetDeviceCfgInfo(VELDOR_CFG_AREA, a, v.data());
    if (v[0] == kind_index) areas.emplace_back(v[1], v[2] * v[3]);
  }
  return areas;
}

// Intel-Hex records of 16 bytes for the whole area.
void AppendHex(std::string& text, int start, const std::vector<std::uint8_t>& data) {
  char record[64];
  for (std::size_t i = 0; i < data.size(); i += 16) {
    const auto address = static_cast<unsigned>(start) + static_cast<unsigned>(i);
    const std::size_t n = std::min<std::size_t>(16, data.size() - i);
    unsigned sum = static_cast<unsigned>(n) + (address >> 8) + (address & 0xFF);
    std::snprintf(record, sizeof record, ":%02X%04X00", static_cast<unsigned>(n), address & 0xFFFF);
    text += record;
    for (std::size_t j = 0; j < n; ++j) {
      std::snprintf(record, sizeof record, "%02X", data[i + j]);
      text += record;
      sum += data[i + j];
    }
    std::snprintf(record, sizeof record, "%02X\r\n", (0x100 - (sum & 0xFF)) & 0xFF);
    text += record;
  }
}

struct RunFigures {
  int result = 0;
  double wall = 0;
  double cpu = 0;
  double wire = 0;
  double chip = 0;
  double adapter = 0;  // the adapter's working time, the chip's included
  double host = 0;
  long long host_median_us = 0;
  long long exchanges = 0;
  long long to_adapter = 0;
  long long to_host = 0;
};

struct Setup {
  std::string chip;
  int flags = 0;
  int millivolts = 0;
  std::string old_text;  // the chip's memory before each run
  std::string new_text;  // the image
};

// One run: a fresh simulator (behind a converter with the given latency timer, 0: none) with the
// old program, then ProgramFile with the new image.
bool Run(const Setup& setup, int latency_ms, const std::string& keep_log, RunFigures& f) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("zora-bench-program-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string link = (dir / "line").string();
  const std::string log = keep_log.empty() ? (dir / "traffic.log").string() : keep_log;
  const std::string state = (dir / "chip.hex").string();
  const std::string image = (dir / "image.hex").string();
  std::ofstream(state) << setup.old_text << ":00000001FF\r\n";
  std::ofstream(image) << setup.new_text << ":00000001FF\r\n";

  std::error_code ignored;
  std::filesystem::remove(link, ignored);
  ChildProcess sim;
  if (!StartSimulator(sim, ZORA_SIM_PATH, link, setup.chip,
                      {"--pace", "--state", state, "--log", log, "--latency",
                       std::to_string(latency_ms)})) {
    std::fprintf(stderr, "zora-sim did not come up\n");
    return false;
  }

  int result = InitCom(link.c_str(), kBaud);
  if (result == VELDOR_OK) result = SetDeviceType(setup.chip.c_str());
  if (result == VELDOR_OK) result = SetVcc(setup.millivolts);
  if (result == VELDOR_OK) result = InitTarget(setup.chip.c_str());
  if (result != VELDOR_OK) {
    std::fprintf(stderr, "connecting failed: %d\n", result);
    sim.Stop(kGuardMs);
    return false;
  }

  const Traffic before = ReadTraffic(log, 0, kBaud);
  const double cpu_before = CpuSeconds();
  const auto wall_before = std::chrono::steady_clock::now();
  f.result = ProgramFile(image.c_str(), VELDOR_FILE_INTELHEX, setup.flags, nullptr);
  f.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_before).count();
  f.cpu = CpuSeconds() - cpu_before;
  const Traffic during = ReadTraffic(log, before.lines, kBaud);

  ReleaseCom();
  sim.Stop(kGuardMs);
  if (keep_log.empty()) std::filesystem::remove(log, ignored);

  f.to_adapter = during.to_adapter;
  f.to_host = during.to_host;
  f.wire = static_cast<double>(during.to_adapter + during.to_host) * kBitsPerByte / kBaud;
  f.chip = static_cast<double>(during.chip_us) / 1e6;
  f.adapter = static_cast<double>(during.adapter_us) / 1e6;
  f.host = static_cast<double>(during.host_us) / 1e6;
  f.exchanges = during.exchanges;
  f.host_median_us = during.MedianHostUs();
  return true;
}

double Ratio(double a, double b) { return b > 0 ? a / b : 0.0; }

}  // namespace

int main(int argc, char** argv) {
  Setup setup;
  setup.chip = argc > 1 ? argv[1] : "ZORA16F216";
  setup.flags = argc > 2 ? static_cast<int>(std::strtol(argv[2], nullptr, 0)) : VELDOR_PROGRAM_VERIFY;
  const std::string keep_log = argc > 3 ? argv[3] : "";
  if (!veldor::testing::SelectDevice(setup.chip)) {
    std::fprintf(stderr, "%s is not in DEVICE.CFG\n", setup.chip.c_str());
    return 2;
  }
  setup.millivolts = veldor::testing::ProgrammingVcc(veldor::testing::SelectedVccRange());
  const auto main_flash = Areas(2);
  if (main_flash.empty()) {
    std::fprintf(stderr, "%s has no main flash\n", setup.chip.c_str());
    return 2;
  }

  // The chip holds an older program over all of its main flash, the image a new one: every
  // segment needs an erase.
  std::mt19937 random(1);
  std::uniform_int_distribution<int> byte(0, 255);
  long long image_bytes = 0;
  for (const auto& [start, size] : main_flash) {
    std::vector<std::uint8_t> old_data(static_cast<std::size_t>(size));
    std::vector<std::uint8_t> new_data(static_cast<std::size_t>(size));
    for (auto& b : old_data) b = static_cast<std::uint8_t>(byte(random));
    for (auto& b : new_data) b = static_cast<std::uint8_t>(byte(random));
    AppendHex(setup.old_text, start, old_data);
    AppendHex(setup.new_text, start, new_data);
    image_bytes += size;
  }

  std::printf("ProgramFile on %s, %lld bytes of main flash, flags 0x%02X, %d baud, paced\n",
              setup.chip.c_str(), image_bytes, static_cast<unsigned>(setup.flags), kBaud);
  const bool once = std::getenv("VELDOR_BENCH_ONCE") != nullptr;
  const int kRuns = once ? 1 : 3;
  std::vector<RunFigures> runs;
  std::vector<double> ratios, ratios_wire, cpus, hosts, walls;
  for (int i = 0; i < kRuns; ++i) {
    RunFigures f;
    if (!Run(setup, 0, i + 1 == kRuns ? keep_log : "", f)) return 1;
    const double bound = f.wire + f.adapter;
    std::printf("run %d: result %d, %.3f s; wire %.3f s + adapter and chip working %.3f s = %.3f s "
                "(%.3f x); host %.0f us per answer (median %lld); CPU %.2f %%\n",
                i + 1, f.result, f.wall, f.wire, f.adapter, bound, Ratio(f.wall, bound),
                f.exchanges > 0 ? 1e6 * f.host / static_cast<double>(f.exchanges) : 0.0,
                f.host_median_us, 100.0 * Ratio(f.cpu, f.wall));
    if (f.result != VELDOR_NO_DIFFERENCE && f.result != VELDOR_OK) {
      std::fprintf(stderr, "the run failed: %d\n", f.result);
      return 1;
    }
    ratios.push_back(Ratio(f.wall, bound));
    ratios_wire.push_back(Ratio(f.wall, f.wire));
    cpus.push_back(100.0 * Ratio(f.cpu, f.wall));
    hosts.push_back(f.exchanges > 0 ? 1e6 * f.host / static_cast<double>(f.exchanges) : 0.0);
    walls.push_back(f.wall);
    runs.push_back(f);
  }
  const RunFigures& last = runs.back();
  std::printf("bytes exchanged %lld (%lld to the adapter, %lld back) in %lld exchanges: wire time "
              "%.3f s\n",
              last.to_adapter + last.to_host, last.to_adapter, last.to_host, last.exchanges,
              last.wire);
  std::printf("the adapter's and the chip's working time, with the line idle: %.3f s, of which "
              "the chip's\n  own work (erase and program clocking, clock measurement, pulses) "
              "%.3f s and the adapter's\n  (its command time and the JTAG records it clocks) "
              "%.3f s\n",
              last.adapter, last.chip, last.adapter - last.chip);
  std::printf("medians of %d runs:\n", kRuns);
  std::printf("  run time %.3f s = %.3f x (wire + working time) (goal: at most 1.06)\n",
              Median(walls), Median(ratios));
  std::printf("                  = %.3f x the wire time alone\n", Median(ratios_wire));
  std::printf("  the host answering: %.0f us per answer\n", Median(hosts));
  std::printf("  CPU time of the library's process: %.2f %% of one core (goal: under 5 %%)\n",
              Median(cpus));

  // What a converter's latency timer costs, against the median run without one. The library
  // asks a real converter's driver for low latency (1 ms on common ones); a pseudo-terminal has
  // no such setting, so the simulated timer stands as given.
  const double plain = Median(walls);
  if (once) return 0;
  for (const int latency : {1, 16}) {
    RunFigures f;
    if (!Run(setup, latency, "", f)) return 1;
    std::printf("behind a converter with a %2d ms latency timer: result %d, %.3f s, %.3f s more "
                "(%.2f ms per exchange, %.2f x)\n",
                latency, f.result, f.wall, f.wall - plain,
                f.exchanges > 0 ? 1e3 * (f.wall - plain) / static_cast<double>(f.exchanges) : 0.0,
                Ratio(f.wall, plain));
  }
  return 0;
}
