/*
 * Checks how ResolvePortName turns a port name into a device path, using a table of names with at
 * most one environment variable set for each. The fixture clears the variables it knows, sets the
 * one the case asks for, and clears them again afterwards, so cases do not affect each other. The
 * test body then only compares the result with the expected path.
 */
#include <stdlib.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "veldor/platform/serial.h"

namespace veldor::platform {
namespace {

// value is used only when variable is not null. A variable named in a case must also be listed in
// kVariables, or it would stay set for later cases.
struct NameCase {
  const char* name;
  const char* variable;  // set for this case only, or null
  const char* value;
  const char* expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// NameCase; failures then show the port name instead of raw bytes.
void PrintTo(const NameCase& c, std::ostream* os) { *os << '"' << c.name << '"'; }

class ResolvePortNameTable : public testing::TestWithParam<NameCase> {
 protected:
  void SetUp() override {
    // No variable from the environment of the run may leak into a case.
    for (const char* v : kVariables) ::unsetenv(v);
    // Runs after the clearing loop, which would otherwise remove it again. An empty value still
    // sets the variable, which is not the same as leaving it unset.
    if (GetParam().variable != nullptr) ::setenv(GetParam().variable, GetParam().value, 1);
  }
  void TearDown() override {
    for (const char* v : kVariables) ::unsetenv(v);
  }

  // VELDOR_COM12 is set by no case, but it is cleared because "com12" expects the default path.
  static constexpr const char* kVariables[] = {"VELDOR_COM1", "VELDOR_COM3", "VELDOR_COM03",
                                               "VELDOR_COM12"};
};

TEST_P(ResolvePortNameTable, Resolves) {
  EXPECT_EQ(ResolvePortName(GetParam().name), GetParam().expected);
}

// The default path counts from zero, so "com12" gives 12 - 1 = 11 and /dev/ttyS11. The variable is
// looked up by the digits as written: "COM03" ignores VELDOR_COM3 and falls back to /dev/ttyS2. An
// empty variable counts as unset. Names that are not "COM" plus a usable number, including COM0
// and a number too long to hold, come back unchanged.
INSTANTIATE_TEST_SUITE_P(
    Names, ResolvePortNameTable,
    testing::Values(
        NameCase{"COM1", nullptr, nullptr, "/dev/ttyS0"},
        NameCase{"COM4", nullptr, nullptr, "/dev/ttyS3"},
        NameCase{"com12", nullptr, nullptr, "/dev/ttyS11"},
        NameCase{"cOm3", "VELDOR_COM3", "/dev/ttyUSB0", "/dev/ttyUSB0"},
        NameCase{"COM3", "VELDOR_COM3", "/tmp/sim-link", "/tmp/sim-link"},
        NameCase{"COM3", "VELDOR_COM3", "", "/dev/ttyS2"},
        NameCase{"COM3", "VELDOR_COM1", "/dev/ttyUSB0", "/dev/ttyS2"},
        NameCase{"COM03", "VELDOR_COM03", "/dev/ttyACM0", "/dev/ttyACM0"},
        NameCase{"COM03", "VELDOR_COM3", "/dev/ttyACM0", "/dev/ttyS2"},
        NameCase{"/dev/ttyUSB0", nullptr, nullptr, "/dev/ttyUSB0"},
        NameCase{"/dev/x", nullptr, nullptr, "/dev/x"},
        NameCase{"COM1/x", "VELDOR_COM1", "/dev/ttyUSB0", "COM1/x"},
        NameCase{"COM0", nullptr, nullptr, "COM0"},
        NameCase{"COMx", nullptr, nullptr, "COMx"},
        NameCase{"COM", nullptr, nullptr, "COM"},
        NameCase{"COM1a", nullptr, nullptr, "COM1a"},
        NameCase{"COM-1", nullptr, nullptr, "COM-1"},
        NameCase{"COM 1", nullptr, nullptr, "COM 1"},
        NameCase{"COM99999999999999999999999", nullptr, nullptr, "COM99999999999999999999999"},
        NameCase{"LPT1", nullptr, nullptr, "LPT1"},
        NameCase{"", nullptr, nullptr, ""}));

}  // namespace
}  // namespace veldor::platform
