// The serial ports on Windows: the COM ports the system lists, and why a port does not open, with
// COM<n> mapped to a pseudo-terminal (VELDOR_TEST_PORT, see with_port.py).

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "temp_dir.h"
#include "veldor/platform/ports.h"

namespace {

namespace fs = std::filesystem;
using veldor::platform::DiagnosePort;
using veldor::platform::ListSerialPorts;
using veldor::platform::PortProblem;
using veldor::platform::PortProblemKind;

std::string TestPort() {
  const char* port = std::getenv("VELDOR_TEST_PORT");
  return port != nullptr ? port : "";
}

// A COM number that nobody maps.
constexpr const char* kMissingPort = "COM250";

TEST(PortList, HoldsTheMappedPortInNumberOrder) {
  const std::string port = TestPort();
  ASSERT_FALSE(port.empty()) << "VELDOR_TEST_PORT is not set";
  const std::vector<std::string> ports = ListSerialPorts();
  std::string listed;
  for (const std::string& name : ports) listed += " " + name;
  const auto has = [&ports](const std::string& name) {
    return std::find(ports.begin(), ports.end(), name) != ports.end();
  };
  EXPECT_TRUE(has(port)) << port << " is not among" << listed;
  EXPECT_FALSE(has(kMissingPort)) << listed;
  // Each COM port once, COM9 before COM10.
  std::vector<unsigned long> numbers;
  for (const std::string& name : ports) {
    ASSERT_EQ(name.rfind("COM", 0), 0u) << name;
    numbers.push_back(std::stoul(name.substr(3)));
  }
  EXPECT_TRUE(std::is_sorted(numbers.begin(), numbers.end()));
  EXPECT_EQ(std::adjacent_find(numbers.begin(), numbers.end()), numbers.end());
}

TEST(PortDiagnosis, TellsWhyAPortDoesNotOpen) {
  const std::string port = TestPort();
  ASSERT_FALSE(port.empty()) << "VELDOR_TEST_PORT is not set";
  const veldor::testing::TempDir dir("ports");
  const fs::path folder = dir.path();
  const std::string plain = dir.Write("plain.txt", "not a serial port");
  std::string lower = port;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const struct {
    std::string name;
    PortProblemKind kind;
    std::string device;
  } cases[] = {
      // Above COM9 only the device namespace reaches a port.
      {port, PortProblemKind::kNone, "\\\\.\\" + port},
      {lower, PortProblemKind::kNone, "\\\\.\\" + lower},
      {kMissingPort, PortProblemKind::kNoSuchDevice, std::string("\\\\.\\") + kMissingPort},
      {(folder / "missing" / "port").string(), PortProblemKind::kNoSuchDevice,
       (folder / "missing" / "port").string()},
      // A file opens but takes no line settings.
      {plain, PortProblemKind::kOther, plain},
      // "Access denied": a folder is no port that someone else holds.
      {folder.string(), PortProblemKind::kOther, folder.string()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const PortProblem problem = DiagnosePort(c.name);
    EXPECT_EQ(problem.kind, c.kind);
    EXPECT_EQ(problem.device, c.device);
    if (c.kind == PortProblemKind::kNone) {
      EXPECT_EQ(problem.system_text, "");
    } else {
      // The system's own words, to stand in a sentence of the program's.
      ASSERT_FALSE(problem.system_text.empty());
      EXPECT_NE(problem.system_text.back(), '.') << problem.system_text;
      EXPECT_EQ(problem.system_text.find_first_of("\r\n"), std::string::npos)
          << problem.system_text;
    }
    EXPECT_EQ(problem.group, "");
  }
}

}  // namespace
