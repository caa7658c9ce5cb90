// Rewriting a profile file in one step, on POSIX systems: permissions, links, and a process
// killed in the middle of its writes.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "files.h"
#include "veldor/platform/profile.h"

namespace {

using veldor::platform::WriteProfileString;

class ProfileReplace : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "veldor-profile-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    path_ = (dir_ / "SETTINGS.INI").string();
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  void Write(const std::string& text) const { veldor::testing::WriteFile(path_, text); }
  std::string Content() const { return veldor::testing::ReadFile(path_); }

  std::filesystem::path dir_;
  std::string path_;
};

TEST_F(ProfileReplace, AWriteLeavesNothingElseInTheFolderAndKeepsPermissionsAndLinks) {
  Write("; kept\n[S]\nK=1\n");
  std::filesystem::permissions(path_, std::filesystem::perms::owner_read |
                                          std::filesystem::perms::owner_write |
                                          std::filesystem::perms::group_read);
  ASSERT_TRUE(WriteProfileString(path_, "S", "K", "2"));
  EXPECT_EQ(Content(), "; kept\n[S]\nK=2\n");
  EXPECT_EQ(std::filesystem::status(path_).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                std::filesystem::perms::group_read);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{"SETTINGS.INI"});

  // Through a link: the link stays a link, its target holds the new value.
  const std::string link = (dir_ / "LINK.INI").string();
  std::filesystem::create_symlink(path_, link);
  ASSERT_TRUE(WriteProfileString(link, "S", "K", "3"));
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(Content(), "; kept\n[S]\nK=3\n");
}

// The file as the rewriter leaves it with one value or the other: a large file, so that a
// write takes long enough to be caught in the middle, with both kinds of line end.
std::string RewrittenFile(const std::string& last_result) {
  std::string text = "; programming station 3\r\n[Program Device System]\r\nPort=COM1\n";
  for (int i = 0; i < 64; ++i)
    text += "; " + std::string(64 * 1024, static_cast<char>('a' + i % 26)) + "\r\n";
  text += "[Options]\r\n\\Test=1\r\nLastResult=" + last_result + "\r\n; end\n";
  return text;
}

TEST_F(ProfileReplace, AProcessKilledWhileItWritesLeavesTheOldOrTheNewFile) {
  const std::string a = "-1";
  const std::string b = "1234567890";
  const std::string with_a = RewrittenFile(a);
  const std::string with_b = RewrittenFile(b);
  // How long one rewrite takes here, so that the kills spread over two of the rewriter's.
  Write(RewrittenFile("0"));
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(WriteProfileString(path_, "Options", "LastResult", b));
  const auto rewrite = std::chrono::steady_clock::now() - start;
  constexpr int kKills = 25;
  for (int kill = 0; kill < kKills; ++kill) {
    SCOPED_TRACE(kill);
    Write(RewrittenFile("0"));
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string program = VELDOR_PROFILE_REWRITER;
    std::string args[] = {program, path_, "Options", "LastResult", a, b};
    char* argv[] = {args[0].data(), args[1].data(), args[2].data(), args[3].data(),
                    args[4].data(), args[5].data(), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    char ready[8] = {};
    ASSERT_EQ(read(out[0], ready, 6), 6) << "the rewriter did not start";
    close(out[0]);
    // Kill it at a different moment of its rewriting each time, and at once when the file is
    // seen in the middle of being written (shorter than both whole files).
    const auto until = std::chrono::steady_clock::now() + rewrite * 2 * (kill + 1) / kKills;
    while (std::chrono::steady_clock::now() < until) {
      struct stat seen {};
      if (stat(path_.c_str(), &seen) == 0 &&
          static_cast<std::size_t>(seen.st_size) < with_a.size()) {
        break;
      }
    }
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the rewriter stopped by itself";
    const std::string content = Content();
    EXPECT_TRUE(content == with_a || content == with_b)
        << "a file of " << content.size() << " bytes, not one of " << with_a.size();
  }
}

}  // namespace
