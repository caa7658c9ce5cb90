// veldor as a process against zora-sim as a process: every batch command with its exit code,
// its log line and what it did to the chip's memory or fuse, the errors of every class, and the
// command-line errors that run nothing.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "chip_state.h"
#include "files.h"
#include "processes.h"
#include "program_folder.h"
#include "temp_dir.h"
#include "zora/sim/module.h"
#include "zora/sim/session_module.h"

namespace veldor::e2e {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

constexpr const char* kDevice = "ZORA16F216";

using veldor::testing::ReadFile;
using veldor::testing::WriteFile;

// The sample image of the examples: a program at 0xC000 and its reset vector.
ChipState SampleImageOnChip() {
  ChipState state;
  state.chip = kDevice;
  state.Put(0xC000,
            {0x31, 0x40, 0x00, 0x04, 0xB2, 0x40, 0x80, 0x5A, 0x20, 0x01, 0xD2, 0xD3, 0x22, 0x00,
             0xD2, 0xE3, 0x21, 0x00, 0x3F, 0x40, 0x00, 0x50, 0x1F, 0x83, 0xFE, 0x23, 0xF9, 0x3F});
  state.Put(0xFFFE, {0x00, 0xC0});
  return state;
}

// Compares just the addresses that the image sets, so bytes elsewhere in the chip do not affect
// the result.
bool HoldsSampleImage(const ChipState& chip) {
  const ChipState image = SampleImageOnChip();
  for (const auto& [address, byte] : image.bytes) {
    if (chip.At(address) != byte) return false;
  }
  return true;
}

bool FlashErased(const ChipState& chip) {
  // The counter is wider than an address on purpose: a 16-bit one would wrap from 0xFFFF to 0 and
  // the loop would not end.
  for (unsigned address = 0xC000; address <= 0xFFFF; ++address) {
    if (chip.At(static_cast<std::uint16_t>(address)) != 0xFF) return false;
  }
  return true;
}

// One application folder per test (the program keeps VELDOR.INI and VELDOR.LOG beside itself),
// one simulated chip, one working folder for images and read-out files.
class BatchRun : public ::testing::Test {
 protected:
  void SetUp() override {
    app_ = root_ / "app";
    work_ = root_ / "work";
    runtime_ = root_ / "runtime";
    fs::create_directories(work_);
    fs::create_directories(runtime_);
    fs::permissions(runtime_, fs::perms::owner_all);
    veldor::testing::MakeProgramFolder(app_, VELDOR_PROGRAM_FILE,
                                       {VELDOR_LIBRARY_FILE, VELDOR_PLATFORM_FILE});
    image_ = (work_ / "blink.txt").string();
    fs::copy_file(VELDOR_SAMPLE_IMAGE, image_);
  }
  void TearDown() override { sim_.Stop(); }

  std::string Link() const { return (root_ / "port").string(); }
  std::string StateFile() const { return (root_ / "chip.hex").string(); }

  // Starts the chip, with these contents when given.
  void StartChip(const std::string& chip, const ChipState* contents = nullptr,
                 const Strings& extra = {}) {
    // Without contents the state file stays as it is, so a chip started again in the same test
    // would take up what the last one saved. Tests that loop and want an erased chip remove the
    // file first.
    if (contents != nullptr) WriteFile(StateFile(), ChipStateText(*contents));
    ASSERT_TRUE(sim_.Start(ZORA_SIM_FILE, Link(), chip, StateFile(), extra)) << sim_.error();
  }
  // Stops the chip and reads what it saved.
  ChipState StopChip() {
    // The stop has to come before the read, because the file gets the chip's final state when the
    // simulator ends.
    EXPECT_EQ(sim_.Stop(), 0) << "the simulator saves the chip's state when it stops";
    const auto state = ParseChipState(ReadFile(StateFile()));
    EXPECT_TRUE(state) << ReadFile(StateFile());
    // A file that cannot be parsed has already failed the test above; the empty state lets the
    // caller's checks run on.
    return state.value_or(ChipState{});
  }

  Finished Veldor(const Strings& arguments, bool display = false, RunOptions options = {}) {
    std::map<std::string, std::string> environment =
        BatchEnvironment(Link(), root_.string(), runtime_.string());
    if (display) environment["QT_QPA_PLATFORM"] = "offscreen";
    for (const auto& [name, value] : extra_environment_) environment[name] = value;
    return RunProgram((app_ / "veldor").string(), arguments, environment, options);
  }

  // The last line of the log without its date and time.
  std::string LogLine() const {
    const std::string log = ReadFile(app_ / "VELDOR.LOG");
    // The log ends in CR LF at size - 2; searching back from size - 3 skips that one and finds the
    // end of the line before. When the log has a single line, rfind returns npos and npos + 2
    // wraps to 1, which costs the first character of the date. That does no harm, as the loop
    // below drops the date anyway.
    std::string line = log.substr(log.rfind("\r\n", log.size() - 3) + 2);
    // Each round cuts up to and including the first space: the date first, then the time.
    for (int field = 0; field < 2; ++field) line = line.substr(line.find(' ') + 1);
    return line;
  }
  bool LogExists() const { return fs::exists(app_ / "VELDOR.LOG"); }

  // The options every run needs: port, device, supply.
  static Strings Target(const Strings& more) {
    // These options come first and the test's own follow, so the cases list just what they are
    // about.
    Strings arguments = {"/COM:1", std::string("/DEV:") + kDevice, "/SVOLT:3.0"};
    arguments.insert(arguments.end(), more.begin(), more.end());
    return arguments;
  }

  veldor::testing::TempDir scratch_{"e2e"};
  // Initialised from scratch_, so it has to stay declared after it. Members are destroyed in
  // reverse order, so sim_ goes before the folder that it works in.
  const fs::path root_ = scratch_.path();
  fs::path app_, work_, runtime_;
  std::string image_;
  SimulatorProcess sim_;
  // The descriptor with which APortThatDoesNotOpenSaysWhyAndWhatToDo occupies the port, kept here
  // because one lambda opens it and another closes it; -1 while none has been opened.
  int held_ = -1;
  // Variables that Veldor adds to the environment of its runs; they stay in force until the test
  // assigns others.
  std::map<std::string, std::string> extra_environment_;
};

// One run of the program: its arguments, the log line it must leave, and a check of the chip after
// the run.
struct CommandCase {
  const char* name;
  bool image_on_chip;  // the chip starts with the sample image, else erased
  Strings arguments;   // "{image}" and "{work}" are filled in
  // Goes through Fill like the arguments, so it may hold the same placeholders.
  std::string log_line;
  // Gets the state saved by the stopped simulator, and the working folder for files that the run
  // wrote.
  std::function<void(const ChipState&, const fs::path& work)> check;
};

// Replaces every occurrence of both placeholders. The search starts over from the front after each
// replacement, so a value must not contain its own placeholder, or the loop would not end.
std::string Fill(std::string text, const std::string& image, const std::string& work) {
  for (const auto& [key, value] : {std::pair<std::string, std::string>{"{image}", image},
                                   std::pair<std::string, std::string>{"{work}", work}}) {
    for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key)) {
      text.replace(at, key.size(), value);
    }
  }
  return text;
}

// Runs the cases one after another in the same application folder, each with a newly started
// simulator. The exit code, the last log line and the chip's saved state are checked together, so
// a command that reports success without doing its work is caught.
TEST_F(BatchRun, EachCommandSucceeds) {
  const CommandCase cases[] = {
      {"program",
       false,
       {"/CMD:PRG", "/PE:0", "/PC:1", "/PV:1", "/PB:0", "{image}"},
       "ZORA16F216 Program File \"{image}\" with EraseCheck with Verify --> Ok.\r\n",
       [](const ChipState& chip, const fs::path&) {
         EXPECT_TRUE(HoldsSampleImage(chip));
         EXPECT_FALSE(chip.fuse_blown);
       }},
      {"verify",
       true,
       {"/CMD:VFY", "/E:2", "{image}"},
       "ZORA16F216 Verify File \"{image}\" --> Ok.\r\n",
       [](const ChipState& chip, const fs::path&) { EXPECT_TRUE(HoldsSampleImage(chip)); }},
      {"erase check",
       false,
       {"/CMD:CHK", "/E:3", "/ERANGE:0xC000,0x4000"},
       "ZORA16F216 Erase Check by Range (Start: 0xC000, Length: 0x4000) --> Ok.\r\n",
       [](const ChipState& chip, const fs::path&) { EXPECT_TRUE(FlashErased(chip)); }},
      {"erase",
       true,
       {"/CMD:ERS", "/E:3", "/ERANGE:0xC000,0x4000"},
       "ZORA16F216 Erase by Range (Start: 0xC000, Length: 0x4000) --> Ok.\r\n",
       [](const ChipState& chip, const fs::path&) { EXPECT_TRUE(FlashErased(chip)); }},
      {"read out",
       true,
       {"{image}", "/CMD:READ", "/RO:2", "/RRANGE:0xC000,0x20", "/RFILE:out.txt,1"},
       "ZORA16F216 Read Out by Range (Start: 0xC000, Length: 0x0020) into File "
       "\"{work}/out.txt\" --> Ok.\r\n",
       [](const ChipState& chip, const fs::path& work) {
         EXPECT_TRUE(HoldsSampleImage(chip));
         // 0x20 bytes were asked for and the program is 28 (0x1C) bytes long, so the second row of
         // 16 ends with four erased bytes, FF. The line ends are compared too.
         EXPECT_EQ(ReadFile(work / "out.txt"),
                   "@C000\r\n31 40 00 04 B2 40 80 5A 20 01 D2 D3 22 00 D2 E3\r\n"
                   "21 00 3F 40 00 50 1F 83 FE 23 F9 3F FF FF FF FF\r\nq\r\n");
       }},
      {"reset",
       true,
       {"/CMD:RST", "/RST:1", "/RJR:1"},
       "ZORA16F216 Reset --> Ok.\r\n",
       [](const ChipState& chip, const fs::path&) { EXPECT_TRUE(HoldsSampleImage(chip)); }},
      {"blow fuse",
       true,
       {"/CMD:BLOW"},
       "ZORA16F216 Blow Fuse --> Ok.\r\n",
       [](const ChipState& chip, const fs::path&) {
         EXPECT_TRUE(chip.fuse_blown);
         EXPECT_TRUE(HoldsSampleImage(chip));
       }},
  };
  for (const CommandCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes what the previous case left, so a case without an image starts with an erased chip.
    fs::remove(StateFile());
    const ChipState sample = SampleImageOnChip();
    StartChip(kDevice, c.image_on_chip ? &sample : nullptr);
    Strings arguments;
    for (const std::string& argument : Target(c.arguments)) {
      // The paths are known just at run time, since the folder is a temporary one; the same
      // replacement is made in the expected log line below.
      arguments.push_back(Fill(argument, image_, work_.string()));
    }
    const Finished run = Veldor(arguments);
    EXPECT_EQ(run.exit_code, 0) << run.output;
    EXPECT_EQ(LogLine(), Fill(c.log_line, image_, work_.string()));
    // The argument is evaluated first: the simulator stops and saves, and the check sees the final
    // memory.
    c.check(StopChip(), work_);
  }
}

TEST_F(BatchRun, ABatchRunSaysOnTheTerminalThatTheFuseWillBeBlownBeforeItBlows) {
  const std::string warning = "The security fuse will be blown: this cannot be undone.\n";
  // The three cases cover the explicit command, programming with the fuse setting left at its
  // default, and programming with the fuse switched off.
  const struct {
    Strings arguments;
    bool blows;
  } cases[] = {
      {{"/CMD:BLOW"}, true},
      {{"/CMD:PRG", "/PV:1", "{image}"}, true},  // the default ProgramBlowFuse=1
      {{"/CMD:PRG", "/PV:1", "/PB:0", "{image}"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.front() + (c.blows ? " blowing" : " not blowing"));
    fs::remove(StateFile());
    StartChip(kDevice);
    Strings arguments;
    for (const std::string& argument : Target(c.arguments)) {
      arguments.push_back(Fill(argument, image_, work_.string()));
    }
    const Finished run = Veldor(arguments);
    EXPECT_EQ(run.exit_code, 0) << run.output;
    const std::size_t warned = run.output.find(warning);
    if (c.blows) {
      // An assertion that ends the test, because the position found is compared next.
      ASSERT_NE(warned, std::string::npos) << run.output;
      // Positions in the output stand for time: the smaller one was printed earlier.
      EXPECT_LT(warned, run.output.find("Blowing fuse...")) << run.output;
    } else {
      EXPECT_EQ(warned, std::string::npos) << run.output;
    }
    // The warning must agree with what happened to the chip, in both directions.
    EXPECT_EQ(StopChip().fuse_blown, c.blows);
  }
}

// The supply voltages that the simulated adapter was set to, in order, from its traffic log
// (the executed set-voltage commands on the Vcc channel).
std::vector<std::uint32_t> VccSettings(const std::string& traffic) {
  std::vector<std::uint32_t> settings;
  // Matches the part of an event line from the command code to the first two data bytes, in the
  // layout that FormatEvent writes; a change of spacing there must be made here too. The byte
  // after the marker is the voltage code.
  const std::string marker = " code 25 : 00 00 ";
  for (std::size_t at = traffic.find(marker); at != std::string::npos;
       at = traffic.find(marker, at + 1)) {
    // Finds the nearest executed mark before the match and the start of the match's line. If the
    // mark lies before that start, it belongs to an earlier line, and this one records another
    // kind of event, such as a refused frame. On the first line rfind finds no newline, and npos +
    // 1 wraps to 0, which is that line's start.
    if (traffic.rfind("** executed", at) < traffic.rfind('\n', at) + 1) continue;
    // The two characters after the marker are a hexadecimal byte: "A0" becomes 160. The
    // simulator's own conversion then turns the code into millivolts.
    const auto code =
        static_cast<std::uint8_t>(std::stoul(traffic.substr(at + marker.size(), 2), nullptr, 16));
    settings.push_back(zora::sim::MillivoltsForCode(zora::sim::VoltageChannel::kVcc, code));
  }
  return settings;
}

TEST_F(BatchRun, CtrlCOrTerminationStopsTheRunAndSwitchesTheTargetOff) {
  const struct {
    const char* name;
    int signal;
    int exit_code;  // -1: ended by the signal; 0: the run went on to its end
    bool nohup = false;  // started by nohup, which has the program ignore hang-ups
  } cases[] = {
      {"Ctrl-C", SIGINT, 130},
      {"termination", SIGTERM, 143},
      {"hang-up", SIGHUP, 129},
      {"hang-up under nohup", SIGHUP, 0, true},
      {"killed", SIGKILL, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(StateFile());
    fs::remove(app_ / "VELDOR.LOG");
    const std::string traffic = (root_ / "traffic.log").string();
    fs::remove(traffic);
    const ChipState sample = SampleImageOnChip();
    // At the speed of a real line a read-out of the whole chip takes a good while.
    StartChip(kDevice, &sample, {"--pace", "--log", traffic});
    RunningProgram veldor;
    Strings arguments =
        Target({"/CMD:READ", "/RO:1", "/RFILE:" + (work_ / "out.txt").string() + ",1"});
    std::string program = (app_ / "veldor").string();
    if (c.nohup) {
      arguments.insert(arguments.begin(), program);
      program = "/usr/bin/nohup";
    }
    ASSERT_TRUE(veldor.Start(program, arguments,
                             {{"VELDOR_COM1", Link()}, {"LC_ALL", "C"}, {"HOME", root_.string()}}))
        << veldor.error();
    ASSERT_TRUE(veldor.WaitForOutput("Reading target...")) << veldor.Wait().output;
    veldor.Signal(c.signal);
    const Finished run = veldor.Wait();
    EXPECT_EQ(run.exit_code, c.exit_code) << run.output;
    const std::string log = ReadFile(app_ / "VELDOR.LOG");
    const std::string begun =
        "ZORA16F216 Read Out by Device into File \"" + (work_ / "out.txt").string() + "\" ";
    StopChip();
    const std::vector<std::uint32_t> vcc = VccSettings(ReadFile(traffic));
    ASSERT_FALSE(vcc.empty());
    EXPECT_GE(*std::max_element(vcc.begin(), vcc.end()), 2900u) << "the target was powered";
    if (c.exit_code > 0) {
      EXPECT_NE(run.output.find("Operation interrupted.\n"), std::string::npos) << run.output;
      EXPECT_EQ(LogLine(), begun + "--> interrupted\r\n");
      EXPECT_EQ(vcc.back(), 0u) << "the target's supply is off";
    } else if (c.exit_code == 0) {
      EXPECT_NE(run.output.find("Readout successful."), std::string::npos) << run.output;
      EXPECT_EQ(LogLine().substr(0, begun.size()), begun);
      EXPECT_EQ(LogLine().find("interrupted"), std::string::npos) << LogLine();
      EXPECT_EQ(vcc.back(), 0u) << "the target's supply is off";
    } else {
      // Whatever the program had written of its log is in the file.
      EXPECT_EQ(log.substr(log.size() - begun.size()), begun) << log;
    }
  }
}

// A terminal for the program: a tmux server of the test's own, with one window.
class Terminal {
 public:
  // The socket path keeps this server apart from others on the machine. The session is detached,
  // so no real terminal is needed, and the window gets the given width and 40 rows.
  Terminal(const fs::path& socket, int columns, const std::string& command) : socket_(socket) {
    Tmux({"new-session", "-d", "-x", std::to_string(columns), "-y", "40", command});
  }
  // Ends the server and its window, which also frees the socket path for the next Terminal.
  ~Terminal() { Tmux({"kill-server"}); }
  // The rows of the window and of its history (a resize may push rows into it), without the
  // empty ones at the end.
  std::vector<std::string> Rows() {
    std::vector<std::string> rows;
    std::string row;
    // The start "-" takes the capture back to the beginning of the history. Rows are split at
    // their newlines, and empty rows inside the text are kept.
    for (const char c : Tmux({"capture-pane", "-p", "-S", "-"})) {
      if (c == '\n') {
        rows.push_back(row);
        row.clear();
      } else {
        row += c;
      }
    }
    // A row that is empty or holds just spaces has no other character, so the search gives npos
    // for both.
    while (!rows.empty() && rows.back().find_first_not_of(' ') == std::string::npos)
      rows.pop_back();
    return rows;
  }
  void Resize(int columns) { Tmux({"resize-window", "-x", std::to_string(columns), "-y", "40"}); }
  // Waits until a row holds the text; false when it does not come.
  bool WaitFor(const std::string& text) {
    // 1200 rounds with a pause of 50 ms make at least 60 seconds, plus the time that the captures
    // take.
    for (int round = 0; round < 1200; ++round) {
      for (const std::string& row : Rows()) {
        if (row.find(text) != std::string::npos) return true;
      }
      usleep(50'000);
    }
    return false;
  }

 private:
  std::string Tmux(std::vector<std::string> arguments) {
    // The socket option belongs to tmux itself and has to stand before the command word.
    arguments.insert(arguments.begin(), {"-S", socket_.string()});
    return RunProgram("/usr/bin/tmux", arguments, {{"TERM", "xterm"}, {"PATH", "/usr/bin:/bin"}})
        .output;
  }
  fs::path socket_;
};

TEST_F(BatchRun, TheProgressLineFitsANarrowTerminalAndItsResizes) {
  const std::string veldor = (app_ / "veldor").string();
  const std::string command =
      "env VELDOR_COM1=" + Link() + " HOME=" + root_.string() + " LC_ALL=C " + veldor +
      " /COM:1 /DEV:ZORA16F216 /SVOLT:3.0 /CMD:READ /RO:1 /RFILE:" + (work_ / "out.txt").string() +
      ",1; echo exit $?; exec sleep 600";
  const std::vector<std::string> texts = {"Connecting to adapter...",
                                          "Adapter connected.",
                                          "Connecting to target...",
                                          "Target connected.",
                                          "Reading target...",
                                          "Releasing target...",
                                          "Target released.",
                                          "Readout successful.",
                                          "exit 0"};
  for (const bool resize : {false, true}) {
    SCOPED_TRACE(resize ? "80 columns, made 30 wide while it reads" : "30 columns");
    const ChipState sample = SampleImageOnChip();
    StartChip(kDevice, &sample, {"--pace"});
    // A server of its own for each case: the one of the case before may still be on its way
    // out after kill-server, and a new session started on its socket would go with it.
    Terminal terminal(root_ / (resize ? "tmux-resized" : "tmux-narrow"), resize ? 80 : 30,
                      command);
    ASSERT_TRUE(terminal.WaitFor("Reading target...")) << ::testing::PrintToString(terminal.Rows());
    if (resize) {
      usleep(300'000);
      terminal.Resize(30);
    }
    // While it reads: the texts so far, then one progress line that fits.
    for (int look = 0; look < 5; ++look) {
      usleep(200'000);
      const std::vector<std::string> rows = terminal.Rows();
      // The read-out is over once the release begins.
      if (std::find(rows.begin(), rows.end(), "Releasing target...") != rows.end()) break;
      ASSERT_EQ(rows.size(), 6u) << ::testing::PrintToString(rows);
      EXPECT_EQ(std::vector<std::string>(rows.begin(), rows.begin() + 5),
                std::vector<std::string>(texts.begin(), texts.begin() + 5));
      const std::string bar = rows.back();
      EXPECT_EQ(bar.substr(0, 1), "[") << bar;
      EXPECT_NE(bar.find(" %"), std::string::npos) << bar;
      EXPECT_LT(bar.find_last_not_of(' '), 29u) << bar;
    }
    ASSERT_TRUE(terminal.WaitFor("exit ")) << ::testing::PrintToString(terminal.Rows());
    // At the end: the texts, nothing left of the progress line.
    EXPECT_EQ(terminal.Rows(), texts);
    StopChip();
  }
}

TEST_F(BatchRun, ProgramsFlashThroughJtagToo) {
  // The ZORA16F114 has too little RAM for the programming routine: its flash is written word
  // by word through JTAG.
  WriteFile(work_ / "f114.txt", "@F000\r\n01 02 03 04\r\n@FFFE\r\n00 F0\r\nq\r\n");
  StartChip("ZORA16F114");
  // Spells out its options because Target names the other device. /PB:0 is needed to keep the fuse
  // whole, as programming blows it by default.
  const Finished run = Veldor({"/COM:1", "/DEV:ZORA16F114", "/SVOLT:3.0", "/CMD:PRG", "/PE:2",
                               "/PB:0", (work_ / "f114.txt").string()});
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_EQ(LogLine(), "ZORA16F114 Program File \"" + (work_ / "f114.txt").string() +
                           "\" with Erase (Main) with EraseCheck with Verify --> Ok.\r\n");
  const ChipState chip = StopChip();
  EXPECT_EQ(chip.chip, "ZORA16F114");
  const std::map<std::uint16_t, std::uint8_t> expected = {{0xF000, 0x01}, {0xF001, 0x02},
                                                          {0xF002, 0x03}, {0xF003, 0x04},
                                                          {0xFFFE, 0x00}, {0xFFFF, 0xF0}};
  // Both blocks of the file are checked, the data at 0xF000 and the reset vector at 0xFFFE.
  for (const auto& [address, byte] : expected) EXPECT_EQ(chip.At(address), byte) << address;
}

// Goes through the commands with the same failure, to show that each passes the library's error on
// to the exit code, the terminal and the log.
TEST_F(BatchRun, EveryCommandReportsALibraryError) {
  // A chip whose fuse is blown: connecting fails with "Target fuse is blown!" (-12).
  const struct {
    Strings arguments;
    const char* operation;
  } cases[] = {
      {{"/CMD:PRG", "{image}"}, "Program"},
      {{"/CMD:VFY", "{image}"}, "Verify"},
      {{"/CMD:CHK", "/E:2"}, "Erase Check"},
      {{"/CMD:ERS", "/E:2"}, "Erase"},
      {{"/CMD:READ", "/RFILE:{work}/out.txt,2"}, "Read Out"},
      {{"/CMD:RST"}, "Reset"},
      {{"/CMD:BLOW"}, "Blow Fuse"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.operation);
    // The contents are written anew for each case, so the state file need not be removed first.
    ChipState blown = SampleImageOnChip();
    blown.fuse_blown = true;
    StartChip(kDevice, &blown);
    Strings arguments;
    for (const std::string& argument : Target(c.arguments)) {
      arguments.push_back(Fill(argument, image_, work_.string()));
    }
    const Finished run = Veldor(arguments);
    // The exit code is the library's error without its sign: -12 becomes 12.
    EXPECT_EQ(run.exit_code, 12) << run.output;
    EXPECT_NE(run.output.find("Target fuse is blown!\n"), std::string::npos) << run.output;
    const std::string line = LogLine();
    // rfind with position 0 tries just the start of the line, so this checks how the line begins.
    EXPECT_EQ(line.rfind(std::string("ZORA16F216 ") + c.operation + " ", 0), 0u) << line;
    // Compared from the arrow on, because the text before it differs from command to command.
    EXPECT_EQ(line.substr(line.find("-->")), "--> Target fuse is blown!\r\n");
    const ChipState after = StopChip();
    EXPECT_TRUE(HoldsSampleImage(after)) << "nothing written";
    // The failed read-out must not leave a file behind.
    EXPECT_FALSE(fs::exists(work_ / "out.txt"));
  }
}

// Each case provokes a different library error. The arguments are written out in full instead of
// coming from Target, because device and supply are what several cases vary.
TEST_F(BatchRun, LibraryErrorsGiveTheirCodes) {
  const struct {
    const char* name;
    const char* chip;
    Strings arguments;
    int exit_code;
    const char* text;
  } cases[] = {
      {"another device type than the chip",
       kDevice,
       {"/COM:1", "/DEV:ZORA16F114", "/SVOLT:3.0", "/CMD:VFY", "{image}"},
       10,
       "Wrong target!"},
      {"a supply above the device's range",
       kDevice,
       {"/COM:1", "/DEV:ZORA16F216", "/SVOLT:5", "/CMD:RST"},
       15,
       "Wrong Vcc selected!"},
      {"a supply too low to program",
       kDevice,
       {"/COM:1", "/DEV:ZORA16F216", "/SVOLT:2.0", "/CMD:PRG", "{image}"},
       26,
       "Selected Vcc too low for programming!"},
      {"a device without a fuse",
       "ZORA16F5B0",
       {"/COM:1", "/DEV:ZORA16F5B0", "/SVOLT:3.0", "/CMD:BLOW"},
       27,
       "Fuse not released for this device!"},
      {"an image file that is not there",
       kDevice,
       {"/COM:1", "/DEV:ZORA16F216", "/SVOLT:3.0", "/CMD:PRG", "{work}/none.txt"},
       22,
       "Error during file I/O."},
      {"no adapter on the port",
       kDevice,
       {"/COM:1", "/DEV:ZORA16F216", "/SVOLT:3.0", "/CMD:RST"},
       7,
       "Synchronization with adapter failed!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(StateFile());
    // For the synchronization error the port has to open and then stay quiet. A port that does not
    // open gives code 17 instead, which has its own test.
    const bool silent = c.exit_code == 7;
    StartChip(c.chip, nullptr, silent ? Strings{"--silent"} : Strings{});
    Strings arguments;
    for (const std::string& argument : c.arguments) {
      arguments.push_back(Fill(argument, image_, work_.string()));
    }
    const Finished run = Veldor(arguments);
    EXPECT_EQ(run.exit_code, c.exit_code) << run.output;
    EXPECT_NE(run.output.find(std::string(c.text) + "\n"), std::string::npos) << run.output;
    // The log has the same text as the terminal, after the arrow.
    EXPECT_EQ(LogLine().substr(LogLine().find("-->")), std::string("--> ") + c.text + "\r\n");
    const ChipState after = StopChip();
    // Whatever the error, the chip must still be erased and its fuse whole, also in the cases that
    // ask to program or to blow.
    EXPECT_TRUE(FlashErased(after));
    EXPECT_FALSE(after.fuse_blown);
  }
}

TEST_F(BatchRun, APortThatDoesNotOpenSaysWhyAndWhatToDo) {
  const struct {
    const char* name;
    bool simulator;  // zora-sim serves the port
    // Brings the port into the state under test after the simulator has created it; the next
    // member undoes that before the simulator is stopped. Both may be empty.
    std::function<void(const std::string& port)> before;
    std::function<void(const std::string& port)> after;
    std::string advice;
  } cases[] = {
      {"nothing on the port", false, nullptr, nullptr,
       ": no such device. Is the adapter plugged in?"},
      {"another program has the port", true,
       [this](const std::string& port) {
         // O_NONBLOCK keeps the open from waiting, and O_NOCTTY keeps the port from becoming the
         // test's controlling terminal.
         held_ = open(port.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
         ASSERT_GE(held_, 0);
         // The lock belongs to the open file and lasts until held_ is closed, so it is in place
         // for the whole run of the program.
         ASSERT_EQ(flock(held_, LOCK_EX | LOCK_NB), 0);
       },
       [this](const std::string&) { close(held_); },
       ": busy: another program has the port open. Close it and try again."},
      {"a port the user may not open", true,
       [](const std::string& port) { fs::permissions(fs::canonical(port), fs::perms::none); },
       [](const std::string& port) {
         fs::permissions(fs::canonical(port), fs::perms::owner_read | fs::perms::owner_write);
       },
       ": permission denied. Add yourself to the group dialout (sudo usermod -aG dialout "
       "$USER), then log out and in again."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.simulator) StartChip(kDevice);
    if (c.before) c.before(Link());
    // Run without privileges, since permission bits do not stop root.
    const Finished run = Veldor(Target({"/CMD:RST"}), false, {.unprivileged = true});
    if (c.after) c.after(Link());
    EXPECT_EQ(run.exit_code, 17) << run.output;
    // The terminal gets the error, the port and the advice in one line, while the log line checked
    // below has the error alone.
    EXPECT_NE(run.output.find("Communication port error! " + Link() + c.advice), std::string::npos)
        << run.output;
    EXPECT_EQ(LogLine().substr(LogLine().find("-->")), "--> Communication port error!\r\n");
    if (c.simulator) StopChip();
  }
}

TEST_F(BatchRun, ImageFileErrorsNameTheLine) {
  const struct {
    const char* name;
    const char* image;
    const char* text;
    int line;
  } cases[] = {
      {"a malformed line", "@C000\r\n01 02\r\n0x03\r\nq\r\n", "Error reading file (line 3)!", 3},
      {"an address outside the chip's memory", "@C000\r\n01 02\r\n@0100\r\n03 04\r\nq\r\n",
       "Error reading file. Target address invalid (line 4)!", 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(StateFile());
    StartChip(kDevice);
    WriteFile(work_ / "bad.txt", c.image);
    const Finished run = Veldor(Target({"/CMD:PRG", (work_ / "bad.txt").string()}));
    EXPECT_EQ(run.exit_code, 100) << run.output;
    EXPECT_NE(run.output.find(std::string(c.text) + "\n"), std::string::npos) << run.output;
    const std::string line = LogLine();
    // The log words this error in its own way, so just the line number is shared with the terminal
    // text.
    EXPECT_EQ(line.substr(line.find("-->")),
              "--> Error in file (line " + std::to_string(c.line) + ").\r\n");
    // Both images begin with a valid block at 0xC000, and not even that may have been written.
    EXPECT_TRUE(FlashErased(StopChip())) << "nothing written";
  }
}

TEST_F(BatchRun, DifferencesAtAnAddress) {
  // Verify: the chip holds the image but for one byte.
  ChipState changed = SampleImageOnChip();
  // The image has 0x21 at this address, its 17th byte, so exactly one byte differs.
  changed.Put(0xC010, {0x20});
  StartChip(kDevice, &changed);
  Finished run = Veldor(Target({"/CMD:VFY", image_}));
  EXPECT_EQ(run.exit_code, 101) << run.output;
  // The terminal writes the address with 0x in front, the log line below without it.
  EXPECT_NE(run.output.find("Verification error at target address 0xC010!\n"), std::string::npos)
      << run.output;
  EXPECT_EQ(LogLine(),
            "ZORA16F216 Verify File \"" + image_ + "\" --> Error at target address C010.\r\n");
  // Verifying must not repair the difference: the changed byte is still there.
  EXPECT_EQ(StopChip().At(0xC010), 0x20);

  // Erase check: the flash is not erased where the image lies.
  const ChipState programmed = SampleImageOnChip();
  StartChip(kDevice, &programmed);
  // The image begins at 0xC000, so the first address of the range is already the one reported.
  run = Veldor(Target({"/CMD:CHK", "/E:3", "/ERANGE:0xC000,0x4000"}));
  EXPECT_EQ(run.exit_code, 101) << run.output;
  EXPECT_NE(run.output.find("Erase check error at target address 0xC000!\n"), std::string::npos)
      << run.output;
  EXPECT_EQ(LogLine(),
            "ZORA16F216 Erase Check by Range (Start: 0xC000, Length: 0x4000) --> "
            "Error at target address C000.\r\n");
  EXPECT_TRUE(HoldsSampleImage(StopChip()));
}

TEST_F(BatchRun, CommandLineErrorsRunNothing) {
  // The codes tell the kinds of error apart: 102 for an unknown command, 103 for a bad value, 104
  // for a missing, doubled or overlong file name, and 106 for two commands. The 300 characters
  // make a name too long.
  const struct {
    Strings arguments;
    int exit_code;
  } cases[] = {
      {{"/CMD:FLASH"}, 102},
      {{"/cmd:prg", "/PV:3", "{image}"}, 103},
      {{"/CMD:PRG", "/BR:14400", "{image}"}, 103},
      {{"/CMD:PRG", "/DEV:" + std::string(300, 'X'), "{image}"}, 103},
      {{"/CMD:PRG", "{image}", "{work}/second.txt"}, 104},
      {{"/CMD:PRG", "/FILE", "/PV:1"}, 104},
      {{"/CMD:READ"}, 104},
      {{"/CMD:PRG", "{work}/" + std::string(300, 'i') + ".txt"}, 104},
      {{"/CMD:PRG", "/CMD:VFY", "{image}"}, 106},
  };
  const ChipState sample = SampleImageOnChip();
  // One chip serves all the cases. None of them may touch it, so its state is checked once at the
  // end.
  StartChip(kDevice, &sample);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.exit_code);
    Strings arguments;
    for (const std::string& argument : Target(c.arguments)) {
      arguments.push_back(Fill(argument, image_, work_.string()));
    }
    const Finished run = Veldor(arguments);
    EXPECT_EQ(run.exit_code, c.exit_code) << run.output;
    // No case may create the log, so this holds without removing the file between the rounds.
    EXPECT_FALSE(LogExists()) << "no operation began";
  }
  const ChipState after = StopChip();
  EXPECT_TRUE(HoldsSampleImage(after));
  EXPECT_FALSE(after.fuse_blown);
}

TEST_F(BatchRun, WithoutDeviceDescriptions) {
  // A library of its own, without DEVICE.CFG beside it.
  fs::remove(app_ / fs::path(VELDOR_LIBRARY_FILE).filename());
  // A real copy in the application folder takes the place of the link, so the library no longer
  // lies beside the descriptions in the build folder.
  fs::copy_file(VELDOR_LIBRARY_FILE, app_ / fs::path(VELDOR_LIBRARY_FILE).filename());
  StartChip(kDevice);
  const Finished run = Veldor(Target({"/CMD:PRG", image_}));
  EXPECT_EQ(run.exit_code, 105) << run.output;
  EXPECT_FALSE(LogExists());
  EXPECT_TRUE(FlashErased(StopChip()));
}

TEST_F(BatchRun, TheSettingsFileStaysAsItWasApartFromLastResult) {
  // Contains a comment, a blank line and two sections, so that a rewrite which drops or reorders
  // something would show in the comparison below.
  const std::string settings =
      "; programming station 3\r\n"
      "[Program Device System]\r\n"
      "ProgramEraseFlash=0,0\r\nProgramVerify=1\r\nProgramBlowFuse=0\r\n"
      "Port=COM1\r\nBaudRate=38400\r\nLastDevice=ZORA16F216\r\nSupplyVoltage=3.0\r\n"
      "FileName=" +
      image_ +
      "\r\n"
      "AccumulativeLog=1\r\n"
      "\r\n[Options]\r\n\\Test=1\r\n";
  WriteFile(app_ / "VELDOR.INI", settings);
  StartChip(kDevice);
  // Every option differs from the file; the image comes from the file.
  const Finished run = Veldor({"/CMD:PRG", "/PE:1", "/PC:0", "/PV:1", "/BR:115200", "/SVOLT:3.3",
                               "/SVOFF:0", "/RST:2", "/ERANGE:0x1000,0x80"});
  EXPECT_EQ(run.exit_code, 0) << run.output;
  // Compared byte for byte: the options of the command line must not find their way into the file,
  // and the result is added as one line at the end.
  EXPECT_EQ(ReadFile(app_ / "VELDOR.INI"), settings + "LastResult=0\r\n");
  // The log line shows the options at work: erasing main and info memory, and no erase check.
  EXPECT_EQ(LogLine(), "ZORA16F216 Program File \"" + image_ +
                           "\" with Erase (Main+Info) with Verify --> Ok.\r\n");
  EXPECT_TRUE(HoldsSampleImage(StopChip()));
}

TEST_F(BatchRun, AnInstalledCopyKeepsTheUsersSettingsAndLogInTheUsersFolders) {
  // The site's settings beside the program, in a folder that a normal user cannot write.
  const std::string site =
      "; the site's settings\r\n[Program Device System]\r\nProgramBlowFuse=0\r\nPort=COM1\r\n"
      "LastDevice=ZORA16F216\r\nSupplyVoltage=3.0\r\n[Options]\r\n\\Test=1\r\n";
  WriteFile(app_ / "VELDOR.INI", site);
  // Takes away the right to write, so neither settings nor log can be stored beside the program.
  fs::permissions(app_, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                            fs::perms::group_exec | fs::perms::others_read |
                            fs::perms::others_exec);
  const struct {
    const char* name;
    std::map<std::string, std::string> environment;
    fs::path config;
    fs::path state;
  } cases[] = {
      {"the XDG folders",
       {{"XDG_CONFIG_HOME", (root_ / "cfg").string()}, {"XDG_STATE_HOME", (root_ / "st").string()}},
       root_ / "cfg" / "veldor",
       root_ / "st" / "veldor"},
      {"the home folder's defaults",
       {},
       root_ / ".config" / "veldor",
       root_ / ".local" / "state" / "veldor"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The second case sets nothing, so the folders follow from HOME, which Veldor points at root_.
    extra_environment_ = c.environment;
    const ChipState sample = SampleImageOnChip();
    StartChip(kDevice, &sample);
    // Port, device and supply come from the site's file.
    Finished run = Veldor({"/CMD:VFY", image_}, false, {.unprivileged = true});
    EXPECT_EQ(run.exit_code, 0) << run.output;
    const std::string log = ReadFile(c.state / "VELDOR.LOG");
    EXPECT_NE(log.find("ZORA16F216 Verify File \"" + image_ + "\" --> Ok.\r\n"), std::string::npos)
        << log;
    // The user's copy of the settings took the test mode's result; the site's file is untouched.
    EXPECT_EQ(ReadFile(c.config / "VELDOR.INI"), site + "LastResult=0\r\n");
    EXPECT_EQ(ReadFile(app_ / "VELDOR.INI"), site);
    // The log went to the user's state folder, not beside the program.
    EXPECT_FALSE(LogExists());

    // From now on the user's copy counts: a port that it names differently is the one used.
    WriteFile(c.config / "VELDOR.INI",
              "[Program Device System]\r\nPort=" + (root_ / "absent").string() +
                  "\r\nLastDevice=ZORA16F216\r\n"
                  "SupplyVoltage=3.0\r\n");
    run = Veldor({"/CMD:VFY", image_}, false, {.unprivileged = true});
    EXPECT_EQ(run.exit_code, 17) << run.output;
    EXPECT_NE(ReadFile(c.state / "VELDOR.LOG").find("--> Communication port error!"),
              std::string::npos);
    StopChip();
  }
  // Gives back the right to write, without which the files in this folder could not be removed.
  fs::permissions(app_, fs::perms::owner_all);
}

TEST_F(BatchRun, SameTextsAndExitCodeWithAndWithoutADisplay) {
  const ChipState sample = SampleImageOnChip();
  std::vector<std::string> outputs;
  for (const bool display : {false, true}) {
    SCOPED_TRACE(display ? "offscreen window" : "no display");
    // Removed so that the log line checked below comes from this round.
    fs::remove(app_ / "VELDOR.LOG");
    StartChip(kDevice, &sample);
    const Finished run = Veldor(Target({"/CMD:VFY", image_}), display);
    EXPECT_EQ(run.exit_code, 0) << run.output;
    // The status texts in their order, whatever else the toolkit says on the terminal.
    std::size_t at = 0;
    for (const char* text :
         {"Connecting to adapter...\n", "Adapter connected.\n", "Connecting to target...\n",
          "Target connected.\n", "Verification in progress...\n", "Verify successful.\n"}) {
      // Each search begins where the last text was found, so the texts must come in this order.
      // After a miss the position is npos, and the later searches fail as well.
      at = run.output.find(text, at);
      EXPECT_NE(at, std::string::npos) << text << " in\n" << run.output;
    }
    EXPECT_EQ(LogLine(), "ZORA16F216 Verify File \"" + image_ + "\" --> Ok.\r\n");
    StopChip();
  }
}

TEST_F(BatchRun, EveryProgramAnswersHelpAndVersionOnStandardOutput) {
  const std::string version = VELDOR_PROJECT_VERSION;
  const std::string veldor = (app_ / "veldor").string();
  const struct {
    std::string program;
    Strings arguments;
    std::vector<std::string> expected;  // texts the output holds
  } cases[] = {
      {veldor, {"--version"}, {"veldor " + version + "\n", "libveldor " + version + "\n"}},
      {veldor,
       {"--help"},
       {"/CMD:",
        "ERS",
        "CHK",
        "PRG",
        "VFY",
        "READ",
        "BLOW",
        "RST",
        "/PE:0|1|2",
        "/PC:0|1",
        "/PV:0|1",
        "/PB:0|1",
        "/E:1|2|3",
        "/ERANGE:S,L",
        "/RO:1|2",
        "/RRANGE:S,L",
        "/RFILE:NAME,1|2",
        "/RST:1|2",
        "/RJR:0|1",
        "/SVOFF:0|1",
        "/EVK:0|1|2",
        "/COM:1-4",
        "/BR:RATE",
        "/DEV:NAME",
        "/SVOLT:VOLTS",
        "without a unit",
        "/LOG:FILE",
        "/ALOG:0|1",
        "/FILE NAME",
        "1-28",
        "100",
        "101",
        "102",
        "103",
        "104",
        "105",
        "106",
        "130",
        "143"}},
      {veldor, {"/?"}, {"/CMD:WORD", "Exit codes"}},
      {ZORA_SIM_FILE, {"--version"}, {"zora-sim " + version + "\n"}},
      {ZORA_SIM_FILE, {"--help"}, {"--link PATH", "--version"}},
      {ZORA_DEVCFG_FILE, {"--version"}, {"zora-devcfg " + version + "\n"}},
      {ZORA_DEVCFG_FILE, {"--help"}, {"zora-devcfg check FILE", "--version"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fs::path(c.program).filename().string() + " " + c.arguments.front());
    // Calls RunProgram directly, since two of the programs are not veldor, and keeps the two
    // output streams apart.
    const Finished run =
        RunProgram(c.program, c.arguments, {{"HOME", root_.string()}, {"LC_ALL", "C"}},
                   {.separate_errors = true});
    EXPECT_EQ(run.exit_code, 0) << run.output << run.errors;
    // The texts belong on standard output, so the error stream must stay empty.
    EXPECT_EQ(run.errors, "");
    for (const std::string& text : c.expected) {
      EXPECT_NE(run.output.find(text), std::string::npos) << text << " in\n" << run.output;
    }
  }
  // Nothing ran: no log, no settings.
  EXPECT_FALSE(LogExists());
  EXPECT_FALSE(fs::exists(app_ / "VELDOR.INI"));
  // With other arguments the words are what any other token is: the image file name.
  const Finished run = Veldor({"/CMD:VFY", "/COM:1", "--help", "--version"});
  EXPECT_EQ(run.exit_code, 104) << run.output;
}

TEST_F(BatchRun, WithoutACommandOrADisplayItSaysTheWindowNeedsADisplay) {
  // Tries a call with no arguments and one with a device and an image: without /CMD both ask for
  // the main window.
  for (const Strings& arguments : {Strings{}, Strings{"/DEV:ZORA16F216", image_}}) {
    // Veldor sets no display unless told to, so the window has nowhere to open.
    const Finished run = Veldor(arguments);
    EXPECT_EQ(run.exit_code, 107) << run.output;
    EXPECT_NE(run.output.find("the main window cannot open: no display is set"), std::string::npos)
        << run.output;
    EXPECT_FALSE(LogExists());
    EXPECT_FALSE(fs::exists(app_ / "VELDOR.INI")) << "no dialog ran: no settings stored";
  }
}

}  // namespace
}  // namespace veldor::e2e
