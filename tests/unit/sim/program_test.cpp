// zora-sim as a program: prints its port, stops cleanly on SIGTERM, rejects bad options.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "host_port.h"
#include "zora/sim/chip_model.h"

extern char** environ;

namespace zora::sim::test {
namespace {

namespace fs = std::filesystem;

// A pid of -1 means nothing was started. The reader of `out` owns it and has to close it.
struct Child {
  pid_t pid = -1;
  int out = -1;  // its stdout
};

// The arguments are taken by value because the program path is put in front and argv points into
// these very strings, which must stay in place until posix_spawn returns.
Child Spawn(std::vector<std::string> args) {
  args.insert(args.begin(), ZORA_SIM_PROGRAM);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int pipe_fds[2];
  // Without a pipe the default Child is returned, and its pid of -1 fails the callers' ASSERT_GT.
  if (::pipe(pipe_fds) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  Child child;
  if (posix_spawn(&child.pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
    child.pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  // The parent's copy of the write end is closed by now; if it stayed open, ReadLine would never
  // see the end of the output after the child exits.
  child.out = pipe_fds[0];
  return child;
}

// Reads byte by byte so that nothing after the newline is lost to the next call. An empty line and
// the end of the output both give an empty string.
std::string ReadLine(int fd) {
  std::string line;
  char c;
  while (::read(fd, &c, 1) == 1 && c != '\n') line += c;
  return line;
}

// Reaps the child, so call it once per pid. Death by a signal gives 128 plus its number: an
// unhandled SIGTERM (15) would show as 143, not 0.
int ExitCode(pid_t pid) {
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(SimProgramTest, ServesOnItsLinkAndStopsOnSigterm) {
  const auto link = fs::temp_directory_path() / ("zora-sim-prog-" + std::to_string(::getpid()));
  auto child = Spawn({"--link", link.string(), "--model", "ZRA-KOL610"});
  ASSERT_GT(child.pid, 0);
  // Blocks until the program has printed its link, so the port is not opened too early.
  EXPECT_EQ(ReadLine(child.out), link.string());
  {
    HostPort port(link.string());
    ASSERT_TRUE(port.Valid());
    ASSERT_TRUE(port.SetRate(9600));
    ASSERT_TRUE(port.Write({0xC0}));
    EXPECT_EQ(port.Read(1), std::vector<std::uint8_t>{0x41});
  }
  ::kill(child.pid, SIGTERM);
  EXPECT_EQ(ExitCode(child.pid), 0);
  // symlink_status does not follow the link, so a dangling one left behind would still count as
  // existing.
  EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
  ::close(child.out);
}

TEST(SimProgramTest, BadOptionsExitWithTwo) {
  for (std::vector<std::string> args : {std::vector<std::string>{"--baud", "1234"},
                                        {"--faults", "nonsense@1"},
                                        {"--frobnicate"},
                                        {"--chip", "ZORA16X999"},
                                        {"--state", ""}}) {
    auto child = Spawn(args);
    ASSERT_GT(child.pid, 0);
    EXPECT_EQ(ExitCode(child.pid), 2) << args[0];
    ::close(child.out);
  }
}

TEST(SimProgramTest, ListChipsNamesEveryModelWithASummary) {
  auto child = Spawn({"--list-chips"});
  ASSERT_GT(child.pid, 0);
  EXPECT_EQ(ReadLine(child.out), "Chip models:");
  std::vector<std::string> lines;
  for (auto line = ReadLine(child.out); !line.empty(); line = ReadLine(child.out)) {
    lines.push_back(line);
  }
  EXPECT_EQ(ExitCode(child.pid), 0);
  ::close(child.out);
  // Fatal on a mismatch, because the loop below indexes `lines` by the model's number.
  ASSERT_EQ(lines.size(), ChipModels().size() + 1);  // and "none"
  for (std::size_t i = 0; i < ChipModels().size(); ++i) {
    const auto& m = ChipModels()[i];
    // rfind from position 0 is a prefix test, and the trailing space keeps a name from matching a
    // longer one that begins with it.
    EXPECT_EQ(lines[i].rfind("  " + m.name + " ", 0), 0u) << lines[i];
    EXPECT_NE(lines[i].find(m.summary), std::string::npos) << lines[i];
  }
  EXPECT_EQ(lines.back().rfind("  none ", 0), 0u);
}

TEST(SimProgramTest, SavesTheChipStateWhenStopped) {
  const auto base =
      fs::temp_directory_path() / ("zora-sim-prog-state-" + std::to_string(::getpid()));
  const auto state = base.string() + ".hex";
  const auto link = base.string() + ".port";
  auto child = Spawn({"--link", link, "--chip", "blown-fuse", "--state", state});
  ASSERT_GT(child.pid, 0);
  EXPECT_EQ(ReadLine(child.out), link);
  ::kill(child.pid, SIGTERM);
  EXPECT_EQ(ExitCode(child.pid), 0);
  ::close(child.out);
  std::FILE* f = std::fopen(state.c_str(), "r");
  ASSERT_NE(f, nullptr);
  char buf[128] = {};
  const auto n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  // Only the header is compared, as a prefix; the buffer may end in the middle of the contents
  // after it.
  EXPECT_EQ(
      std::string(buf, n).rfind("; zora-sim chip state\n; chip=blown-fuse\n; fuse=blown\n", 0), 0u);
  fs::remove(state);
}

}  // namespace
}  // namespace zora::sim::test
