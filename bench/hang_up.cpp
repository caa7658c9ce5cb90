// The adapter vanishing in the middle of a paced read-out: zora-sim is killed (its
// pseudo-terminal closes, so the library's line hangs up, as when a cable or USB converter is
// pulled), once under the library called directly and once under veldor as a process. Prints,
// as medians of three runs, the time from the kill to the failure code and the processor time
// the library's process used in between, and for the library the clean-up after it (releasing
// the target, the supply off, closing the port).
//
//   bench_hang_up [CHIP]   default ZORA16F216
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "device_selection.h"
#include "figures.h"
#include "program_folder.h"
#include "sim_process.h"
#include "veldor.h"
#include "veldor/platform/messages.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using bench::CpuSeconds;
using bench::Median;
using veldor::testing::ChildProcess;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// One run's measurements. Only LibraryRun fills cleanup_s; for ProgramRun the clean-up is part of
// to_failure_s, which lasts until the process has ended.
struct Figures {
  double to_failure_s = 0;
  double cpu_s = 0;
  double cleanup_s = 0;
  int result = 0;
};

// Kills the simulator from inside the library's progress notification and keeps the clock and CPU
// readings of that moment for LibraryRun to subtract.
struct Puller {
  ChildProcess* sim = nullptr;
  bool pulled = false;
  Clock::time_point at{};
  double cpu_at = 0;

  static intptr_t Procedure(VeldorWindowHandle, unsigned int, uintptr_t, intptr_t percent,
                            void* user) {
    auto* self = static_cast<Puller*>(user);
    // The flag makes this happen once: a later notification would otherwise move the starting
    // point. Both readings come before Kill, so the cost of the kill itself is counted.
    if (!self->pulled && percent >= 10) {
      self->pulled = true;
      self->cpu_at = CpuSeconds();
      self->at = Clock::now();
      self->sim->Kill();
    }
    return 0;
  }
};

bool LibraryRun(const std::string& chip, int millivolts, const fs::path& dir, Figures& f) {
  const std::string link = (dir / "line").string();
  ChildProcess sim;
  if (!veldor::testing::StartSimulator(sim, ZORA_SIM_PATH, link, chip, {"--pace"})) return false;
  if (InitCom(link.c_str(), 115200) != 0 || SetDeviceType(chip.c_str()) != 0 ||
      SetVcc(millivolts) != 0 || InitTarget(chip.c_str()) != 0) {
    return false;
  }
  Puller puller{&sim};
  VeldorWindowHandle window = VeldorCreateWindow(&Puller::Procedure, &puller);
  SetNotificationWnd(window, 0x400);
  std::vector<std::uint8_t> memory(0x4000);
  f.result = ReadOutData(0xC000, 0x4000, memory.data());
  const auto failed = Clock::now();
  f.to_failure_s = Seconds(failed - puller.at);
  f.cpu_s = CpuSeconds() - puller.cpu_at;
  SetNotificationWnd(nullptr, 0x400);
  VeldorDestroyWindow(window);
  ReleaseTarget();
  SetVcc(0);
  ReleaseCom();
  f.cleanup_s = Seconds(Clock::now() - failed);
  return puller.pulled;
}

bool ProgramRun(const std::string& chip, const fs::path& dir, Figures& f) {
  const fs::path app = dir / "app";
  std::error_code ignored;
  fs::remove_all(app, ignored);
  veldor::testing::MakeProgramFolder(app, VELDOR_PROGRAM_FILE,
                                     {VELDOR_LIBRARY_FILE, VELDOR_PLATFORM_FILE});
  const std::string link = (dir / "line").string();
  const std::string traffic = (dir / "traffic.log").string();
  ChildProcess sim;
  if (!veldor::testing::StartSimulator(sim, ZORA_SIM_PATH, link, chip, {"--pace", "--log", traffic})) {
    return false;
  }
  ChildProcess veldor;
  if (!veldor.Spawn((app / "veldor").string(),
                    {"/COM:1", "/DEV:" + chip, "/SVOLT:3.0", "/CMD:READ", "/RO:2",
                     "/RRANGE:0xC000,0x4000", "/RFILE:" + (dir / "out.txt").string() + ",1"},
                    {{"VELDOR_COM1", link}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}},
                    (dir / "veldor.out").string())) {
    return false;
  }
  // The traffic log has a line per byte: pull the cable once the read-out is under way.
  while (veldor.Running()) {
    if (fs::exists(traffic) && fs::file_size(traffic, ignored) > 200'000) break;
    usleep(2000);
  }
  if (!veldor.Running()) return false;
  const double cpu_at = veldor.CpuSeconds();
  const auto at = Clock::now();
  sim.Kill();
  rusage usage{};
  f.result = veldor.Wait(600'000, &usage);
  f.to_failure_s = Seconds(Clock::now() - at);
  f.cpu_s = CpuSeconds(usage) - cpu_at;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string chip = argc > 1 ? argv[1] : "ZORA16F216";
  if (!veldor::testing::SelectDevice(chip)) {
    std::fprintf(stderr, "%s is not in DEVICE.CFG\n", chip.c_str());
    return 2;
  }
  const int millivolts = veldor::testing::ProgrammingVcc(veldor::testing::SelectedVccRange());
  const fs::path dir =
      fs::temp_directory_path() / ("zora-bench-hang-up-" + std::to_string(getpid()));
  fs::create_directories(dir);

  constexpr int kRuns = 3;
  std::vector<double> lib_time, lib_cpu, lib_cleanup, exe_time, exe_cpu;
  int lib_result = 0;
  int exe_result = 0;
  for (int run = 0; run < kRuns; ++run) {
    Figures f;
    if (!LibraryRun(chip, millivolts, dir, f)) {
      std::fprintf(stderr, "the library run did not get under way\n");
      return 1;
    }
    lib_time.push_back(f.to_failure_s);
    lib_cpu.push_back(f.cpu_s);
    lib_cleanup.push_back(f.cleanup_s);
    lib_result = f.result;
    Figures g;
    if (!ProgramRun(chip, dir, g)) {
      std::fprintf(stderr, "the veldor run did not get under way\n");
      return 1;
    }
    exe_time.push_back(g.to_failure_s);
    exe_cpu.push_back(g.cpu_s);
    exe_result = g.result;
  }
  std::error_code ignored;
  fs::remove_all(dir, ignored);

  std::printf("zora-sim killed in the middle of a paced read-out of 16 KB from %s at 115200 baud\n"
              "(medians of %d runs; goal: a failure code within 2 s, under 0.1 s of CPU)\n",
              chip.c_str(), kRuns);
  std::printf("library: ReadOutData returned %d %.1f ms after the kill, using %.1f ms of CPU;\n"
              "         releasing the target, the supply and the port then took %.1f ms\n",
              lib_result, 1e3 * Median(lib_time), 1e3 * Median(lib_cpu),
              1e3 * Median(lib_cleanup));
  std::printf("veldor:  exit code %d %.1f ms after the kill, using %.1f ms of CPU meanwhile\n",
              exe_result, 1e3 * Median(exe_time), 1e3 * Median(exe_cpu));
  return lib_result == -2 && exe_result == 2 ? 0 : 1;
}
