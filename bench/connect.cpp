// How long connecting takes (SetDeviceType, SetVcc, InitTarget: DEVICE.CFG read twice, the target
// powered and identified, the memory image built) for DEVICE.CFG files of every size the format
// allows, against the shipped file. Each case runs a copy of the library in a folder of its own
// with its own DEVICE.CFG; zora-sim runs in a process of its own with pacing, so that the line
// time is the real one and equal in every case.
//
//   bench_connect [RUNS] [CASE ...]    (default 5 runs of every case; cases by their number)
//
// Prints the median, the lowest and the highest time of each case.
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "library_copy.h"
#include "sim_process.h"
#include "veldor.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kChip = "ZORA16F216";
constexpr int kVcc = 3000;
constexpr std::size_t kSectionBuffer = 32000;  // one section's lines, each with its zero

// The chip's section as shipped, without its memory map.
const std::string kHead =
    "[ZORA16F216]\n"
    "DEVICENAME=ZORA16F216\n"
    "DEVICEID=0xC8EE0007C8EE1A48C5B7C5B7C5B7C5B7C5B7C5B7B3483A48\n"
    "DEFAULTOPTIONS=1,2,1,1,0,2,0xC000,0x4000,1,0xC000,0x4000,1,1,0\n"
    "VCC=1.8,3.6,2.7\n"
    "VFUSE=6.5\n"
    "PMODE=1\n";
const std::string kShippedMap =
    "MEMDEF1=R,0x0200,0x0200,1\n"
    "MEMDEF2=I,0x1000,0x0080,2\n"
    "MEMDEF3=F,0xC000,0x0200,32\n"
    "MEMPROTECT=0x1080,0x0080\n";

// Appends lines made by line(i) for i = first, first + 1, ... while the section still fits its
// buffer.
void FillSection(std::string& section, int first, const std::function<std::string(int)>& line) {
  std::size_t used = 0;
  std::istringstream lines(section);
  for (std::string l; std::getline(lines, l);) used += l.size() + 1;
  for (int i = first;; ++i) {
    const std::string next = line(i);
    if (used + next.size() + 1 > kSectionBuffer - 1) break;
    used += next.size() + 1;
    section += next + "\n";
  }
}

struct Case {
  const char* what;
  std::function<std::string()> file;
};

std::vector<Case> Cases() {
  return {
      {"shipped description", [] { return kHead + kShippedMap; }},
      {"one area of 65,535 empty sections",
       [] { return kHead + kShippedMap + "MEMDEF4=R,0x0400,0,0xFFFF\n"; }},
      {"32,768 one-word sections", [] { return kHead + "MEMDEF1=R,0,2,0x8000\n"; }},
      {"32,768 one-word sections and a full buffer of protected ranges",
       [] {
         std::string s = kHead + "MEMDEF1=R,0,2,0x8000\nMEMPROTECT=0,2\n";
         FillSection(s, 2, [](int i) {
           return "MEMPROTECT" + std::to_string(i) + "=" + std::to_string(2 * i) + ",2";
         });
         return s;
       }},
      {"a full buffer of areas of 65,535 empty sections",
       [] {
         std::string s = kHead + kShippedMap;
         FillSection(s, 4, [](int i) { return "MEMDEF" + std::to_string(i) + "=R,0x0400,0,0xFFFF"; });
         return s;
       }},
      {"65,535 one-byte sections (no whole word: the image takes none)",
       [] { return kHead + "MEMDEF1=R,0,1,0xFFFF\n"; }},
  };
}

// The library's exports from a copy in a folder of its own, beside its own DEVICE.CFG.
struct Library {
  explicit Library(const fs::path& dir) : copy(dir, VELDOR_LIBRARY_FILE, VELDOR_PLATFORM_FILE) {}
  bool loaded() const {
    return init_com && release_com && set_device_type && set_vcc && init_target;
  }

  veldor::testing::LibraryCopy copy;  // first: the exports below are found in it
  decltype(&::InitCom) init_com = copy.Find<decltype(&::InitCom)>("InitCom");
  decltype(&::ReleaseCom) release_com = copy.Find<decltype(&::ReleaseCom)>("ReleaseCom");
  decltype(&::SetDeviceType) set_device_type =
      copy.Find<decltype(&::SetDeviceType)>("SetDeviceType");
  decltype(&::SetVcc) set_vcc = copy.Find<decltype(&::SetVcc)>("SetVcc");
  decltype(&::InitTarget) init_target = copy.Find<decltype(&::InitTarget)>("InitTarget");
};

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  std::vector<std::size_t> chosen;
  for (int i = 2; i < argc; ++i) chosen.push_back(static_cast<std::size_t>(std::atoi(argv[i])));
  const std::vector<Case> cases = Cases();
  if (chosen.empty()) {
    for (std::size_t i = 1; i <= cases.size(); ++i) chosen.push_back(i);
  }

  std::string pattern = (fs::temp_directory_path() / "veldor-bench-connect-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const fs::path dir = pattern;
  const std::string link = (dir / "port").string();
  veldor::testing::ChildProcess sim;
  if (!veldor::testing::StartSimulator(sim, ZORA_SIM_PATH, link, kChip, {"--pace"})) {
    std::fprintf(stderr, "zora-sim did not come up\n");
    return 1;
  }

  int status = 0;
  {
    Library lib(dir);
    if (!lib.loaded() || lib.init_com(link.c_str(), 115200) != VELDOR_OK) {
      std::fprintf(stderr, "no library or no adapter: %s\n", dlerror());
      status = 1;
    }
    for (const std::size_t n : status == 0 ? chosen : std::vector<std::size_t>{}) {
      if (n < 1 || n > cases.size()) continue;
      const Case& c = cases[n - 1];
      const std::string text = c.file();
      std::ofstream(dir / "DEVICE.CFG", std::ios::binary | std::ios::trunc) << text;
      std::vector<double> seconds;
      int result = VELDOR_OK;
      for (int r = 0; r < runs && result == VELDOR_OK; ++r) {
        const auto start = std::chrono::steady_clock::now();
        result = lib.set_device_type(kChip);
        if (result == VELDOR_OK) result = lib.set_vcc(kVcc);
        if (result == VELDOR_OK) result = lib.init_target(kChip);
        seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
      }
      if (result != VELDOR_OK) {
        std::printf("%zu. %s: connecting failed with %d\n", n, c.what, result);
        status = 1;
        continue;
      }
      std::sort(seconds.begin(), seconds.end());
      std::printf("%zu. %s (%zu bytes): median %.3f s, %.3f to %.3f s over %d runs\n", n, c.what,
                  text.size(), seconds[seconds.size() / 2], seconds.front(), seconds.back(), runs);
      std::fflush(stdout);
    }
    if (lib.loaded()) lib.release_com();
  }
  sim.Stop(60000);
  std::error_code ignored;
  fs::remove_all(dir, ignored);
  return status;
}
