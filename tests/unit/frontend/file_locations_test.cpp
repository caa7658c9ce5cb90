// Where VELDOR.INI is read and written and VELDOR.LOG goes, for a portable and an installed copy.
#include "batch/file_locations.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "batch/settings_file.h"
#include "temp_dir.h"

namespace veldor::frontend {
namespace {

// Runs the choice over a table of situations. A writable program directory wins even when the user
// already has a settings file; otherwise the user's file comes before the one beside the program,
// and the latter is read only while the user has none.
TEST(FileLocations, BesideTheProgramOrInTheUsersFolders) {
  const std::string app = "/usr/lib/veldor/";
  const std::string config = "/home/u/.config/";
  const std::string state = "/home/u/.local/state/";
  const std::string beside = app + "VELDOR.INI";
  const std::string own = config + "veldor/VELDOR.INI";
  // An empty settings_store in the expected values means that there is no separate copy to write
  // to. The last case leaves only the state folder empty: the settings still go to the user's
  // folder, but the log falls back to the program's.
  const struct {
    const char* name;
    bool writable;
    std::string config;
    std::string state;
    std::set<std::string> existing;
    FileLocations expected;
  } cases[] = {
      {"a portable copy", true, config, state, {beside, own}, {beside, "", app}},
      {"installed, no files yet", false, config, state, {}, {own, own, state + "veldor/"}},
      {"installed, the site's file beside the program",
       false,
       config,
       state,
       {beside},
       {beside, own, state + "veldor/"}},
      {"installed, the user's own copy",
       false,
       config,
       state,
       {beside, own},
       {own, own, state + "veldor/"}},
      {"installed, no user folders at all", false, "", "", {beside}, {beside, "", app}},
      {"installed, a settings folder but no state folder", false, config, "", {}, {own, own, app}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Existence is answered from the case's own set, so the made-up paths need not exist on the
    // machine that runs the test.
    const FileLocations got =
        ChooseFileLocations(app, c.writable, c.config, c.state,
                            [&c](const std::string& path) { return c.existing.count(path) > 0; });
    EXPECT_EQ(got.settings_file, c.expected.settings_file);
    EXPECT_EQ(got.settings_store, c.expected.settings_store);
    EXPECT_EQ(got.log_directory, c.expected.log_directory);
  }
}

TEST(FileLocations, TheUsersCopyStartsAsACopyOfTheFileThatWasRead) {
  veldor::testing::TempDir dir("locations");
  ProgramState state;
  state.settings_file = dir.File("VELDOR.INI");
  state.settings_store = dir.File("user/veldor/VELDOR.INI");
  dir.Write("VELDOR.INI", "; the site's settings\r\n[Options]\r\n\\Test=1\r\n");

  // Asking for the file to write is what makes the copy. The comparison covers the comment line
  // and the CRLF endings, so the copy has to be exact and not rebuilt from parsed settings.
  ASSERT_EQ(SettingsFileForWriting(state), state.settings_store);
  EXPECT_EQ(dir.Read("user/veldor/VELDOR.INI"),
            "; the site's settings\r\n[Options]\r\n\\Test=1\r\n");
  // Once there, the user's copy is the user's: it is not copied over again.
  dir.Write("user/veldor/VELDOR.INI", "[Options]\r\nLastResult=5\r\n");
  // The user's file now differs from the site's, so a second copy would show up as the loss of
  // LastResult=5.
  ASSERT_EQ(SettingsFileForWriting(state), state.settings_store);
  EXPECT_EQ(dir.Read("user/veldor/VELDOR.INI"), "[Options]\r\nLastResult=5\r\n");

  // A portable copy writes the file it read.
  state.settings_store.clear();
  EXPECT_EQ(SettingsFileForWriting(state), state.settings_file);
}

}  // namespace
}  // namespace veldor::frontend
