// What the program says about a port that does not open: the reason and the next step.
#include "batch/port_advice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace veldor::frontend {
namespace {

using platform::PortProblem;
using platform::PortProblemKind;

// Compares complete sentences, so a change of wording has to be made here too. A port that opens
// gives an empty text. Of the failures, only the "other" kind quotes the system's message; the
// rest use fixed wording.
TEST(PortAdvice, EveryReasonWithItsNextStep) {
  // Passed to most cases, but only the missing-device text lists the ports, joined by a comma and
  // a space. The permission, busy and other cases show that the list is ignored there.
  const std::vector<std::string> two = {"/dev/ttyACM0", "/dev/ttyUSB1"};
  // The last string of each problem is the device's group. "uucp" is used as given, while an empty
  // group and "tty" both lead to the advice to join dialout.
  const struct {
    const char* name;
    PortProblem problem;
    std::vector<std::string> ports;
    const char* text;
  } cases[] = {
      {"opens", {PortProblemKind::kNone, "/dev/ttyUSB0", "", ""}, two, ""},
      {"permission, the device's group",
       {PortProblemKind::kPermissionDenied, "/dev/ttyUSB0", "Permission denied", "uucp"},
       two,
       "/dev/ttyUSB0: permission denied. Add yourself to the group uucp (sudo usermod -aG uucp "
       "$USER), then log out and in again."},
      {"permission, no group known",
       {PortProblemKind::kPermissionDenied, "/dev/ttyS0", "Permission denied", ""},
       two,
       "/dev/ttyS0: permission denied. Add yourself to the group dialout (sudo usermod -aG "
       "dialout $USER), then log out and in again."},
      {"permission, a group that is no serial group",
       {PortProblemKind::kPermissionDenied, "/dev/pts/3", "Permission denied", "tty"},
       two,
       "/dev/pts/3: permission denied. Add yourself to the group dialout (sudo usermod -aG "
       "dialout $USER), then log out and in again."},
      {"missing, with ports present",
       {PortProblemKind::kNoSuchDevice, "/dev/ttyUSB0", "No such file or directory", ""},
       two,
       "/dev/ttyUSB0: no such device. Is the adapter plugged in? Serial ports present: "
       "/dev/ttyACM0, /dev/ttyUSB1."},
      {"missing, no ports at all",
       {PortProblemKind::kNoSuchDevice, "/dev/ttyUSB0", "No such file or directory", ""},
       {},
       "/dev/ttyUSB0: no such device. Is the adapter plugged in? No USB serial port is present."},
      {"busy",
       {PortProblemKind::kBusy, "/dev/ttyUSB0", "Device or resource busy", ""},
       two,
       "/dev/ttyUSB0: busy: another program has the port open. Close it and try again."},
      {"other, in the system's words",
       {PortProblemKind::kOther, "/tmp/file", "Inappropriate ioctl for device", ""},
       two,
       "/tmp/file: Inappropriate ioctl for device."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The function gets both the problem and the port list as arguments, so the test needs no real
    // device.
    EXPECT_EQ(PortAdviceText(c.problem, c.ports), c.text);
  }
}

// A first start without VELDOR.INI has no port at all: the advice is where to name one, not a
// device that is missing under an empty name.
TEST(PortAdvice, NoPortNameSaysWhereToNameOne) {
  EXPECT_EQ(DiagnosePortName(""),
            "no port is chosen: choose the adapter's port in the COM Port list, or name it with "
            "/COM:n or with Port= in VELDOR.INI.");
  EXPECT_EQ(DiagnosePortName("/nonexistent/ttyUSB9").rfind("/nonexistent/ttyUSB9: no such device.", 0),
            0u);
}

}  // namespace
}  // namespace veldor::frontend
