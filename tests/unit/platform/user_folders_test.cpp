// The user's folders from the environment, and whether a folder may be written.
#include "veldor/platform/user_folders.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "temp_dir.h"

namespace veldor::platform {
namespace {

void Set(const char* name, const char* value) {
  if (value == nullptr) {
    ::unsetenv(name);
  } else {
    ::setenv(name, value, 1);
  }
}

TEST(UserFolders, FromTheXdgVariablesOrTheHomeFolder) {
  const struct {
    const char* home;
    const char* config;
    const char* state;
    const char* expected_config;
    const char* expected_state;
  } cases[] = {
      {"/home/u", nullptr, nullptr, "/home/u/.config/", "/home/u/.local/state/"},
      {"/home/u/", nullptr, nullptr, "/home/u/.config/", "/home/u/.local/state/"},
      {"/home/u", "/cfg", "/st/", "/cfg/", "/st/"},
      // A relative path in a variable is to be ignored.
      {"/home/u", "cfg", "", "/home/u/.config/", "/home/u/.local/state/"},
      {nullptr, nullptr, nullptr, "", ""},
      {"relative", nullptr, nullptr, "", ""},
      {nullptr, "/cfg", nullptr, "/cfg/", ""},
  };
  const char* const saved_home = std::getenv("HOME");
  const std::string home = saved_home != nullptr ? saved_home : "";
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.home ? c.home : "(no HOME)") + " " + (c.config ? c.config : "-"));
    Set("HOME", c.home);
    Set("XDG_CONFIG_HOME", c.config);
    Set("XDG_STATE_HOME", c.state);
    EXPECT_EQ(UserConfigFolder(), c.expected_config);
    EXPECT_EQ(UserStateFolder(), c.expected_state);
  }
  Set("HOME", saved_home != nullptr ? home.c_str() : nullptr);
  Set("XDG_CONFIG_HOME", nullptr);
  Set("XDG_STATE_HOME", nullptr);
}

TEST(UserFolders, AFolderWithoutWriteAccessIsNotWritable) {
  const veldor::testing::TempDir dir("folders");
  const std::string pattern = dir.path().string();
  EXPECT_TRUE(FolderWritable(pattern));
  EXPECT_FALSE(FolderWritable(pattern + "/missing"));
  EXPECT_FALSE(FolderWritable(""));
  ASSERT_EQ(chmod(pattern.c_str(), 0555), 0);
  // Asked as a user without the privilege to override permissions: root becomes nobody in a
  // child process (the folder is root's, and others may read and enter it).
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (geteuid() == 0 && setuid(65534) != 0) _exit(2);
    _exit(FolderWritable(pattern) ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  chmod(pattern.c_str(), 0700);
}

}  // namespace
}  // namespace veldor::platform
