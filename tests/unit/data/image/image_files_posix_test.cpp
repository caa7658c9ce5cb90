// Image files meeting what only POSIX systems have: a named pipe under a file's name, and a
// file size limit that makes writes fail as on a full disk.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "fifo_partner.h"
#include "file_size_limit.h"
#include "image_test_support.h"
#include "temp_dir.h"
#include "veldor.h"
#include "veldor/data/file_type.h"
#include "veldor/data/intel_hex.h"
#include "veldor/data/qx_text.h"

namespace veldor::data::test {
namespace {

std::vector<std::uint16_t> Words(std::size_t n, std::uint16_t first) {
  std::vector<std::uint16_t> w(n);
  for (std::size_t i = 0; i < n; ++i) w[i] = static_cast<std::uint16_t>(first + 0x0101 * i);
  return w;
}

class ImageFilesOnPosix : public ::testing::Test {
 protected:
  std::filesystem::path Path(const char* name) const { return dir_ / name; }

 private:
  veldor::testing::TempDir dir_{"image-files"};
};

// A named pipe under the name of an image file or a read-out file is no file: refused at once,
// where an ordinary open would wait for the pipe's other end for ever.
TEST_F(ImageFilesOnPosix, APipeIsRefusedWithoutBlocking) {
  MemoryImage image = BuildImage(kSmallDevice);
  veldor::testing::FifoPartner source(Path("image.fifo"), veldor::testing::FifoPartner::Side::kWriter);
  ASSERT_TRUE(source.made());
  EXPECT_EQ(ReadQXTextFile(source.path(), image), VELDOR_E_FILE_IO);
  EXPECT_EQ(ReadIntelHexFile(source.path(), image), VELDOR_E_FILE_IO);
  EXPECT_EQ(DetectFileTypeInFile(source.path()), VELDOR_E_FILE_IO);

  veldor::testing::FifoPartner sink(Path("read-out.fifo"), veldor::testing::FifoPartner::Side::kReader);
  ASSERT_TRUE(sink.made());
  {
    QxTextWriter qx;
    EXPECT_FALSE(qx.Open(sink.path()));
    EXPECT_FALSE(qx.Close());
    IntelHexWriter hex;
    EXPECT_FALSE(hex.Open(sink.path()));
    EXPECT_FALSE(hex.WriteWords(0x1000, Words(1, 0)));
    EXPECT_FALSE(hex.Close());
  }
  sink.Finish();
  EXPECT_EQ(sink.bytes_received(), 0u);
}

// A file that takes no more bytes (as on a full disk): the writers open it, and their Close says
// that the file did not get its text, so no caller takes it for a complete file.
TEST_F(ImageFilesOnPosix, CloseReportsTextThatCouldNotBeWritten) {
  const std::vector<std::uint16_t> words(0x800, 0x1234);  // more than a write buffer holds
  {
    veldor::testing::FileSizeLimit full(1000);
    ASSERT_TRUE(full.in_force());
    QxTextWriter qx;
    ASSERT_TRUE(qx.Open(Path("full.txt")));
    EXPECT_TRUE(qx.WriteWords(0xC000, words));
    EXPECT_FALSE(qx.Close());
    IntelHexWriter hex;
    ASSERT_TRUE(hex.Open(Path("full.hex")));
    EXPECT_TRUE(hex.WriteWords(0xC000, words));
    EXPECT_FALSE(hex.Close());
  }
  // Without the limit the same words close fine.
  QxTextWriter qx;
  ASSERT_TRUE(qx.Open(Path("ok.txt")));
  EXPECT_TRUE(qx.WriteWords(0xC000, words));
  EXPECT_TRUE(qx.Close());
}

}  // namespace
}  // namespace veldor::data::test
