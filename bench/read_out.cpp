// How long a read-out of a whole device takes against the time its bytes need on the line, and
// how much CPU the library's process uses meanwhile, as medians of three runs. zora-sim runs in a
// process of its own with pacing, so that bytes leave at the line rate and the CPU time measured
// is the library's alone.
//
//   bench_read_out [DEVICE [LOG]]  default ZORA16F5B8, the largest flash part; LOG keeps the
//                                  simulator's traffic log of the last run there
//
// The wire time is counted twice: from the simulator's traffic log (every byte either way during
// the read-out), and from the frames the read-out must exchange (a request of 10 bytes and a
// reply of 6 + 2n bytes per block of n words), at 11 bits a byte (start, 8 data, parity, stop).
// The log also gives the adapter's working time, with the line idle: its command time and the
// JTAG records it clocks to read each block, as the simulator models them. However fast the
// host, the read-out cannot take less than the wire time plus that; the goal bounds the run
// against the sum.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "device_selection.h"
#include "figures.h"
#include "sim_process.h"
#include "traffic.h"
#include "veldor.h"

namespace {

constexpr int kBaud = 115200;
constexpr int kGuardMs = 60000;  // for the simulator to end once stopped
constexpr std::uint32_t kBlockWords = 24;       // words per read request of a read-out
constexpr std::uint32_t kRequestBytes = 4 + 4 + 2;  // header, address and count, checksum
constexpr std::uint32_t kReplyOverhead = 4 + 2;     // header, checksum

struct Layout {
  int vcc = 0;
  std::uint64_t words = 0;
  std::uint64_t frame_bytes = 0;  // requests and replies of the read-out
};

// From the device description: one list entry per memory section, read in blocks of 24 words.
Layout Describe(const std::string& device) {
  Layout layout;
  if (!veldor::testing::SelectDevice(device)) return layout;
  layout.vcc = veldor::testing::TypicalVcc(veldor::testing::SelectedVccRange());
  const int areas = GetDeviceCfgInfo(VELDOR_CFG_AREA_COUNT, 0, nullptr);
  for (int a = 0; a < areas; ++a) {
    std::array<std::int32_t, 4> area{};
    GetDeviceCfgInfo(VELDOR_CFG_AREA, a, area.data());
    const auto section_words = static_cast<std::uint32_t>(area[2]) / 2;
    for (std::int32_t s = 0; s < area[3]; ++s) {
      layout.words += section_words;
      for (std::uint32_t done = 0; done < section_words; done += kBlockWords) {
        const std::uint32_t n = std::min(kBlockWords, section_words - done);
        layout.frame_bytes += kRequestBytes + kReplyOverhead + 2 * n;
      }
    }
  }
  return layout;
}

double WireSeconds(std::uint64_t bytes) {
  return static_cast<double>(bytes) * bench::kBitsPerByte / kBaud;
}

struct RunFigures {
  int result = 0;
  double wall = 0;
  double cpu = 0;
  double wire = 0;      // of the bytes logged
  double adapter = 0;   // the adapter's working time
  double host = 0;
  long long host_median_us = 0;
  long long exchanges = 0;
  std::uint64_t logged = 0;
};

bool Run(const std::string& device, const Layout& layout, const std::string& keep_log,
         RunFigures& f) {
  const std::string tag = std::to_string(getpid());
  const std::string link = "/tmp/zora-bench-read-" + tag;
  const std::string log = keep_log.empty() ? "/tmp/zora-bench-read-" + tag + ".log" : keep_log;
  const std::string out = "/tmp/zora-bench-read-" + tag + ".hex";
  std::error_code ec;
  std::filesystem::remove(link, ec);
  veldor::testing::ChildProcess sim;
  if (!veldor::testing::StartSimulator(sim, ZORA_SIM_PATH, link, device,
                                       {"--pace", "--log", log})) {
    std::fprintf(stderr, "zora-sim did not come up\n");
    return false;
  }

  f.result = InitCom(link.c_str(), kBaud);
  if (f.result == VELDOR_OK) f.result = SetDeviceType(device.c_str());
  if (f.result == VELDOR_OK) f.result = SetVcc(layout.vcc);
  if (f.result == VELDOR_OK) f.result = InitTarget(device.c_str());
  if (f.result == VELDOR_OK) {
    const bench::Traffic before = bench::ReadTraffic(log, 0, kBaud);
    const double cpu_before = bench::CpuSeconds();
    const auto wall_before = std::chrono::steady_clock::now();
    f.result = ReadOutFile(0, 0, out.c_str(), VELDOR_FILE_INTELHEX);
    f.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_before).count();
    f.cpu = bench::CpuSeconds() - cpu_before;
    const bench::Traffic during = bench::ReadTraffic(log, before.lines, kBaud);
    f.logged = static_cast<std::uint64_t>(during.to_adapter + during.to_host);
    f.wire = WireSeconds(f.logged);
    f.adapter = static_cast<double>(during.adapter_us) / 1e6;
    f.host = static_cast<double>(during.host_us) / 1e6;
    f.exchanges = during.exchanges;
    f.host_median_us = during.MedianHostUs();
  }
  ReleaseCom();
  sim.Stop(kGuardMs);
  if (keep_log.empty()) std::filesystem::remove(log, ec);
  std::filesystem::remove(out, ec);
  return f.result == VELDOR_OK;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string device = argc > 1 ? argv[1] : "ZORA16F5B8";
  const std::string keep_log = argc > 2 ? argv[2] : "";
  const Layout layout = Describe(device);
  if (layout.words == 0) {
    std::fprintf(stderr, "no device %s in DEVICE.CFG\n", device.c_str());
    return 1;
  }
  std::printf("read-out of %s: %llu words at %d baud, paced\n", device.c_str(),
              static_cast<unsigned long long>(layout.words), kBaud);
  constexpr int kRuns = 3;
  std::vector<double> walls, over_wire, over_bound, cpus, hosts;
  RunFigures last;
  for (int i = 0; i < kRuns; ++i) {
    RunFigures f;
    if (!Run(device, layout, i + 1 == kRuns ? keep_log : "", f)) {
      std::printf("read-out of %s failed: %d\n", device.c_str(), f.result);
      return 1;
    }
    const double host_us =
        f.exchanges > 0 ? 1e6 * f.host / static_cast<double>(f.exchanges) : 0.0;
    std::printf("run %d: %.3f s; wire %.3f s, %.1f %% above it; with the adapter's working "
                "%.3f s, %.1f %% above; host %.0f us per answer (median %lld); CPU %.2f %%\n",
                i + 1, f.wall, f.wire, 100.0 * (f.wall / f.wire - 1), f.adapter,
                100.0 * (f.wall / (f.wire + f.adapter) - 1), host_us, f.host_median_us,
                100.0 * f.cpu / f.wall);
    walls.push_back(f.wall);
    over_wire.push_back(f.wall / f.wire);
    over_bound.push_back(f.wall / (f.wire + f.adapter));
    cpus.push_back(100.0 * f.cpu / f.wall);
    hosts.push_back(host_us);
    last = f;
  }
  std::printf("bytes on the line: %llu logged by the simulator, %llu in the read-out's frames "
              "(wire time %.3f s / %.3f s) in %lld exchanges\n",
              static_cast<unsigned long long>(last.logged),
              static_cast<unsigned long long>(layout.frame_bytes), last.wire,
              WireSeconds(layout.frame_bytes), last.exchanges);
  std::printf("the adapter's working time, with the line idle (its command time and the JTAG "
              "records\n  it clocks for each block): %.3f s = %.1f %% of the wire time\n",
              last.adapter, 100.0 * last.adapter / last.wire);
  std::printf("medians of %d runs:\n", kRuns);
  std::printf("  time %.3f s = %.3f x (wire + the adapter's working time) (goal: at most 1.04)\n",
              bench::Median(walls), bench::Median(over_bound));
  std::printf("               = %.3f x the wire time alone\n", bench::Median(over_wire));
  std::printf("  the host answering: %.0f us per answer\n", bench::Median(hosts));
  std::printf("  CPU time of the library's process: %.2f %% of one core (goal: under 5 %%)\n",
              bench::Median(cpus));
  return 0;
}
