// Why a port does not open, found on real devices: a pseudo-terminal, one held by another open,
// one without access, a missing name and a file that is no terminal.
#include "veldor/platform/ports.h"

#include <fcntl.h>
#include <pty.h>
#include <stdlib.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "temp_dir.h"

namespace veldor::platform {
namespace {

class PortDiagnosis : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[128] = {};
    ASSERT_EQ(openpty(&master_, &slave_, name, nullptr, nullptr), 0);
    slave_path_ = name;
  }
  void TearDown() override {
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
  }

  int master_ = -1;
  int slave_ = -1;
  std::string slave_path_;
};

TEST_F(PortDiagnosis, AFreeTerminalOpens) {
  const PortProblem problem = DiagnosePort(slave_path_);
  EXPECT_EQ(problem.kind, PortProblemKind::kNone);
  EXPECT_EQ(problem.device, slave_path_);
  EXPECT_EQ(problem.system_text, "");
}

TEST_F(PortDiagnosis, APortLockedByAnotherOpenIsBusy) {
  // As the library holds an open port.
  ASSERT_EQ(flock(slave_, LOCK_EX | LOCK_NB), 0);
  const PortProblem problem = DiagnosePort(slave_path_);
  EXPECT_EQ(problem.kind, PortProblemKind::kBusy);
  EXPECT_FALSE(problem.system_text.empty());
  flock(slave_, LOCK_UN);
  EXPECT_EQ(DiagnosePort(slave_path_).kind, PortProblemKind::kNone) << "free again";
}

TEST_F(PortDiagnosis, MissingNamesAndFilesThatAreNoTerminals) {
  const veldor::testing::TempDir dir("ports");
  dir.Write("plain", "not a terminal");

  const std::string missing = (dir / "ttyUSB9").string();
  ::setenv("VELDOR_COM2", missing.c_str(), 1);
  const struct {
    std::string name;
    PortProblemKind kind;
    std::string device;
  } cases[] = {
      {missing, PortProblemKind::kNoSuchDevice, missing},
      {"COM2", PortProblemKind::kNoSuchDevice, missing},  // the name as the library resolves it
      {(dir / "plain").string(), PortProblemKind::kOther, (dir / "plain").string()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const PortProblem problem = DiagnosePort(c.name);
    EXPECT_EQ(problem.kind, c.kind);
    EXPECT_EQ(problem.device, c.device);
    EXPECT_FALSE(problem.system_text.empty());
  }
  ::unsetenv("VELDOR_COM2");
}

TEST_F(PortDiagnosis, ADeviceTheUserMayNotOpen) {
  // No one but a privileged user may open it; the check runs as an unprivileged one (root
  // becomes nobody in a child process of its own).
  ASSERT_EQ(chmod(slave_path_.c_str(), 0), 0);
  int result[2];
  ASSERT_EQ(pipe(result), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(result[0]);
    if (geteuid() == 0 && setuid(65534) != 0) _exit(2);
    const PortProblem problem = DiagnosePort(slave_path_);
    const std::string answer = std::to_string(static_cast<int>(problem.kind)) + " " + problem.group;
    _exit(write(result[1], answer.data(), answer.size()) > 0 ? 0 : 3);
  }
  close(result[1]);
  char answer[256] = {};
  const ssize_t n = read(result[0], answer, sizeof answer - 1);
  close(result[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  ASSERT_GT(n, 0);
  // The group is the device's own: that of the pseudo-terminals.
  struct stat device {};
  ASSERT_EQ(stat(slave_path_.c_str(), &device), 0);
  const std::string expected_group =
      std::string(" ") + (getgrgid(device.st_gid) ? getgrgid(device.st_gid)->gr_name : "");
  EXPECT_EQ(std::string(answer),
            std::to_string(static_cast<int>(PortProblemKind::kPermissionDenied)) + expected_group);
}

}  // namespace
}  // namespace veldor::platform
