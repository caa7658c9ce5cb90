// zora-devcfg's commands, their output and exit codes.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "commands.h"
#include "temp_dir.h"
#include "veldor/data/device_config.h"
#include "veldor/data/device_number.h"

namespace zora::devcfg {
namespace {

struct Result {
  int code;
  std::string out;
  std::string err;
};

// Runs the tool inside the test process, with string streams in place of the standard ones. The
// program's name is not part of args: args[0] is the command.
Result RunTool(const std::vector<std::string>& args) {
  std::ostringstream out;
  std::ostringstream err;
  const int code = Run(args, out, err);
  return {code, out.str(), err.str()};
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(DevcfgTool, CheckAcceptsTheShippedFile) {
  const Result r = RunTool({"check", VELDOR_SHIPPED_DEVICE_CFG});
  EXPECT_EQ(r.code, kExitOk) << r.err;
  // The count follows the shipped file and has to change when a description is added or removed
  // there.
  EXPECT_TRUE(Contains(r.out, "OK, 16 device descriptions")) << r.out;
}

TEST(DevcfgTool, CheckNamesTheFirstMalformedLine) {
  veldor::testing::TempDir dir;
  dir.Write("DEVICE.CFG", "[A]\nDEVICENAME=A\n\n[B]\nDEVICENAME=B\nMEMDEF1=F,0xF000,0x200,8\n"
                          "MEMDEF2=I,0xF100,0x80,2\nVCC=oops\n");
  const std::string path = (dir.path() / "DEVICE.CFG").string();
  const Result r = RunTool({"check", path});
  EXPECT_EQ(r.code, kExitInvalidFile);
  EXPECT_TRUE(Contains(r.err, path + ":7: error:")) << r.err;
  EXPECT_TRUE(Contains(r.err, "MEMDEF2=I,0xF100,0x80,2")) << r.err;
  EXPECT_TRUE(Contains(r.err, "shares addresses")) << r.err;
  EXPECT_TRUE(r.out.empty());

  // list refuses the whole file as well, although description A ahead of the fault is well formed.
  const Result list = RunTool({"list", path});
  EXPECT_EQ(list.code, kExitInvalidFile);
  EXPECT_TRUE(Contains(list.err, ":7: error:"));

  const Result missing = RunTool({"check", (dir.path() / "NONE.CFG").string()});
  // A file that cannot be opened shares its exit code with a malformed one; only the message tells
  // them apart.
  EXPECT_EQ(missing.code, kExitInvalidFile);
  EXPECT_TRUE(Contains(missing.err, "cannot open")) << missing.err;
}

TEST(DevcfgTool, ListShowsMapVoltagesModeAndIdentification) {
  const Result r = RunTool({"list", VELDOR_SHIPPED_DEVICE_CFG});
  ASSERT_EQ(r.code, kExitOk) << r.err;
  // The fragments include the column spacing, so a change of layout breaks them as surely as a
  // wrong value. The sizes agree with the ranges: 96 x 0x200 is 0xC000 bytes, 0x4000 to 0xFFFF.
  for (const std::string part : {
           "[7] ZORA16F4C8    device number 0x8C4",
           "F 0x4000-0xFFFF    96 x 0x0200  main flash",
           "0xFC00-0xFDFF (512 bytes)",
           "1.800 V to 3.600 V, programming from 2.700 V",
           "PMODE      2:",
           "number     0xF4F8, known at 0x0FF0",
           "fuse value (mask 0x4007)",
           "PROHIBITED without programming",
           "number     0x4E4E, known at 0xEFF0",
           "number     0x4C2F, known at 0xCFF0",
           "VPROG      12.500 V",
           "JTAG id    0x91",
       }) {
    EXPECT_TRUE(Contains(r.out, part)) << part;
  }
}

// The words a user writes down become the DEVICEID that the loader reads back as those words.
TEST(DevcfgTool, ScrambleAndUnscrambleRoundTrip) {
  const std::string words = "F164 0007 64F1 0021 FFFF FFFF FFFF FFFF FFFF FFFF 0089 0000";
  std::vector<std::string> args = {"scramble", "ZORA16F114"};
  std::istringstream split(words);
  for (std::string w; split >> w;) args.push_back(w);
  const Result scrambled = RunTool(args);
  ASSERT_EQ(scrambled.code, kExitOk) << scrambled.err;
  // Drops the newline that ends the output; the value goes into a configuration line and an
  // argument below.
  const std::string value = scrambled.out.substr(0, scrambled.out.size() - 1);
  ASSERT_EQ(value.size(), 50u);

  // The loader is a second reader of the value: if scramble and unscramble shared the same
  // mistake, their round trip alone would still pass. Index 10 is the eleventh word, 0089.
  veldor::data::DeviceTable table;
  ASSERT_TRUE(veldor::data::LoadDeviceConfigText(
      "[A]\nDEVICENAME=ZORA16F114\nDEVICEID=" + value + "\n", table));
  EXPECT_EQ(table.DeviceAt(0)->identification[0], 0xF164);
  EXPECT_EQ(table.DeviceAt(0)->identification[10], 0x0089);

  const Result plain = RunTool({"unscramble", "ZORA16F114", value});
  EXPECT_EQ(plain.code, kExitOk);
  EXPECT_EQ(plain.out, words + "\n");
  // Commas and 0x are accepted as well.
  const Result commas = RunTool({"scramble", "ZORA16F114",
                                 "0xF164,0x0007,64F1,21", "FFFF,FFFF,FFFF,FFFF,FFFF,FFFF,89,0"});
  // Words may be spread over arguments in any grouping shown here, and leading zeros may be left
  // out: 21 is 0021 and 89 is 0089.
  EXPECT_EQ(commas.out, scrambled.out);
  // The value belongs to its name.
  EXPECT_NE(RunTool({"unscramble", "ZORA16F124", value}).out, plain.out);
}

TEST(DevcfgTool, UsageErrors) {
  // The scramble rows have no words, eleven, thirteen, and then twelve whose last is five digits
  // long or not hex. Fifty zeros match the length of a real value and are still refused, so length
  // alone does not make one valid.
  const std::vector<std::vector<std::string>> bad = {
      {},
      {"frobnicate"},
      {"check"},
      {"check", "a", "b"},
      {"list"},
      {"scramble", "ZORA16F114"},
      {"scramble", "ZORA16F114", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11"},
      {"scramble", "ZORA16F114", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13"},
      {"scramble", "ZORA16F114", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12345"},
      {"scramble", "ZORA16F114", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "xyz"},
      {"unscramble", "ZORA16F114"},
      {"unscramble", "ZORA16F114", "0x1234"},
      {"unscramble", "ZORA16F114", std::string(50, '0')},
  };
  for (const auto& args : bad) {
    const Result r = RunTool(args);
    // The empty argument list has no args[0] to print, hence the guard.
    EXPECT_EQ(r.code, kExitUsage) << (args.empty() ? "(none)" : args[0]);
    EXPECT_TRUE(Contains(r.err, "usage: zora-devcfg")) << r.err;
  }
  // Help that was asked for goes to out with success; the same usage text after a mistake goes to
  // err.
  const Result help = RunTool({"--help"});
  EXPECT_EQ(help.code, kExitOk);
  EXPECT_TRUE(Contains(help.out, "usage: zora-devcfg"));
}

// The words are still scrambled and the exit code stays kExitOk, so the text on err is the only
// sign that the name gave no number.
TEST(DevcfgTool, WarnsWhenTheNameGivesNoDeviceNumber) {
  const Result r = RunTool({"scramble", "SHORT", "1", "2", "3", "4", "5", "6", "7", "8", "9",
                            "10", "11", "12"});
  EXPECT_EQ(r.code, kExitOk);
  EXPECT_TRUE(Contains(r.err, "device number 0")) << r.err;
}

}  // namespace
}  // namespace zora::devcfg
