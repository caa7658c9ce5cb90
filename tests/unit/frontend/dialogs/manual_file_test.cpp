#include "dialogs/manual_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace veldor::frontend {
namespace {

using veldor::testing::TempDir;

struct Shown {
  std::vector<std::filesystem::path> files;
  bool answer = true;
  bool operator()(const std::filesystem::path& file) {
    files.push_back(file);
    return answer;
  }
};

TEST(ShowManual, ShowsTheFirstPlaceThatHoldsTheManualOnce) {
  TempDir folder("manual");
  std::filesystem::create_directory(folder / "docs");
  folder.Write("docs/manual.md", "# docs");
  folder.Write("manual.md", "# beside");
  // A folder by the manual's name is no manual.
  std::filesystem::create_directory(folder / "share");
  std::filesystem::create_directory(folder / "share" / "manual.md");
  Shown shown;
  const std::string problem =
      ShowManual({folder / "missing.md", folder / "share" / "manual.md",
                  folder / "share" / ".." / "docs" / "manual.md", folder / "manual.md"},
                 "unused", std::ref(shown));
  EXPECT_EQ(problem, "");
  ASSERT_EQ(shown.files.size(), 1u);
  EXPECT_EQ(shown.files[0], std::filesystem::canonical(folder / "docs" / "manual.md"));
}

TEST(ShowManual, SaysWhatIsMissing) {
  TempDir folder("manual");
  folder.Write("manual.md", "# beside");

  Shown nothing_opens;
  nothing_opens.answer = false;
  EXPECT_EQ(ShowManual({folder / "manual.md", folder / "other.md"}, "x", std::ref(nothing_opens),
                       " (a viewer)"),
            "The manual cannot be shown: no program to open it was found (a viewer). It is the file " +
                std::filesystem::canonical(folder / "manual.md").string() + ".");
  // The manual that could not be shown is not looked for in the other places.
  EXPECT_EQ(nothing_opens.files.size(), 1u);

  Shown never_called;
  EXPECT_EQ(ShowManual({folder / "docs" / "manual.md"}, "/opt/veldor/docs/", std::ref(never_called)),
            "The manual cannot be shown: it is not beside the program (manual.md in "
            "/opt/veldor/docs/).");
  EXPECT_TRUE(never_called.files.empty());
}

}  // namespace
}  // namespace veldor::frontend
