// A full programming run at 115200 baud against zora-sim in a process of its own, with pacing on
// so that bytes take as long as on a real line: a chip whose whole main flash holds an older
// program gets a new full-flash image, with automatic erase and verify. Prints the run's time
// against the wire time of the bytes it exchanged, and the CPU time of this process.
//
// The chip's own work is physically part of the run: while the adapter clocks an erase or a
// program, or the chip measures its clock, the line stands idle however fast the host and the
// adapter are. The simulator's log gives that time for each command it executed, and the run is
// compared with the wire time alone and with the wire time plus the chip's work.
//
//   bench_program [CHIP [FLAGS [LOG]]]   default ZORA16F216 (PMODE 1), flags 0x10 (verify);
//                                        LOG keeps the simulator's traffic log there
//
// The bytes are counted in the simulator's traffic log, which has one line per byte and
// direction; an executed command's line carries its chip time as "chip-us N".
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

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
#include <thread>
#include <vector>

#include "veldor.h"

extern char** environ;

namespace {

constexpr int kBaud = 115200;
constexpr double kBitsPerByte = 11.0;  // start bit, 8 data bits, even parity, stop bit

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// What the simulator's log shows from line `from` on: the bytes in each direction, and the time
// the host took to answer, from the last byte of each of the adapter's answers leaving the
// simulator to the host's next byte arriving there (real microseconds, the log's second column).
struct Traffic {
  long long lines = 0;
  long long to_adapter = 0;
  long long to_host = 0;
  long long exchanges = 0;
  long long host_us = 0;
  long long chip_us = 0;
};

Traffic ReadTraffic(const std::string& log, long long from) {
  // The simulator flushes its log each time it has served the line; give it that moment.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  Traffic t;
  std::ifstream in(log);
  std::string line;
  bool last_to_host = false;
  long long last_real = 0;
  while (std::getline(in, line)) {
    if (t.lines++ < from) continue;
    const bool to_adapter = line.find(" H>A ") != std::string::npos;
    const bool to_host = line.find(" A>H ") != std::string::npos;
    if (!to_adapter && !to_host) {
      constexpr std::string_view kChip = " chip-us ";
      if (const auto at = line.find(kChip);
          at != std::string::npos && line.find(" ** executed ") != std::string::npos) {
        t.chip_us += std::strtoll(line.c_str() + at + kChip.size(), nullptr, 10);
      }
      continue;
    }
    long long sim_us = 0;
    long long real_us = 0;
    if (std::sscanf(line.c_str(), "%lld %lld", &sim_us, &real_us) != 2) continue;
    if (to_adapter) {
      ++t.to_adapter;
      if (last_to_host) {
        ++t.exchanges;
        t.host_us += real_us - last_real;
      }
    } else {
      ++t.to_host;
    }
    last_to_host = to_host;
    last_real = real_us;
  }
  return t;
}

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

bool SelectDescription(const std::string& name) {
  const int count = GetDeviceCfgInfo(VELDOR_CFG_LOAD, 0, nullptr);
  for (int i = 0; i < count; ++i) {
    char found[256] = {};
    GetDeviceCfgInfo(VELDOR_CFG_SELECT, i, nullptr);
    GetDeviceCfgInfo(VELDOR_CFG_NAME, 0, found);
    if (name == found) return true;
  }
  return false;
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

}  // namespace

int main(int argc, char** argv) {
  const std::string chip = argc > 1 ? argv[1] : "ZORA16F216";
  const int flags = argc > 2 ? static_cast<int>(std::strtol(argv[2], nullptr, 0)) : VELDOR_PROGRAM_VERIFY;
  if (!SelectDescription(chip)) {
    std::fprintf(stderr, "%s is not in DEVICE.CFG\n", chip.c_str());
    return 2;
  }
  std::array<std::int32_t, 3> vcc{};
  GetDeviceCfgInfo(VELDOR_CFG_VCC, 0, vcc.data());
  const int millivolts = std::max((vcc[0] + vcc[1]) / 2 / 100 * 100, vcc[2]);
  const auto main_flash = Areas(2);
  if (main_flash.empty()) {
    std::fprintf(stderr, "%s has no main flash\n", chip.c_str());
    return 2;
  }

  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("zora-bench-program-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string link = (dir / "line").string();
  const std::string log = argc > 3 ? std::string(argv[3]) : (dir / "traffic.log").string();
  const std::string state = (dir / "chip.hex").string();
  const std::string image = (dir / "image.hex").string();

  // The chip holds an older program over all of its main flash, the image a new one: every
  // segment needs an erase.
  std::mt19937 random(1);
  std::uniform_int_distribution<int> byte(0, 255);
  std::string old_text;
  std::string new_text;
  long long image_bytes = 0;
  for (const auto& [start, size] : main_flash) {
    std::vector<std::uint8_t> old_data(static_cast<std::size_t>(size));
    std::vector<std::uint8_t> new_data(static_cast<std::size_t>(size));
    for (auto& b : old_data) b = static_cast<std::uint8_t>(byte(random));
    for (auto& b : new_data) b = static_cast<std::uint8_t>(byte(random));
    AppendHex(old_text, start, old_data);
    AppendHex(new_text, start, new_data);
    image_bytes += size;
  }
  std::ofstream(state) << old_text << ":00000001FF\r\n";
  std::ofstream(image) << new_text << ":00000001FF\r\n";

  const char* args[] = {ZORA_SIM_PATH, "--link", link.c_str(), "--chip", chip.c_str(), "--pace",
                        "--state", state.c_str(), "--log", log.c_str(), nullptr};
  pid_t sim = 0;
  if (posix_spawn(&sim, ZORA_SIM_PATH, nullptr, nullptr, const_cast<char**>(args), environ) != 0) {
    std::perror("zora-sim");
    return 1;
  }
  for (int i = 0; i < 300 && access(link.c_str(), F_OK) != 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

  int result = InitCom(link.c_str(), kBaud);
  if (result == VELDOR_OK) result = SetDeviceType(chip.c_str());
  if (result == VELDOR_OK) result = SetVcc(millivolts);
  if (result == VELDOR_OK) result = InitTarget(chip.c_str());
  if (result != VELDOR_OK) {
    std::fprintf(stderr, "connecting failed: %d\n", result);
    kill(sim, SIGTERM);
    waitpid(sim, nullptr, 0);
    return 1;
  }

  const Traffic before = ReadTraffic(log, 0);
  const double cpu_before = CpuSeconds();
  const auto wall_before = std::chrono::steady_clock::now();
  result = ProgramFile(image.c_str(), VELDOR_FILE_INTELHEX, flags, nullptr);
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_before).count();
  const double cpu = CpuSeconds() - cpu_before;
  const Traffic during = ReadTraffic(log, before.lines);

  ReleaseCom();
  kill(sim, SIGTERM);
  waitpid(sim, nullptr, 0);
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);

  const long long bytes = during.to_adapter + during.to_host;
  const double wire = static_cast<double>(bytes) * kBitsPerByte / kBaud;
  const double chip_work = static_cast<double>(during.chip_us) / 1e6;
  const double host = static_cast<double>(during.host_us) / 1e6;
  auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
  std::printf("ProgramFile on %s, %lld bytes of main flash, flags 0x%02X: result %d\n", chip.c_str(),
              image_bytes, static_cast<unsigned>(flags), result);
  std::printf("bytes exchanged %lld (%lld to the adapter, %lld back), wire time %.3f s at %d baud\n",
              bytes, during.to_adapter, during.to_host, wire, kBaud);
  std::printf("the chip's own work, with the line idle (erase and program clocking, clock\n"
              "  measurement, programming pulses; simulated): %.3f s\n",
              chip_work);
  std::printf("run time %.3f s = %.3f x the wire time (goal: at most 1.10)\n", wall,
              ratio(wall, wire));
  std::printf("             = %.3f x the wire time plus the chip's work\n",
              ratio(wall, wire + chip_work));
  std::printf("  of which the host answering %lld times: %.3f s (%.0f us each)\n", during.exchanges,
              host, during.exchanges > 0 ? 1e6 * host / static_cast<double>(during.exchanges) : 0.0);
  std::printf("  and the adapter working and the rest: %.3f s\n", wall - wire - chip_work - host);
  std::printf("CPU time of the library's process %.3f s = %.2f %% of one core (goal: under 5 %%)\n",
              cpu, 100.0 * ratio(cpu, wall));
  return result == VELDOR_NO_DIFFERENCE ? 0 : 1;
}
