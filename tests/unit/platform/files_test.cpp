// Regular files only: what opens, what is refused, and that a refused name is left as it was and
// never blocks the caller.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <utility>

#include "fifo_partner.h"
#include "temp_dir.h"
#include "veldor/platform/files.h"

namespace {

using veldor::platform::FileAccess;
using veldor::platform::OpenRegular;
using veldor::testing::FifoPartner;
using veldor::testing::TempDir;

std::string ReadAll(std::FILE* file) {
  std::string text;
  for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) text.push_back(static_cast<char>(c));
  return text;
}

TEST(RegularFiles, ReadsAnExistingFileAsItIs) {
  TempDir dir("files");
  dir.Write("image.txt", std::string("@F000\r\n\0\x1A", 9));
  const auto file = OpenRegular(dir / "image.txt", FileAccess::kRead);
  ASSERT_TRUE(file);
  EXPECT_EQ(ReadAll(file.get()), std::string("@F000\r\n\0\x1A", 9));  // binary: nothing translated
}

TEST(RegularFiles, WritingCreatesOrEmptiesTheFile) {
  TempDir dir("files");
  for (const bool existed : {false, true}) {
    if (existed) dir.Write("out.txt", "an older and longer read-out\n");
    {
      const auto file = OpenRegular(dir / "out.txt", FileAccess::kWrite);
      ASSERT_TRUE(file) << existed;
      std::fputs("q\r\n", file.get());
    }
    EXPECT_EQ(dir.Read("out.txt"), "q\r\n") << existed;
  }
}

TEST(RegularFiles, AppendingCreatesOrKeepsTheFile) {
  TempDir dir("files");
  for (const auto& [line, expected] : {std::pair{"1\n", "1\n"}, std::pair{"2\n", "1\n2\n"}}) {
    {
      const auto file = OpenRegular(dir / "trace.txt", FileAccess::kAppend);
      ASSERT_TRUE(file) << line;
      std::fputs(line, file.get());
    }
    EXPECT_EQ(dir.Read("trace.txt"), expected);
  }
}

TEST(RegularFiles, RefusesNamesThatAreNoRegularFile) {
  TempDir dir("files");
  std::filesystem::create_directory(dir / "folder");
  for (const FileAccess access : {FileAccess::kRead, FileAccess::kWrite, FileAccess::kAppend}) {
    EXPECT_FALSE(OpenRegular(dir / "folder", access));
    EXPECT_FALSE(OpenRegular("/dev/null", access));  // a device takes and gives nothing real
    EXPECT_FALSE(OpenRegular(dir / "no" / "such" / "folder", access));
  }
  EXPECT_FALSE(OpenRegular(dir / "missing.txt", FileAccess::kRead));
  EXPECT_FALSE(dir.Exists("missing.txt"));
}

// A pipe would block an ordinary open until its other end came; it is refused at once.
TEST(RegularFiles, RefusesAPipeWithoutWaitingForItsOtherEnd) {
  TempDir dir("files");
  FifoPartner writer(dir / "read.fifo", FifoPartner::Side::kWriter);
  ASSERT_TRUE(writer.made());
  EXPECT_FALSE(OpenRegular(writer.path(), FileAccess::kRead));

  FifoPartner reader(dir / "write.fifo", FifoPartner::Side::kReader);
  ASSERT_TRUE(reader.made());
  EXPECT_FALSE(OpenRegular(reader.path(), FileAccess::kWrite));
  EXPECT_FALSE(OpenRegular(reader.path(), FileAccess::kAppend));
  reader.Finish();
  EXPECT_EQ(reader.bytes_received(), 0u);
  struct stat status {};
  ASSERT_EQ(::stat(reader.path().c_str(), &status), 0);
  EXPECT_TRUE(S_ISFIFO(status.st_mode));  // still the pipe, not replaced by a file
}

}  // namespace
