// The image-file paths of the exports against zora-sim: what the operations make of files that are
// no regular files, and the order in which a verify looks at its file and at the connection.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "fifo_partner.h"
#include "programming_support.h"
#include "temp_dir.h"
#include "veldor.h"

namespace {

using programming_test::Describe;
using programming_test::Device;
using programming_test::Session;
using veldor::testing::FifoPartner;
using veldor::testing::TempDir;

constexpr const char* kChip = "ZORA16F216";

struct PipeCase {
  const char* what;
  std::function<int(const char*)> call;
};

// A named pipe as the image file, with the target connected and powered: every operation refuses
// it at once with the file error, where an ordinary open would wait for the pipe's writer for ever.
TEST(ImageFilePaths, APipeAsTheImageFileIsAFileError) {
  Session session(kChip);
  ASSERT_TRUE(session);
  const Device device = Describe(kChip);
  TempDir dir("image-paths");
  FifoPartner pipe(dir / "image.txt", FifoPartner::Side::kWriter);
  ASSERT_TRUE(pipe.made());
  const std::vector<PipeCase> cases = {
      {"program, detected", [](const char* f) { return ProgramFile(f, VELDOR_FILE_DETECT, 0, nullptr); }},
      {"program, QX-Text", [](const char* f) { return ProgramFile(f, VELDOR_FILE_QXTEXT, 0, nullptr); }},
      {"verify, Intel-Hex", [](const char* f) { return VerifyFile(f, VELDOR_FILE_INTELHEX); }},
      {"verify range", [](const char* f) { return VerifyFileRange(f, VELDOR_FILE_QXTEXT, 0, 0); }},
      {"erase by file", [](const char* f) { return EraseFile(f, VELDOR_FILE_QXTEXT, 0, nullptr); }},
      {"erase check by file", [](const char* f) { return EraseCheckFile(f, VELDOR_FILE_DETECT); }},
  };
  for (const PipeCase& c : cases) {
    ASSERT_EQ(session.Connect(device), VELDOR_OK) << c.what;
    EXPECT_EQ(c.call(pipe.path().c_str()), VELDOR_E_FILE_IO) << c.what;
  }
}

TEST(ImageFilePaths, APipeAsTheReadOutFileIsAFileErrorAndGetsNothing) {
  Session session(kChip);
  ASSERT_TRUE(session);
  ASSERT_EQ(session.Connect(Describe(kChip)), VELDOR_OK);
  TempDir dir("image-paths");
  FifoPartner pipe(dir / "out.txt", FifoPartner::Side::kReader);
  ASSERT_TRUE(pipe.made());
  EXPECT_EQ(ReadOutFile(0, 0, pipe.path().c_str(), 1), VELDOR_E_FILE_IO);
  EXPECT_EQ(ReadOutFile(0xC000, 0x20, pipe.path().c_str(), 2), VELDOR_E_FILE_IO);
  pipe.Finish();
  EXPECT_EQ(pipe.bytes_received(), 0u);
}

// A data record whose checksum does not match (a byte damaged on its way) ends the run at its
// line, before anything is erased or written: the run never reports success with the record's
// bytes missing from the chip.
TEST(ImageFilePaths, ADamagedIntelHexRecordFailsAtItsLine) {
  Session session(kChip);
  ASSERT_TRUE(session);
  const Device device = Describe(kChip);
  ASSERT_EQ(session.Connect(device), VELDOR_OK);
  const programming_test::ByteMap before = session.Memory(device);
  std::string text = programming_test::IntelHex(programming_test::Fill(0xC000, 0x40, 0x12));
  // The third record's checksum, one off.
  std::size_t line_start = 0;
  for (int line = 1; line < 3; ++line) line_start = text.find('\n', line_start) + 1;
  const std::size_t checksum = text.find('\r', line_start) - 1;
  text[checksum] = text[checksum] == '0' ? '1' : '0';
  TempDir dir("image-paths");
  const std::string file = dir.Write("damaged.hex", text);

  EXPECT_EQ(ProgramFile(file.c_str(), VELDOR_FILE_DETECT, 0x10, nullptr), 0x10003);
  EXPECT_TRUE(programming_test::SameBytes(session.Memory(device), before));
  ASSERT_EQ(session.Connect(device), VELDOR_OK);
  EXPECT_EQ(VerifyFile(file.c_str(), VELDOR_FILE_INTELHEX), 0x10003);
}

// Files as some Windows tools write them: ended by Ctrl-Z, or padded with NUL characters. They
// program and verify like the same files without.
TEST(ImageFilePaths, FilesEndedByCtrlZOrPaddedWithNulsProgram) {
  Session session(kChip);
  ASSERT_TRUE(session);
  const Device device = Describe(kChip);
  TempDir dir("image-paths");
  const programming_test::ByteMap image = programming_test::Fill(0xC000, 0x40, 0x5A);
  const std::vector<std::pair<std::string, std::string>> files = {
      {"ended.txt", programming_test::QxText(image) + "\x1A"},
      {"padded.hex", programming_test::IntelHex(image) + std::string(512, '\0')},
  };
  for (const auto& [name, text] : files) {
    const std::string file = dir.Write(name, text);
    ASSERT_EQ(session.Connect(device), VELDOR_OK) << name;
    EXPECT_EQ(ProgramFile(file.c_str(), VELDOR_FILE_DETECT, 0x02 | 0x10, nullptr), VELDOR_NO_DIFFERENCE) << name;
    EXPECT_EQ(VerifyFile(file.c_str(), VELDOR_FILE_DETECT), VELDOR_NO_DIFFERENCE) << name;
    programming_test::ByteMap chip = session.Memory(device);
    EXPECT_TRUE(programming_test::SameBytes(chip, image)) << name;
  }
}

}  // namespace
