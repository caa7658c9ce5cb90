// Paths as Windows users write them: a backslash, a slash or a drive's colon ends a folder, so
// that the image file's folder, the read-out file beside it and a log file named with its
// folder come out as the user meant.
#include <gtest/gtest.h>

#include <string>

#include "batch/program_state.h"

namespace veldor::frontend {
namespace {

TEST(WindowsPaths, TheImageFilesFolderEndsAtItsLastSeparator) {
  struct Case {
    std::string_view path;
    std::string_view folder;
    std::string_view name;
  };
  const Case cases[] = {
      {"C:\\work\\app.txt", "C:\\work\\", "app.txt"},
      {"Z:\\tmp\\dir.v2\\image", "Z:\\tmp\\dir.v2\\", "image"},
      {"C:/work/app.hex", "C:/work/", "app.hex"},
      {"C:\\mixed/dir\\app.txt", "C:\\mixed/dir\\", "app.txt"},
      {"C:app.txt", "C:", "app.txt"},
      {"\\\\server\\share\\app.txt", "\\\\server\\share\\", "app.txt"},
      {"app.txt", "", "app.txt"},
  };
  for (const Case& c : cases) {
    ProgramState state;
    ASSERT_TRUE(SetImageFilePath(state, c.path)) << c.path;
    EXPECT_EQ(state.image_directory.str(), c.folder) << c.path;
    EXPECT_EQ(state.image_file_name.str(), c.name) << c.path;
    EXPECT_EQ(ImageFilePathOf(state), c.path);
  }
}

TEST(WindowsPaths, ANameWithoutAFolderLiesBesideTheImageOrTheProgram) {
  ProgramState state;
  ASSERT_TRUE(state.program_directory.Assign("C:\\Programs\\ZORA16\\"));
  ASSERT_TRUE(SetImageFilePath(state, "D:\\images\\app.txt"));

  struct Case {
    std::string_view name;
    std::string_view read_out;
    std::string_view log;
  };
  const Case cases[] = {
      {"out.txt", "D:\\images\\out.txt", "C:\\Programs\\ZORA16\\out.txt"},
      {"E:\\saved\\out.txt", "E:\\saved\\out.txt", "E:\\saved\\out.txt"},
      {"sub/out.txt", "sub/out.txt", "sub/out.txt"},
      {"E:out.txt", "E:out.txt", "E:out.txt"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(SetReadOutFilePath(state, c.name));
    EXPECT_EQ(state.read_out_path.str(), c.read_out) << c.name;
    ASSERT_TRUE(SetLogFilePath(state, c.name));
    EXPECT_EQ(state.log_file_path.str(), c.log) << c.name;
  }
}

}  // namespace
}  // namespace veldor::frontend
