// How much CPU the library's process burns while it waits for a slow adapter: zora-sim, in a
// process of its own, holds back the answer to the voltage command of InitCom for 2 s.
//
//   bench_wait_cpu [DELAY_MS]
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "figures.h"
#include "sim_process.h"
#include "veldor.h"

int main(int argc, char** argv) {
  const int delay_ms = argc > 1 ? std::atoi(argv[1]) : 2000;
  const std::string link = "/tmp/zora-bench-" + std::to_string(getpid());
  const std::string delay = "0x25:" + std::to_string(delay_ms);
  veldor::testing::ChildProcess sim;
  if (!veldor::testing::StartSimulator(sim, ZORA_SIM_PATH, link, "", {"--delay", delay})) {
    std::fprintf(stderr, "zora-sim did not come up\n");
    return 1;
  }

  const double cpu_before = bench::CpuSeconds();
  const auto wall_before = std::chrono::steady_clock::now();
  const int result = InitCom(link.c_str(), 115200);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_before).count();
  const double cpu = bench::CpuSeconds() - cpu_before;
  ReleaseCom();

  sim.Stop(60000);

  std::printf("InitCom result %d with the adapter's answer held back %d ms\n", result, delay_ms);
  std::printf("wall time %.3f s, CPU time of the library's process %.4f s (%.2f %% of one core)\n",
              wall, cpu, wall > 0 ? 100.0 * cpu / wall : 0.0);
  return result == VELDOR_OK ? 0 : 1;
}
