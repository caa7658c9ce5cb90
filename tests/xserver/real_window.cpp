#include "real_window.h"

#include <QApplication>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <thread>

#include "program_folder.h"
#include "res/main_dialog_template.h"

namespace veldor::xtest {
namespace {

namespace res = frontend::res;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kDevice = "ZORA16F216";
constexpr const char* kMainTitle = "^ZORA16 Programmer$";
// How long a click on the browse button may take to show its dialog before it counts as lost
// (the program was busy and its button disabled) and is given again.
constexpr std::chrono::seconds kClickPatience{3};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

// The X server for the whole test process; the program's windows are laid out on it once.
class XEnvironment final : public ::testing::Environment {
 public:
  void SetUp() override {
    dir_ = std::make_unique<veldor::testing::TempDir>("xserver");
    ASSERT_TRUE(session_.Start(dir_->path().string())) << session_.error();
    // This process's own toolkit works on the same server, for the layout only.
    setenv("DISPLAY", session_.display().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    application_ = std::make_unique<QApplication>(argc_, argv_);
    layout_ = std::make_unique<WindowLayout>();
  }
  void TearDown() override {
    layout_.reset();
    application_.reset();
    session_.Stop();
    dir_.reset();
  }

  XSession session_;
  std::unique_ptr<WindowLayout> layout_;

 private:
  std::unique_ptr<veldor::testing::TempDir> dir_;
  int argc_ = 1;
  char name_[16] = "xserver_test";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> application_;
};

XEnvironment* const environment =
    static_cast<XEnvironment*>(::testing::AddGlobalTestEnvironment(new XEnvironment));

}  // namespace

XSession& Session() { return environment->session_; }
const WindowLayout& Layout() { return *environment->layout_; }

std::vector<std::string> Operations(const std::vector<LogLine>& lines) {
  // Longest names first: "Erase Check" is no "Erase".
  static const char* const kNames[] = {"Erase Check", "Blow Fuse", "Read Out", "Program",
                                       "Verify",      "Erase",     "Reset"};
  std::vector<std::string> operations;
  for (const LogLine& line : lines) {
    std::string found = line.operation;
    for (const char* name : kNames) {
      if (line.operation.rfind(name, 0) == 0) {
        found = name;
        break;
      }
    }
    operations.push_back(found);
  }
  return operations;
}

e2e::ChipState ChipWithImage(const std::string& image_file) {
  // The sample image is QX-Text: "@address" lines, lines of hexadecimal bytes, "q" at the end.
  e2e::ChipState chip;
  chip.chip = kDevice;
  unsigned address = 0;
  for (const std::string& line : Lines(ReadFile(image_file))) {
    if (line[0] == '@') {
      address = static_cast<unsigned>(std::stoul(line.substr(1), nullptr, 16));
      continue;
    }
    if (line[0] == 'q') break;
    std::istringstream bytes(line);
    for (std::string byte; bytes >> byte;) {
      chip.Put(static_cast<std::uint16_t>(address++),
               {static_cast<std::uint8_t>(std::stoul(byte, nullptr, 16))});
    }
  }
  return chip;
}

// ---- the fixture ----

void RealWindow::SetUp() {
  scratch_ = std::make_unique<veldor::testing::TempDir>("window");
  root_ = scratch_->path();
  app_ = root_ / "app";
  work_ = root_ / "work";
  fs::create_directories(work_);
  fs::create_directories(root_ / "runtime");
  fs::permissions(root_ / "runtime", fs::perms::owner_all);
  veldor::testing::MakeProgramFolder(app_, VELDOR_PROGRAM_FILE,
                                     {VELDOR_LIBRARY_FILE, VELDOR_PLATFORM_FILE});
  image_ = (work_ / "blink.txt").string();
  fs::copy_file(VELDOR_SAMPLE_IMAGE, image_);
}

void RealWindow::TearDown() {
  // The processes go first: the folder holds their files.
  veldor_.Stop();
  sim_.Stop();
  scratch_.reset();
}

void RealWindow::WriteSettings(const std::vector<std::string>& extra_lines, bool test_mode) {
  std::ofstream out(app_ / "VELDOR.INI", std::ios::binary | std::ios::trunc);
  out << "[Program Device System]\n"
      << "Port=COM1\nBaudRate=115200\nFileName=" << image_ << "\nLastDevice=" << kDevice
      << "\nSupplyVoltage=3.0\nProgramEraseFlash=1,1\nProgramEraseCheck=0\nProgramVerify=1\n"
      << "ProgramBlowFuse=0\nAccumulativeLog=1\n";
  for (const std::string& line : extra_lines) out << line << "\n";
  if (test_mode) out << "[Options]\n\\Test=1\n";
}

void RealWindow::StartChip(const e2e::ChipState* contents, bool paced) {
  if (contents != nullptr) {
    std::ofstream out(StateFile(), std::ios::binary | std::ios::trunc);
    out << e2e::ChipStateText(*contents);
  }
  // A simulator that the test started before printed into the same file, and the output goes
  // to its end: it starts empty.
  const fs::path printed = root_ / "zora-sim.out";
  fs::remove(printed);
  std::vector<std::string> arguments = {"--link", Link(), "--chip", kDevice, "--state", StateFile()};
  if (paced) arguments.push_back("--pace");
  ASSERT_TRUE(sim_.Start(ZORA_SIM_FILE, arguments, {}, printed.string()))
      << sim_.error();
  // Up once it prints its port's path on a line of its own.
  ASSERT_TRUE(WaitUntil(
      [&] { return !sim_.Running() || ReadFile(printed).find('\n') != std::string::npos; }));
  ASSERT_EQ(ReadFile(printed), Link() + "\n");
}

e2e::ChipState RealWindow::StopChip() {
  EXPECT_EQ(sim_.Stop(), 0) << "the simulator saves the chip's state when it stops";
  const auto state = e2e::ParseChipState(ReadFile(StateFile()));
  EXPECT_TRUE(state) << ReadFile(StateFile());
  return state.value_or(e2e::ChipState{});
}

void RealWindow::Launch() {
  if (!fs::exists(app_ / "VELDOR.INI")) WriteSettings();
  const std::map<std::string, std::string> environment = {
      {"DISPLAY", Session().display()},
      {"QT_QPA_PLATFORM", "xcb"},
      {"VELDOR_COM1", Link()},
      {"LC_ALL", "C"},
      {"TZ", "UTC"},
      {"HOME", root_.string()},
      {"XDG_RUNTIME_DIR", (root_ / "runtime").string()}};
  ASSERT_TRUE(
      veldor_.Start((app_ / "veldor").string(), {}, environment, (root_ / "veldor.out").string()))
      << veldor_.error();
  const bool shown = WaitUntil([this] {
    if (!veldor_.Running()) return true;
    const std::vector<std::string> ids = ProgramWindows(kMainTitle);
    if (ids.empty()) return false;
    main_window_ = ids.front();
    return true;
  });
  ASSERT_TRUE(shown && veldor_.Running())
      << "the main window did not appear: " << ReadFile(root_ / "veldor.out");
  // The same templates in the same font on the same server: the clicks land where the test
  // aims them.
  const CommandResult geometry = Session().Xdotool({"getwindowgeometry", "--shell", main_window_});
  const QSize size = Layout().size();
  EXPECT_NE(geometry.output.find("WIDTH=" + std::to_string(size.width()) + "\n"), std::string::npos)
      << geometry.output;
  EXPECT_NE(geometry.output.find("HEIGHT=" + std::to_string(size.height()) + "\n"),
            std::string::npos)
      << geometry.output;
  // The window manager gives the new window the focus.
  ASSERT_TRUE(WaitUntil([this] {
    return Lines(Session().Xdotool({"getactivewindow"}).output) ==
           std::vector<std::string>{main_window_};
  }));
  // The first paint connects to the adapter; input given meanwhile meets disabled controls.
  AwaitIdle();
}

void RealWindow::Keys(const std::vector<std::string>& keys) {
  std::vector<std::string> arguments = {"key"};
  arguments.insert(arguments.end(), keys.begin(), keys.end());
  ASSERT_EQ(Session().Xdotool(arguments).exit_code, 0);
}

void RealWindow::Type(const std::string& text) {
  ASSERT_EQ(Session().Xdotool({"type", text}).exit_code, 0);
}

void RealWindow::Click(QPoint at) {
  ASSERT_EQ(Session()
                .Xdotool({"mousemove", "--window", main_window_, std::to_string(at.x()),
                          std::to_string(at.y()), "click", "1"})
                .exit_code,
            0);
}

void RealWindow::ClickTab(Page page) { Click(Layout().TabCentre(page)); }

std::vector<std::string> RealWindow::ProgramWindows(const std::string& title_pattern) const {
  // A window that goes while the search looks at it fails the search: looked again.
  CommandResult found;
  WaitUntil([&] {
    found = Session().Xdotool({"search", "--onlyvisible", "--pid", std::to_string(veldor_.pid()),
                               "--name", title_pattern});
    // Exit code 1 without a word on the error stream: nothing found.
    return found.exit_code == 0 || (found.exit_code == 1 && found.errors.empty());
  });
  return Lines(found.output);
}

std::vector<std::string> RealWindow::OtherWindows() const {
  std::vector<std::string> others;
  for (const std::string& id : ProgramWindows(".")) {
    if (id != main_window_) others.push_back(id);
  }
  return others;
}

std::string RealWindow::WindowName(const std::string& id) const {
  const std::vector<std::string> lines = Lines(Session().Xdotool({"getwindowname", id}).output);
  return lines.empty() ? std::string() : lines.front();
}

std::string RealWindow::AwaitDialog(const std::string& title_pattern) {
  const std::regex pattern(title_pattern);
  std::string active;
  const bool appeared = WaitUntil([&] {
    const std::vector<std::string> lines = Lines(Session().Xdotool({"getactivewindow"}).output);
    if (lines.empty() || lines.front() == main_window_) return false;
    active = lines.front();
    return std::regex_search(WindowName(active), pattern);
  });
  EXPECT_TRUE(appeared) << "no window \"" << title_pattern << "\" became active";
  return appeared ? active : std::string();
}

void RealWindow::AwaitMainWindowAlone() {
  std::vector<std::string> others;
  EXPECT_TRUE(WaitUntil([&] {
    others = OtherWindows();
    return others.empty();
  })) << "a window stays open: "
      << (others.empty() ? "" : WindowName(others.front()));
}

std::vector<LogLine> RealWindow::LogLines() const {
  std::vector<LogLine> lines;
  for (const std::string& text : Lines(ReadFile(app_ / "VELDOR.LOG"))) {
    // The title and the format line come first; each run's line starts with its date.
    const std::size_t arrow = text.find(" --> ");
    if (text[0] < '0' || text[0] > '9' || arrow == std::string::npos) continue;
    std::istringstream fields(text.substr(0, arrow));
    std::string date;
    std::string time;
    std::string device;
    fields >> date >> time >> device;
    std::string operation;
    std::getline(fields >> std::ws, operation);
    lines.push_back({operation, text.substr(arrow + 5)});
  }
  return lines;
}

std::vector<LogLine> RealWindow::AwaitLogLines(std::size_t count) {
  std::vector<LogLine> lines;
  EXPECT_TRUE(WaitUntil([&] {
    lines = LogLines();
    return lines.size() >= count;
  })) << "the log has "
      << lines.size() << " of " << count << " lines";
  return lines;
}

void RealWindow::AwaitIdle() {
  // While an operation runs, the button is disabled and a click on it is lost: clicked again
  // until its dialog shows.
  const QPoint browse = Layout().Centre(res::kMainBrowseButton);
  std::string dialog;
  const bool opened = WaitUntil([&] {
    const std::vector<std::string> others = OtherWindows();
    if (others.empty()) {
      Click(browse);
      WaitUntil([&] { return !OtherWindows().empty(); }, kClickPatience);
      return false;
    }
    dialog = others.front();
    return true;
  });
  ASSERT_TRUE(opened) << "the program never took input";
  ASSERT_EQ(WindowName(dialog).rfind("Open", 0), 0u)
      << "a window stands in the way: " << WindowName(dialog);
  ASSERT_TRUE(WaitUntil([&] {
    return Lines(Session().Xdotool({"getactivewindow"}).output) == std::vector<std::string>{dialog};
  }));
  Keys({"Escape"});
  AwaitMainWindowAlone();
}

}  // namespace veldor::xtest
