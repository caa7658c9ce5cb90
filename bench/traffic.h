// The simulator's traffic log as the benchmarks read it: one line per byte with its simulated
// and real time and its direction, and one per event (an executed command carries the chip's
// working time for it as "chip-us N").
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace bench {

constexpr double kBitsPerByte = 11.0;  // start bit, 8 data bits, even parity, stop bit

// What the simulator's log shows from line `from` on: the bytes in each direction, the time the
// host took to answer (real microseconds, the log's second column: from the last byte of each of
// the adapter's answers leaving the simulator to the host's next byte arriving there), and the
// adapter's working time (simulated microseconds, the first column: from the last byte of a
// frame to the first byte of its answer, less that byte's own wire time).
struct Traffic {
  long long lines = 0;
  long long to_adapter = 0;
  long long to_host = 0;
  long long exchanges = 0;
  long long host_us = 0;
  long long chip_us = 0;
  long long adapter_us = 0;
  std::vector<long long> host_gaps_us;  // each of the host's answers
  // The typical answer, untouched by the few that a loaded machine delays by milliseconds.
  long long MedianHostUs() const {
    if (host_gaps_us.empty()) return 0;
    std::vector<long long> sorted = host_gaps_us;
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2),
                     sorted.end());
    return sorted[sorted.size() / 2];
  }
};

inline Traffic ReadTraffic(const std::string& log, long long from, int baud) {
  // The simulator flushes its log each time it has served the line; give it that moment.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto byte_us = static_cast<long long>(kBitsPerByte * 1e6 / baud + 0.5);
  Traffic t;
  std::ifstream in(log);
  std::string line;
  bool last_to_host = false;
  long long last_real = 0;
  long long last_sim = 0;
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
        t.host_gaps_us.push_back(real_us - last_real);
      }
    } else {
      ++t.to_host;
      if (!last_to_host && t.to_adapter > 0) {
        t.adapter_us += std::max(0LL, sim_us - byte_us - last_sim);
      }
    }
    last_to_host = to_host;
    last_real = real_us;
    last_sim = sim_us;
  }
  return t;
}

}  // namespace bench
