// How long a read-out of a whole device takes against the time its bytes need on the line, and
// how much CPU the library's process uses meanwhile. zora-sim runs in a process of its own with
// pacing, so that bytes leave at the line rate and the CPU time measured is the library's alone.
//
//   bench_read_out [DEVICE]        (default ZORA16F5B8, the largest flash part)
//
// The wire time is counted twice: from the simulator's traffic log (every byte either way during
// the read-out), and from the frames the read-out must exchange (a request of 10 bytes and a
// reply of 6 + 2n bytes per block of n words), at 11 bits a byte (start, 8 data, parity, stop).
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "veldor.h"

extern char** environ;

namespace {

constexpr int kBaud = 115200;
constexpr double kBitsPerByte = 11.0;
constexpr std::uint32_t kBlockWords = 24;       // words per read request of a read-out
constexpr std::uint32_t kRequestBytes = 4 + 4 + 2;  // header, address and count, checksum
constexpr std::uint32_t kReplyOverhead = 4 + 2;     // header, checksum

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Bytes in the simulator's log so far, either direction.
std::uint64_t LoggedBytes(const std::string& log) {
  std::ifstream in(log);
  std::string line;
  std::uint64_t n = 0;
  while (std::getline(in, line)) {
    if (line.find(" H>A ") != std::string::npos || line.find(" A>H ") != std::string::npos) ++n;
  }
  return n;
}

struct Layout {
  int vcc = 0;
  std::uint64_t words = 0;
  std::uint64_t frame_bytes = 0;  // requests and replies of the read-out
};

// From the device description: one list entry per memory section, read in blocks of 24 words.
Layout Describe(const std::string& device) {
  Layout layout;
  const int count = GetDeviceCfgInfo(VELDOR_CFG_LOAD, 0, nullptr);
  for (int i = 0; i < count; ++i) {
    char name[256] = {};
    GetDeviceCfgInfo(VELDOR_CFG_SELECT, i, nullptr);
    GetDeviceCfgInfo(VELDOR_CFG_NAME, 0, name);
    if (device != name) continue;
    std::array<std::int32_t, 3> vcc{};
    GetDeviceCfgInfo(VELDOR_CFG_VCC, 0, vcc.data());
    layout.vcc = (vcc[0] + vcc[1]) / 2 / 100 * 100;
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
  }
  return layout;
}

double WireSeconds(std::uint64_t bytes) { return static_cast<double>(bytes) * kBitsPerByte / kBaud; }

}  // namespace

int main(int argc, char** argv) {
  const std::string device = argc > 1 ? argv[1] : "ZORA16F5B8";
  const Layout layout = Describe(device);
  if (layout.words == 0) {
    std::fprintf(stderr, "no device %s in DEVICE.CFG\n", device.c_str());
    return 1;
  }
  const std::string tag = std::to_string(getpid());
  const std::string link = "/tmp/zora-bench-read-" + tag;
  const std::string log = "/tmp/zora-bench-read-" + tag + ".log";
  const std::string out = "/tmp/zora-bench-read-" + tag + ".hex";
  const char* args[] = {ZORA_SIM_PATH, "--link", link.c_str(), "--pace", "--chip", device.c_str(),
                        "--log", log.c_str(), nullptr};
  pid_t sim = 0;
  if (posix_spawn(&sim, ZORA_SIM_PATH, nullptr, nullptr, const_cast<char**>(args), environ) != 0) {
    std::perror("zora-sim");
    return 1;
  }
  for (int i = 0; i < 200 && access(link.c_str(), F_OK) != 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

  int result = InitCom(link.c_str(), kBaud);
  if (result == VELDOR_OK) result = SetDeviceType(device.c_str());
  if (result == VELDOR_OK) result = SetVcc(layout.vcc);
  if (result == VELDOR_OK) result = InitTarget(device.c_str());
  double wall = 0;
  double cpu = 0;
  std::uint64_t logged = 0;
  if (result == VELDOR_OK) {
    // The simulator flushes its log while it waits for the line: let it catch up.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const std::uint64_t logged_before = LoggedBytes(log);
    const double cpu_before = CpuSeconds();
    const auto wall_before = std::chrono::steady_clock::now();
    result = ReadOutFile(0, 0, out.c_str(), VELDOR_FILE_INTELHEX);
    wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_before).count();
    cpu = CpuSeconds() - cpu_before;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    logged = LoggedBytes(log) - logged_before;
  }
  ReleaseCom();
  kill(sim, SIGTERM);
  waitpid(sim, nullptr, 0);
  std::error_code ec;
  std::filesystem::remove(log, ec);
  std::filesystem::remove(out, ec);

  if (result != VELDOR_OK) {
    std::printf("read-out of %s failed: %d\n", device.c_str(), result);
    return 1;
  }
  const double wire_logged = WireSeconds(logged);
  const double wire_frames = WireSeconds(layout.frame_bytes);
  std::printf("read-out of %s: %llu words at %d baud, paced\n", device.c_str(),
              static_cast<unsigned long long>(layout.words), kBaud);
  std::printf("bytes on the line: %llu logged by the simulator, %llu in the read-out's frames\n",
              static_cast<unsigned long long>(logged),
              static_cast<unsigned long long>(layout.frame_bytes));
  std::printf("time %.3f s; wire time %.3f s (logged) / %.3f s (frames): %.1f %% above the wire\n",
              wall, wire_logged, wire_frames,
              wire_logged > 0 ? 100.0 * (wall - wire_logged) / wire_logged : 0.0);
  std::printf("CPU time of the library's process %.4f s (%.2f %% of one core)\n", cpu,
              wall > 0 ? 100.0 * cpu / wall : 0.0);
  return 0;
}
