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

}  // namespace
