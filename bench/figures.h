// What the benchmarks measure their figures with: processor time and the median of a few runs.
#pragma once

#include <sys/resource.h>

#include <algorithm>
#include <vector>

namespace bench {

// User and system time together, in seconds.
inline double CpuSeconds(const rusage& usage) {
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The processor time this process has used so far.
inline double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return CpuSeconds(usage);
}

// The middle run, untouched by one that a loaded machine slowed down; 0 without runs.
inline double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

}  // namespace bench
