// The DEVICE.CFG grammar: one line (or a few) of file text per row and the verdict the loader
// must reach for it.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "temp_dir.h"
#include "veldor/data/device_config.h"

namespace veldor::data {
namespace {

const std::string kDigits48 = "0123456789ABCDEF0123456789abcdef0123456789ABCDEF";
const std::string kOptions = "1,1,1,1,0,2,0xF000,0x1000,1,0xF000,0x1000,1,1,0";

struct Loaded {
  bool ok = false;
  DeviceTable table;
  LoadFailure failure;
};

Loaded Load(const std::string& text) {
  Loaded l;
  l.ok = LoadDeviceConfigText(text, l.table, &l.failure);
  return l;
}

// The lines inside a section that is named already.
Loaded LoadInSection(const std::string& lines) {
  return Load("[T]\nDEVICENAME=Device\n" + lines + "\n");
}

struct Row {
  std::string lines;
  bool ok;
};

void ExpectVerdicts(const std::vector<Row>& rows) {
  for (const Row& row : rows) {
    const Loaded l = LoadInSection(row.lines);
    EXPECT_EQ(l.ok, row.ok) << "lines: " << row.lines << "\nreason: " << l.failure.reason;
    EXPECT_EQ(l.table.DeviceCount(), row.ok ? 1 : 0) << row.lines;
  }
}

TEST(DeviceConfigGrammar, KeyLines) {
  ExpectVerdicts({
      {"; a comment", true},
      {";DEVICENAME=commented out", true},
      {"   ; a comment after blanks", true},
      {"UNKNOWN=1", false},
      {"VCC", false},                         // no '=' at all
      {"VCC=", false},                        // nothing after '='
      {"VCC=    ", false},                    // the trailing blanks are cut first
      {"=VCC=1.8,3.6,2.7", true},             // leading '=' are passed over
      {"===VCC=1.8,3.6,2.7", true},
      {"==", false},
      {"=1.8", false},                        // '1.8' is the key, and there is no value
      {"  VCC   =1.8,3.6,2.7", true},         // the key is trimmed
      {"vcc=1.8,3.6,2.7", true},              // keys ignore case
      {"VcC=1.8,3.6,2.7", true},
      {"V CC=1.8,3.6,2.7", false},
      {"VCC\t=1.8,3.6,2.7", false},           // only blanks are trimmed, not tabs
      {"\tVCC=1.8,3.6,2.7", false},
      {"VCC=1.8,3.6,2.7\r", true},
      {"VCC=1.8,3.6,2.7   \r", true},
      {"[not a header", false},
      {"devicename=Other", false},            // the section has its name already
  });
}

TEST(DeviceConfigGrammar, KeysThatMayAppearOnce) {
  const std::string id = "DEVICEID=0x" + kDigits48;
  ExpectVerdicts({
      {"VCC=1.8,3.6,2.7\nVCC=1.8,3.6,2.7", false},
      {"VCC=1.8,3.6,2.7\nvcc=2,3,2", false},
      {"VPROG=12.5\nVPROG=12.5", false},
      {"VFUSE=6.5\nVFUSE=6.5", false},
      {"PMODE=1\nPMODE=1", false},
      {"DEFAULTOPTIONS=" + kOptions + "\nDEFAULTOPTIONS=" + kOptions, false},
      {id + "\n" + id, false},
      {"VCC=1.8,3.6,2.7\nVPROG=12.5\nVFUSE=6.5\nPMODE=1\nDEFAULTOPTIONS=" + kOptions + "\n" + id,
       true},
  });
}

TEST(DeviceConfigGrammar, MemoryAreas) {
  ExpectVerdicts({
      {"MEMDEF1=F,0xF000,0x200,8", true},
      {"memdef1=f,0xf000,0x200,8", true},
      {"MEMDEF1= F ,0xF000,0x200,8", true},
      {"MEMDEF1=R,0x200,0x100,1\nMEMDEF2=F,0xF000,0x200,8", true},
      {"MEMDEF1=R,0x200,0x100,1\n; between\nMEMDEF2=F,0xF000,0x200,8", true},
      {"MEMDEF2=F,0xF000,0x200,8", false},                               // 2 before 1
      {"MEMDEF2=F,0xF000,0x200,8\nMEMDEF1=R,0x200,0x100,1", false},
      {"MEMDEF1=R,0x200,0x100,1\nMEMDEF3=F,0xF000,0x200,8", false},      // a number left out
      {"MEMDEF1=R,0x200,0x100,1\nMEMDEF1=F,0xF000,0x200,8", false},
      {"MEMDEF01=F,0xF000,0x200,8", false},
      {"MEMDEF=F,0xF000,0x200,8", false},
      {"MEMDEFX=F,0xF000,0x200,8", false},
      {"MEMDEF1=X,0xF000,0x200,8", false},
      {"MEMDEF1=FF,0xF000,0x200,8", false},
      {"MEMDEF1=,0xF000,0x200,8", false},        // the first element is then 0xF000
      {"MEMDEF1=0xF000,0x200,8", false},
      {"MEMDEF1=F,0xF000,0x200,0", false},       // count 0
      {"MEMDEF1=F,0xF000,0x200", false},
      {"MEMDEF1=F,0xF000,0x200,8,1", false},
      {"MEMDEF1=F,0x10000,0x200,1", false},
      {"MEMDEF1=F,0xF000,0x10000,1", false},
      {"MEMDEF1=F,0xF000,0x200,0x10000", false},
      {"MEMDEF1=F,,0xF000,,,0x200,8,", true},    // consecutive commas are one separator
      {"MEMDEF1=,F,0xF000,0x200,8", true},
      {"MEMDEF1=F,0xF000,0x200,8\nMEMDEF2=I,0xFFFE,2,1", false},         // shares a word
      {"MEMDEF1=F,0xF000,0x200,8\nMEMDEF2=I,0xEFFE,4,1", false},         // shares 0xF000
      {"MEMDEF1=F,0xF000,0x200,8\nMEMDEF2=I,0xEFFE,2,1", true},          // only touches
      {"MEMDEF1=R,0x200,0x100,1\nMEMDEF2=R,0x2FF,1,1", false},           // one byte is enough
      {"MEMDEF1=F,0,2,0x8000", true},                                    // the whole 64 KB
      {"MEMDEF1=F,0,2,0x8001", false},                                   // then wraps onto itself
      {"MEMDEF1=F,0xFFFF,0xFFFF,2", false},                              // 2nd starts at 0xFFFE
      {"MEMDEF1=F,0xFF00,0x200,1\nMEMDEF2=R,0,0x10,1", true},            // runs past 0xFFFF, no wrap
      {"MEMDEF1=F,0x1000,0,5\nMEMDEF2=R,0x1000,0x10,1", true},           // length 0 holds nothing
      {"MEMDEF1=E,0,1,1\nMEMDEF2=C,1,1,1\nMEMDEF3=P,2,1,1\nMEMDEF4=I,3,1,1", true},
  });
}

TEST(DeviceConfigGrammar, ProtectedRanges) {
  ExpectVerdicts({
      {"MEMPROTECT=0x1080,0x80", true},
      {"memprotect=0x1080,0x80", true},
      {"MEMPROTECT1=0x1080,0x80", false},
      {"MEMPROTECT2=0x1080,0x80", false},
      {"MEMPROTECT=0x1080,0x80\nMEMPROTECT2=0xFC00,0x200\nMEMPROTECT3=0,2", true},
      {"MEMPROTECT=0x1080,0x80\nMEMPROTECT=0xFC00,0x200", false},
      {"MEMPROTECT=0x1080,0x80\nMEMPROTECT3=0xFC00,0x200", false},
      {"MEMPROTECT=0x1080,0x80\nMEMPROTECT02=0xFC00,0x200", false},
      {"MEMPROTECTX=1,2", false},
      {"MEMPROTECT=0x1080", false},
      {"MEMPROTECT=0x1080,0x80,1", false},
      {"MEMPROTECT=0x1080,0x10000", false},
  });
}

TEST(DeviceConfigGrammar, Numbers) {
  ExpectVerdicts({
      {"MEMPROTECT=65535,1", true},
      {"MEMPROTECT=65536,1", false},
      {"MEMPROTECT=0xFFFF,1", true},
      {"MEMPROTECT=0Xffff,1", true},
      {"MEMPROTECT=0177777,1", true},     // octal 0xFFFF
      {"MEMPROTECT=0200000,1", false},    // octal 0x10000
      {"MEMPROTECT=0,1", true},
      {"MEMPROTECT=08,1", false},         // not an octal digit
      {"MEMPROTECT=0x,1", false},
      {"MEMPROTECT=0xG,1", false},
      {"MEMPROTECT=+1,1", false},
      {"MEMPROTECT=-1,1", false},
      {"MEMPROTECT=1e2,1", false},
      {"MEMPROTECT= 1 ,1", true},         // each element is trimmed
      {"MEMPROTECT=1 2,1", false},
      {"MEMPROTECT=1\t,1", false},
      {"MEMPROTECT=1, ,2", false},        // an element of blanks is no number
      {"MEMPROTECT=99999999999999999999999,1", false},
  });
}

TEST(DeviceConfigGrammar, DeviceId) {
  ExpectVerdicts({
      {"DEVICEID=0x" + kDigits48, true},
      {"DEVICEID=0X" + kDigits48, true},
      {"DEVICEID= 0x" + kDigits48, true},
      {"DEVICEID=0x" + kDigits48.substr(1), false},        // 47 digits
      {"DEVICEID=0x" + kDigits48 + "0", false},            // 49 digits
      {"DEVICEID=" + kDigits48, false},                    // no 0x
      {"DEVICEID=00" + kDigits48.substr(2), false},
      {"DEVICEID=0x0123 " + kDigits48.substr(4), false},   // blank between groups
      {"DEVICEID=0x" + kDigits48.substr(0, 47) + "G", false},
      {"DEVICEID=0x" + kDigits48 + ",", false},
  });
}

TEST(DeviceConfigGrammar, DefaultOptions) {
  ExpectVerdicts({
      {"DEFAULTOPTIONS=" + kOptions, true},
      {"DEFAULTOPTIONS=1,2,1,1,1,3,0xFFFF,0xFFFF,2,0xFFFF,0xFFFF,2,1,1", true},  // all maxima
      {"DEFAULTOPTIONS=0,0,0,0,0,0,0,0,0,0,0,0,0,0", true},
      {"DEFAULTOPTIONS=1,1,1,1,0,2,0,0,1,0,0,1,1", false},        // 13
      {"DEFAULTOPTIONS=1,1,1,1,0,2,0,0,1,0,0,1,1,0,0", false},    // 15
      {"DEFAULTOPTIONS=2,1,1,1,0,2,0,0,1,0,0,1,1,0", false},
      {"DEFAULTOPTIONS=1,3,1,1,0,2,0,0,1,0,0,1,1,0", false},
      {"DEFAULTOPTIONS=1,1,1,1,0,4,0,0,1,0,0,1,1,0", false},      // position 6 is at most 3
      {"DEFAULTOPTIONS=1,1,1,1,0,2,0x10000,0,1,0,0,1,1,0", false},
      {"DEFAULTOPTIONS=1,1,1,1,0,2,0,0,3,0,0,1,1,0", false},
      {"DEFAULTOPTIONS=1,1,1,1,0,2,0,0,1,0,0,3,1,0", false},
      {"DEFAULTOPTIONS=1,1,1,1,0,2,0,0,1,0,0,1,2,0", false},
      {"DEFAULTOPTIONS=1,1,1,1,0,2,0,0,1,0,0,1,1,2", false},
      {"DEFAULTOPTIONS=1,,1,1,1,0,2,0,0,1,0,0,1,1,0,", true},     // empty elements do not count
  });
}

TEST(DeviceConfigGrammar, Voltages) {
  ExpectVerdicts({
      {"VCC=1.8,3.6,2.7", true},
      {"VCC=1.8,3.6", false},
      {"VCC=1.8,3.6,", false},
      {"VCC=1.8,3.6,2.7,4.2", true},        // a fourth value is not looked at
      {"VCC=1.8,3.6,2.7,not a voltage", true},
      {"VCC=1.8,,3.6,2.7", true},
      {"VCC=20.5,3.6,2.7", false},
      {"VCC=1.8V,3.6,2.7", false},
      {"VCC=1.8 V,3.6,2.7", false},
      {"VCC=-0.1,3.6,2.7", false},
      {"VCC=+1.8,3.6,2.7", true},
      {"VCC=.5,1.,2", true},
      {"VCC=.,1,2", false},
      {"VCC=1e,1,2", false},
      {"VCC=inf,1,2", false},
      {"VCC=nan,1,2", false},
      {"VCC=0x1p1,1,2", false},
      {"VCC=1,8,3", true},                  // a decimal comma splits the value
      {"VPROG=12.5", true},
      {"VPROG= 12.5", true},
      {"VPROG=12.5,ignored", true},
      {"VPROG=12.5 V", false},
      {"VPROG=20", true},
      {"VPROG=20.0000001", false},
      {"VPROG=1e999", false},
      {"VFUSE=6.5", true},
      {"VFUSE=6,5", true},                  // 6 V: the rest after the comma is ignored
      {"VFUSE=six", false},
  });
}

TEST(DeviceConfigGrammar, ProgrammingMode) {
  ExpectVerdicts({
      {"PMODE=0", true},
      {"PMODE=1", true},
      {"PMODE=2", true},
      {"PMODE=3", false},
      {"PMODE=-1", false},
      {"PMODE=1x", true},
      {"PMODE=2.5", true},
      {"PMODE= 2", true},
      {"PMODE=+1", true},
      {"PMODE=x", false},
      {"PMODE=99999999999999999999999", false},
  });
}

// The overlap rule against a plain model of it: every section start + i x length in 16 bits,
// every section's last address in 32 bits, any two sections that share an address refused.
TEST(DeviceConfigGrammar, OverlapVerdictsMatchTheSectionBySectionRule) {
  struct Section {
    std::uint32_t first, last;
  };
  std::mt19937 random(4711);
  int accepted = 0;
  int refused = 0;
  auto pick = [&](std::uint32_t limit) { return std::uniform_int_distribution<std::uint32_t>(0, limit)(random); };
  for (int round = 0; round < 400; ++round) {
    std::string lines;
    std::vector<Section> sections;
    bool overlap = false;
    const std::uint32_t areas = 1 + pick(3);
    for (std::uint32_t n = 1; n <= areas; ++n) {
      // Small and large lengths and counts, so that areas wrap past 0xFFFF now and then.
      const std::uint32_t start = pick(0xFFFF);
      const std::uint32_t length = pick(3) == 0 ? pick(0xFFFF) : pick(0x800);
      const std::uint32_t count = 1 + (pick(3) == 0 ? pick(200) : pick(8));
      lines += "MEMDEF" + std::to_string(n) + "=F," + std::to_string(start) + "," +
               std::to_string(length) + "," + std::to_string(count) + "\n";
      for (std::uint32_t i = 0; i < count && length > 0; ++i) {
        const Section s{(start + i * length) & 0xFFFFu, ((start + i * length) & 0xFFFFu) + length - 1};
        for (const Section& t : sections) overlap = overlap || (s.first <= t.last && t.first <= s.last);
        sections.push_back(s);
      }
    }
    const Loaded l = LoadInSection(lines);
    ASSERT_EQ(l.ok, !overlap) << lines << l.failure.reason;
    ++(l.ok ? accepted : refused);
  }
  // Both verdicts come up often enough to mean something.
  EXPECT_GT(accepted, 60);
  EXPECT_GT(refused, 60);
}

// Rows whose value is checked, not only the verdict.
TEST(DeviceConfigGrammar, VoltagesAreMillivoltsWithTheFractionCut) {
  struct Case {
    std::string text;
    std::int32_t millivolts;
  };
  const std::vector<Case> cases = {
      {"1.8", 1800},  {"3.6", 3600},    {"2.7", 2700},      {"20", 20000}, {"0", 0},
      {"-0", 0},      {"12.5", 12500},  {"1e1", 10000},     {"+6.5", 6500}, {"0.0009", 0},
      {"1.001", 1000},  // 1.001 x 1000 is just below 1001 in double precision
      {"1e-999", 0},    // too small for a double: zero
      {"  4.2  ", 4200},
  };
  for (const Case& c : cases) {
    const Loaded l = LoadInSection("VPROG=" + c.text);
    ASSERT_TRUE(l.ok) << c.text << ": " << l.failure.reason;
    EXPECT_EQ(l.table.DeviceAt(0)->vprog, c.millivolts) << c.text;
  }
  const Loaded vcc = LoadInSection("VCC=1.8,3.6,2.7");
  ASSERT_TRUE(vcc.ok);
  const DeviceDescription& d = *vcc.table.DeviceAt(0);
  EXPECT_EQ(d.vcc_min, 1800);
  EXPECT_EQ(d.vcc_max, 3600);
  EXPECT_EQ(d.vcc_min_program, 2700);
  EXPECT_EQ(d.vfuse, 0) << "absent keys leave 0";
  EXPECT_EQ(d.pmode, 0);
}

TEST(DeviceConfigGrammar, ValuesAsRead) {
  const Loaded l = LoadInSection(
      "MEMDEF1=f,0xf000,0x200,8\n"
      "MEMDEF2=c,010,8,1\n"
      "MEMDEF3=p,,32768,,16,3\n"
      "MEMPROTECT=0x1080,0x80\n"
      "MEMPROTECT2=020,0x10\n"
      "DEFAULTOPTIONS=1,2,0,1,0,3,0x10,020,2,16,0xFFFF,2,1,1\n"
      "PMODE=1x");
  ASSERT_TRUE(l.ok) << l.failure.reason;
  const DeviceDescription& d = *l.table.DeviceAt(0);
  EXPECT_EQ(d.areas, (std::vector<MemoryArea>{{2, 0xF000, 0x200, 8}, {4, 8, 8, 1}, {5, 32768, 16, 3}}));
  EXPECT_EQ(d.protected_ranges, (std::vector<ProtectedRange>{{0x1080, 0x80}, {16, 16}}));
  EXPECT_EQ(d.default_options,
            (std::array<std::int32_t, kDefaultOptionCount>{1, 2, 0, 1, 0, 3, 16, 16, 2, 16, 0xFFFF, 2, 1, 1}));
  EXPECT_EQ(d.pmode, 1);
}

// ---- Whole files ------------------------------------------------------------------------

struct FileRow {
  std::string text;
  bool ok;
  int count;
};

TEST(DeviceConfigFile, Structure) {
  const std::vector<FileRow> rows = {
      {"", true, 0},
      {"\n\n   \n", true, 0},
      {"no section at all\nDEVICENAME=X\n", true, 0},       // lines before the first header
      {"text before\n[A]\nDEVICENAME=A\n", true, 1},
      {"[A]\nDEVICENAME=A\n", true, 1},
      {"[A]\nDEVICENAME=A", true, 1},                         // no line end at the end
      {"[A]\r\nDEVICENAME=A\r\nVCC=1.8,3.6,2.7\r\n", true, 1},
      {"[A]\r\nDEVICENAME=A\r\n\x1A", true, 1},                // Ctrl-Z ends the file
      {"[A]\nDEVICENAME=A\x1A\n[B]\nNOT A KEY LINE\n", true, 1},   // nothing after it is read
      {"[A]\nDEVICENAME=A\n" + std::string(600, '\0'), true, 1},   // NUL padding: empty lines
      {"[A]\nDEVICENAME=A\n" + std::string(600, '\0') + "\x1A", true, 1},
      {"[A]\nDEVICENAME=A\n[B]\n", true, 1},                  // a header as the last line
      {"[A]\nDEVICENAME=A\n[B]\n\n  \n", true, 1},
      {"[A]\nDEVICENAME=A\n[B]\nDEVICENAME=B\n", true, 2},
      {"[A]\nDEVICENAME=A\n[A]\nDEVICENAME=A\n", true, 2},    // the text in brackets means nothing
      {"   [A]   \nDEVICENAME=A\n", true, 1},
      {"[]\nDEVICENAME=A\n", true, 1},
      {"[A]x\nDEVICENAME=A\n", true, 0},                      // not a header: ignored before one
      {"\t[A]\nDEVICENAME=A\n", true, 0},                     // the tab is not trimmed
      {"[A]\n[B]\nDEVICENAME=B\n", false, 0},                 // an empty section before another
      {"[A]\n; only a comment\n", false, 0},                  // no DEVICENAME
      {"[A]\nVCC=1.8,3.6,2.7\n[B]\nDEVICENAME=B\n", false, 0},
      {"[A]\nDEVICENAME=A\n[B]\nVCC=1.8,3.6\n", false, 0},    // the good section goes too
      {"[A]\nDEVICENAME=A\n[B]\nDEVICENAME=B\nBAD\n[C]\nDEVICENAME=C\n", false, 0},
      {std::string("[A]\nDEVICENAME=A\0ignored\n", 25), true, 1},  // a zero byte ends the line
  };
  for (const FileRow& row : rows) {
    const Loaded l = Load(row.text);
    EXPECT_EQ(l.ok, row.ok) << "file: " << row.text << "\nreason: " << l.failure.reason;
    EXPECT_EQ(l.table.DeviceCount(), row.count) << row.text;
  }
}

TEST(DeviceConfigFile, DeviceNames) {
  struct Case {
    std::string line;
    bool ok;
    std::string name;
  };
  const std::vector<Case> cases = {
      {"devicename=Abc", true, "Abc"},
      {"DEVICENAME = Abc", true, "Abc"},
      {"DEVICENAME=  ZORA16 F114  ", true, "ZORA16 F114"},
      {"DEVICENAME=a=b", true, "a=b"},
      {"DEVICENAME=" + std::string(255, 'n'), true, std::string(255, 'n')},
      // Longer than the selected-name buffer: loads, and only this description cannot identify.
      {"DEVICENAME=" + std::string(256, 'n'), true, std::string(256, 'n')},
      {"DEVICENAME=" + std::string(480, 'n'), true, std::string(480, 'n')},
      {"DEVICENAME=", false, ""},
  };
  for (const Case& c : cases) {
    const Loaded l = Load("[A]\n" + c.line + "\n");
    EXPECT_EQ(l.ok, c.ok) << c.line;
    if (c.ok && l.ok) {
      EXPECT_EQ(l.table.DeviceAt(0)->name, c.name);
    }
  }
  const Loaded two = Load("[A]\nDEVICENAME=A\nDEVICENAME=B\n");
  EXPECT_FALSE(two.ok);
}

// Lines are read in pieces of at most 511 characters; the rest of a longer line is a line of
// its own.
TEST(DeviceConfigFile, LongLinesAreReadInPiecesOf511) {
  const std::string first_piece = ";" + std::string(510, 'x');  // 511 characters
  EXPECT_TRUE(Load("[A]\nDEVICENAME=A\n" + first_piece + "\n").ok);
  const Loaded split = Load("[A]\nDEVICENAME=A\n" + first_piece + "y\n");
  EXPECT_FALSE(split.ok) << "'y' is a line of its own";
  EXPECT_EQ(split.failure.line, 3u);
  EXPECT_EQ(split.failure.text, "y");
  EXPECT_NE(split.failure.reason.find("511"), std::string::npos) << split.failure.reason;

  const Loaded key = Load("[A]\nDEVICENAME=A\n" + first_piece + "VCC=1.8,3.6,2.7\n");
  ASSERT_TRUE(key.ok) << key.failure.reason;
  EXPECT_EQ(key.table.DeviceAt(0)->vcc_max, 3600);
}

// A section's lines, each with a terminating zero, must fit 31999 bytes of the 32000-byte
// buffer: one byte stays for the zero that ends the buffer.
TEST(DeviceConfigFile, SectionBufferLimit) {
  auto section = [](std::size_t last_comment_length) {
    std::string text = "[A]\nDEVICENAME=A\n";  // 12 + 1 bytes in the buffer
    for (int i = 0; i < 63; ++i) text += ";" + std::string(499, 'c') + "\n";  // 63 x 501
    text += ";" + std::string(last_comment_length - 1, 'c') + "\n";
    return text;
  };
  // 13 + 63 * 501 + 423 = 31999.
  EXPECT_TRUE(Load(section(422)).ok);
  const Loaded over = Load(section(423));
  EXPECT_FALSE(over.ok);
  EXPECT_EQ(over.failure.line, 66u);
  // The limit is the section's, not the file's.
  EXPECT_TRUE(Load(section(422) + "[B]\n" + section(422).substr(4)).ok);
}

TEST(DeviceConfigFile, FailureNamesTheLine) {
  struct Case {
    std::string text;
    std::size_t line;
    std::string line_text;
    std::string reason_part;
  };
  const std::vector<Case> cases = {
      {"[A]\nDEVICENAME=A\nVCC=1.8,3.6\n", 3, "VCC=1.8,3.6", "three voltages"},
      {"[A]\r\nDEVICENAME=A\r\n\r\n  FOO=1  \r\n", 4, "FOO=1", "unknown key 'FOO'"},
      {"[A]\nVCC=1.8,3.6,2.7\n", 1, "[A]", "DEVICENAME"},
      {"[A]\nDEVICENAME=A\n[B]\nDEVICENAME=B\nMEMDEF2=F,0,2,1\n", 5, "MEMDEF2=F,0,2,1", "MEMDEF1"},
      {"[A]\nDEVICENAME=A\nMEMDEF1=F,0,2,2\nMEMDEF2=R,2,2,1\n", 4, "MEMDEF2=R,2,2,1", "shares"},
      {"[A]\nDEVICENAME=A\nDEFAULTOPTIONS=1,1,1,1,0,4,0,0,1,0,0,1,1,0\n", 3,
       "DEFAULTOPTIONS=1,1,1,1,0,4,0,0,1,0,0,1,1,0", "maximum 3"},
      {"[A]\nDEVICENAME=A\nPMODE=1\npmode=2\n", 4, "pmode=2", "only once"},
  };
  for (const Case& c : cases) {
    const Loaded l = Load(c.text);
    ASSERT_FALSE(l.ok) << c.text;
    EXPECT_EQ(l.failure.line, c.line) << c.text;
    EXPECT_EQ(l.failure.text, c.line_text) << c.text;
    EXPECT_NE(l.failure.reason.find(c.reason_part), std::string::npos) << l.failure.reason;
  }
}

TEST(DeviceConfigFile, AFailedLoadLeavesTheTableEmpty) {
  DeviceTable table;
  ASSERT_TRUE(LoadDeviceConfigText("[A]\nDEVICENAME=A\n[B]\nDEVICENAME=B\n", table));
  ASSERT_EQ(table.DeviceCount(), 2);
  EXPECT_FALSE(LoadDeviceConfigText("[A]\nDEVICENAME=A\n[B]\nVCC=1\n", table));
  EXPECT_EQ(table.DeviceCount(), 0);
  EXPECT_EQ(table.DeviceAt(0), nullptr);
  ASSERT_TRUE(LoadDeviceConfigText("[C]\nDEVICENAME=C\n", table));
  EXPECT_EQ(table.DeviceCount(), 1) << "loading empties the table first";
  EXPECT_EQ(table.DeviceAt(0)->name, "C");
  EXPECT_EQ(table.DeviceAt(1), nullptr);
}

TEST(DeviceConfigFile, FindIsExactAndTakesTheFirst) {
  DeviceTable table;
  ASSERT_TRUE(LoadDeviceConfigText(
      "[1]\nDEVICENAME=Dev\nVPROG=1\n[2]\nDEVICENAME=Dev\nVPROG=2\n[3]\nDEVICENAME=dev\n", table));
  ASSERT_NE(table.Find("Dev"), nullptr);
  EXPECT_EQ(table.Find("Dev")->vprog, 1000);
  EXPECT_EQ(table.Find("dev"), table.DeviceAt(2));
  EXPECT_EQ(table.Find("DEV"), nullptr);
  EXPECT_EQ(table.Find("De"), nullptr);
}

TEST(DeviceConfigFile, FromDisk) {
  testing::TempDir dir;
  dir.Write("DEVICE.CFG", "[A]\r\nDEVICENAME=A\r\nMEMDEF1=R,0x200,0x100,1\r\n");
  DeviceTable table;
  LoadFailure failure;
  ASSERT_TRUE(LoadDeviceConfig((dir.path() / "DEVICE.CFG").string(), table, &failure)) << failure.reason;
  ASSERT_EQ(table.DeviceCount(), 1);
  EXPECT_EQ(table.DeviceAt(0)->areas.size(), 1u);

  // Ctrl-Z ends the file as it is read, whatever follows.
  dir.Write("ENDED.CFG", std::string("[A]\r\nDEVICENAME=A\r\n\x1A") + '\0' + "[B]\r\nNOT A KEY LINE\r\n");
  ASSERT_TRUE(LoadDeviceConfig((dir.path() / "ENDED.CFG").string(), table, &failure)) << failure.reason;
  EXPECT_EQ(table.DeviceCount(), 1);

  EXPECT_FALSE(LoadDeviceConfig((dir.path() / "MISSING.CFG").string(), table, &failure));
  EXPECT_EQ(table.DeviceCount(), 0);
  EXPECT_NE(failure.reason.find("cannot open"), std::string::npos);

  // A folder is no file: refused at the open, rather than read as an empty file.
  EXPECT_FALSE(LoadDeviceConfig(dir.path().string(), table, &failure));
  EXPECT_NE(failure.reason.find("cannot open"), std::string::npos) << failure.reason;
}

}  // namespace
}  // namespace veldor::data
