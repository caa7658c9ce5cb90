// The main dialog's handlers against a dialog host without a display: initialisation, the
// device list and the device's defaults, the supply-voltage check and the spin, the image file
// edit and browse, the port and baud lists, the tabs and Alt+1 to Alt+3, the progress
// notifications, the busy state and the settings saved on destroy. The device descriptions
// come from a small table the test writes; every other library call goes to the fake library.
#include "dialogs/main_dialog.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "batch/log_file.h"
#include "fake_dialog_host.h"
#include "fake_library.h"
#include "res/main_dialog_template.h"
#include "res/string_table.h"

namespace veldor::frontend {
namespace {

using namespace res;
using testing::FakeDialogHost;
using testing::FakeLibrary;

// ---- device descriptions ----

struct Area {
  // The kinds show in the expected texts: 0 counts as RAM, 1 as EPROM, 2 as FLASH, 3 as the extra
  // bytes in brackets, 4 as ROM and 5 as OTP. An area's size is length times count.
  int kind, start, length, count;
};

struct Device {
  std::string name;
  std::vector<Area> areas;
  // In millivolts. The third value is what a check for programming compares with, on top of the
  // range given by the first two.
  std::array<int32_t, 3> vcc;  // min, max, min for programming
  // The order is that of the program's settings, but the values at index 5, 8 and 11 are one
  // higher here than in the settings.
  std::array<int32_t, 14> defaults;
};

// The main area is 32 segments of 0x0200 bytes, 16384 bytes or 16 kB, and the kind 3 area adds 2
// times 0x0080, 256 bytes. The fixture stores this device's name, so most tests start with its
// range of 1.8 V to 3.6 V.
const Device kFlashDevice{"ZORA16F216",
                          {{0, 0x0200, 0x0200, 1}, {3, 0x1000, 0x0080, 2}, {2, 0xC000, 0x0200, 32}},
                          {1800, 3600, 2700},
                          {1, 2, 1, 1, 0, 2, 0xC000, 0x4000, 1, 0xC000, 0x4000, 1, 1, 0}};
const Device kOtpDevice{"ZORA16P3A6",
                        {{0, 0x0200, 0x0200, 1}, {5, 0xC000, 0x4000, 1}},
                        {2500, 5500, 2700},
                        {0, 1, 0, 1, 0, 3, 0x1100, 0x0220, 2, 0xC000, 0x4000, 2, 0, 1}};
// The only device of the table expected to count as not programmable, because its main memory is
// ROM.
const Device kRomDevice{"ZORA16C2D0",
                        {{0, 0x0200, 0x0200, 1}, {4, 0xC000, 0x4000, 1}},
                        {1800, 3600, 1800},
                        {0, 1, 0, 1, 0, 2, 0, 0, 1, 0xC000, 0x4000, 1, 1, 0}};
const Device kEpromDevice{"ZORA16E3A6",
                          {{0, 0x0200, 0x0200, 1}, {1, 0xC000, 0x4000, 1}},
                          {2500, 5500, 2700},
                          {0, 1, 0, 1, 0, 2, 0, 0, 1, 0xC000, 0x4000, 1, 1, 1}};

// The library's current description, as GetDeviceCfgInfo keeps it.
std::vector<Device> g_devices;
// The replaced library call is a plain function without a user pointer, so its state has to be
// global. The fixture's constructor resets it for each test; -1 means that no description is
// selected.
int g_current = -1;

// Callers go through a fixed order: load returns the number of descriptions and drops the
// selection, select makes one current, and the remaining selectors read from the current one.
// Reading without a selection returns an error and leaves the output untouched.
int32_t VELDOR_CALL TableGetDeviceCfgInfo(int32_t selector, int32_t index, void* out) {
  FakeLibrary::Current().Record("GetDeviceCfgInfo",
                                std::to_string(selector) + ", " + std::to_string(index));
  if (selector == VELDOR_CFG_LOAD) {
    g_current = -1;
    return static_cast<int32_t>(g_devices.size());
  }
  if (selector == VELDOR_CFG_SELECT) {
    // An index outside the table also clears the previous selection, so a later read fails instead
    // of answering for the wrong device.
    g_current = index >= 0 && index < static_cast<int>(g_devices.size()) ? index : -1;
    return g_current >= 0 ? 0 : VELDOR_E_GENERAL;
  }
  if (g_current < 0) return VELDOR_E_GENERAL;
  const Device& device = g_devices[static_cast<std::size_t>(g_current)];
  switch (selector) {
    case VELDOR_CFG_NAME:
      // The caller's buffer must have room for the name and its terminating zero; no length is
      // passed.
      std::strcpy(static_cast<char*>(out), device.name.c_str());
      return 0;
    case VELDOR_CFG_DEFAULT_OPTIONS:
      std::memcpy(out, device.defaults.data(), sizeof device.defaults);
      return 0;
    case VELDOR_CFG_AREA_COUNT:
      return static_cast<int32_t>(device.areas.size());
    case VELDOR_CFG_AREA: {
      if (index < 0 || index >= static_cast<int>(device.areas.size())) {
        return VELDOR_E_GENERAL;
      }
      const Area& area = device.areas[static_cast<std::size_t>(index)];
      // Copied through an array of int32_t so that the caller gets four 32-bit values in this
      // order, whatever the layout of Area.
      const std::array<int32_t, 4> values{area.kind, area.start, area.length, area.count};
      std::memcpy(out, values.data(), sizeof values);
      return 0;
    }
    case VELDOR_CFG_VCC:
      std::memcpy(out, device.vcc.data(), sizeof device.vcc);
      return 0;
    default:
      return VELDOR_E_GENERAL;
  }
}

// Replaces one entry of the fake library's table. The replacement records its calls itself, so
// tests still find them beside the others.
LibraryCalls TableLibrary() {
  LibraryCalls calls = FakeLibrary::Calls();
  calls.GetDeviceCfgInfo = &TableGetDeviceCfgInfo;
  return calls;
}

// ---- pages and windows ----

constexpr int kPageEdit = 2000;
// One edit is enough: it gives a page a control that can hold the focus when a key is pressed
// inside it.
constexpr std::array kPageControls = {
    ControlTemplate{kPageEdit, ControlKind::kEdit, "", 0, 0, 40, 14, kStyleNone},
};
constexpr DialogTemplate kPageTemplate{136, "", 300, 90, "MS Sans Serif", 8, kDialogChild,
                                       kPageControls};

// Kept by the window factory, not by the page, so that tests can still read it after the page has
// been destroyed.
struct PageRecord {
  PageKind kind;
  bool created_shown = false;
  int show_settings = 0;
  bool destroyed = false;
  std::array<int, kSettingCount> settings_at_show{};
};

// Stands in for a page: hands Alt+digits to the main dialog, as the pages do.
class FakePage final : public DialogPage, public DialogEvents {
 public:
  FakePage(PageRecord& record, DialogContext& context)
      : record_(record), context_(context), host_(kPageTemplate) {
    host_.Attach(this);
    // The host starts as shown, so the state asked for at creation has to be set explicitly for
    // the hidden pages.
    host_.SetWindowShown(record.created_shown);
  }
  ~FakePage() override { record_.destroyed = true; }
  DialogHost& host() override { return host_; }
  FakeDialogHost& fake_host() { return host_; }
  void ShowSettings() override {
    ++record_.show_settings;
    // A copy of the settings at the moment of the call. It proves that the dialog changed the
    // settings before it told the pages, which a look at the final state could not.
    record_.settings_at_show = context_.state.settings;
  }
  bool OnKey(const KeyPress& key) override {
    // The main dialog pointer is tested because the context holds null until a main dialog has
    // been constructed.
    if (key.alt && key.key == KeyPress::kDigit && context_.main_dialog != nullptr) {
      return context_.main_dialog->OnKey(key);
    }
    return false;
  }

 private:
  PageRecord& record_;
  DialogContext& context_;
  FakeDialogHost host_;
};

class FakeWindows final : public MainDialogWindows {
 public:
  std::unique_ptr<DialogPage> CreatePage(PageKind kind, DialogContext& context,
                                         bool shown) override {
    records.push_back({kind, shown});
    // The page keeps a reference into the records vector, so that vector must not reallocate while
    // pages exist.
    auto page = std::make_unique<FakePage>(records.back(), context);
    // The dialog owns the page; this raw pointer lets the test reach it and dangles once the
    // dialog has destroyed its pages.
    pages.push_back(page.get());
    return page;
  }
  void RunCommandWindow(DialogContext& context) override {
    ++command_windows;
    // Taken while the command window is running, because the dialog registers its window again
    // before the click returns.
    notification_window_during_command = FakeLibrary::Current().notify_window;
    (void)context;
  }
  void RunAboutDialog(DialogContext&) override { ++about_boxes; }
  void OpenHelp() override { ++help; }

  std::vector<PageRecord> records = std::vector<PageRecord>();
  std::vector<FakePage*> pages;
  int command_windows = 0;
  int about_boxes = 0;
  int help = 0;
  // Starts as a value that is not null, so that a null seen by the test must have been stored by
  // RunCommandWindow.
  VeldorWindow* notification_window_during_command = reinterpret_cast<VeldorWindow*>(1);

  // Room for all pages up front keeps the references handed to the pages valid through each
  // push_back.
  FakeWindows() { records.reserve(kPageCount); }
};

// ---- the fixture ----

class MainDialogTest : public ::testing::Test {
 protected:
  // Sets up the state as if read from stored settings, before a dialog exists. A test that needs
  // another stored value changes it between this constructor and Open.
  MainDialogTest() {
    g_devices = {kFlashDevice, kOtpDevice, kRomDevice, kEpromDevice};
    g_current = -1;
    state_.notify_message_id = VeldorRegisterWindowMessage("VELDORNOTIFY");
    state_.check_vcc_message_id = VeldorRegisterWindowMessage("VELDORCHECKVCC");
    state_.baud_rate = 115200;
    (void)state_.device_name.Assign("ZORA16F216");
    state_.vcc_millivolts = 3300;
    // These differ from the defaults of the stored device, for example 0x1000 instead of 0xC000 at
    // index 6, so a start that wrongly loaded the defaults would be noticed.
    state_.settings = {1, 1, 1, 1, 0, 1, 0x1000, 0x20, 0, 0x2000, 0x40, 1, 1, 1};
    (void)state_.image_directory.Assign("/home/user/firmware/");
    (void)state_.image_file_name.Assign("blink.txt");
  }

  // The host gets its handler before OnInitDialog, so events raised by filling the controls reach
  // the dialog. The recorded calls are dropped at the end, and tests then see only the calls their
  // own actions cause.
  void Open(MainDialog::SerialDeviceSource serial = {}) {
    dialog_ = std::make_unique<MainDialog>(host_, context_, windows_, std::move(serial));
    host_.Attach(dialog_.get());
    dialog_->OnInitDialog();
    fake_.ClearCalls();
  }

  // Asks as the pages would, by a message to the main window with the programming flag in the last
  // parameter. It needs a constructed dialog, since the context's window comes from there.
  bool CheckVcc(bool for_programming) {
    return VeldorSendMessage(context_.main_window, state_.check_vcc_message_id, 0,
                             for_programming ? 1 : 0) != 0;
  }

  // The comparison is exact, so names that differ in case only have different indexes. A missing
  // text gives -1, which ChooseEntry turns into an empty selection.
  int Index(int id, const std::string& text) {
    for (int i = 0; i < host_.ListCount(id); ++i) {
      if (host_.ListEntry(id, i) == text) return i;
    }
    return -1;
  }

  std::vector<std::string> Entries(int id) {
    std::vector<std::string> entries;
    for (int i = 0; i < host_.ListCount(id); ++i) entries.push_back(host_.ListEntry(id, i));
    return entries;
  }

  // Without a selection the index is -1, for which the host returns an empty text.
  std::string Selected(int id) { return host_.ListEntry(id, host_.SelectedIndex(id)); }

  // The order of the members matters: each is built from those above it, and the dialog, declared
  // last, is destroyed first while the host, context and page records it refers to still exist.
  FakeLibrary fake_;
  LibraryCalls calls_ = TableLibrary();
  ProgramState state_;
  // A fixed time stamp keeps the log independent of the clock.
  LogFile log_{state_, [] { return LogTimestamp{"1/2/03", "4:05:06"}; }};
  Runners runners_{state_, calls_, log_};
  DialogContext context_{state_, runners_, calls_};
  FakeDialogHost host_{MainDialogTemplate()};
  FakeWindows windows_;
  std::unique_ptr<MainDialog> dialog_;
};

// Builds the text the fake library records for a reset, with the flags as two hexadecimal digits,
// so that tests can name flags instead of numbers.
std::string ResetCall(int flags) {
  char text[32];
  std::snprintf(text, sizeof text, "Reset(0x%02X)", static_cast<unsigned>(flags));
  return text;
}

// The limits are those of ZORA16F216, so this text fits only while that device is current.
const std::string kWrongVoltage =
    "Wrong entry for supply voltage.\nValid entries are voltages between 1.8V and 3.6V.";

// ---- initialisation ----

TEST_F(MainDialogTest, InitialisesTheWindowInItsOrder) {
  // Built by hand instead of through Open, which would clear the recorded calls and hide the state
  // between construction and initialisation.
  dialog_ = std::make_unique<MainDialog>(host_, context_, windows_);
  host_.Attach(dialog_.get());
  EXPECT_NE(context_.main_window, nullptr);
  EXPECT_EQ(context_.main_dialog, dialog_.get());
  dialog_->OnInitDialog();

  // CallsOf returns the calls in order, so the first one is the registration made at the start.
  EXPECT_EQ(fake_.CallsOf({"SetNotificationWnd"}).front(),
            "SetNotificationWnd(window, " + std::to_string(state_.notify_message_id) + ")");
  EXPECT_EQ(fake_.notify_window, context_.main_window);
  const std::vector<std::pair<int, std::string>> commands = {
      {0x10, "&About ZORA16 Programmer..."}, {0x20, "Open &Help...\tF1"}};
  EXPECT_EQ(host_.system_commands(), commands);
  EXPECT_EQ(host_.spin_buddy(kMainVccSpin), kMainVccEdit);
  EXPECT_EQ(Entries(kMainBaudList),
            (std::vector<std::string>{"9600", "19200", "38400", "57600", "115200"}));
  EXPECT_EQ(Selected(kMainBaudList), "115200");
  EXPECT_EQ(host_.tabs(kMainTabs), (std::vector<std::string>{"Program    [&1]",
                                                              "Erase / Verify    [&2]",
                                                              "Read out    [&3]"}));
  EXPECT_EQ(host_.SelectedTab(kMainTabs), 0);
  EXPECT_FALSE(host_.IsShown(kMainCommandWindowButton)) << "shown in test mode only";

  // The pages: created in tab order, Program shown, each showing its settings once at the end.
  ASSERT_EQ(windows_.records.size(), 3u);
  for (int i = 0; i < kPageCount; ++i) {
    const PageRecord& page = windows_.records[static_cast<std::size_t>(i)];
    EXPECT_EQ(page.kind, static_cast<PageKind>(i));
    EXPECT_EQ(page.created_shown, i == 0);
    EXPECT_EQ(page.show_settings, 1);
  }

  // The device list holds every description, sorted, with the stored device selected.
  EXPECT_EQ(Entries(kMainDeviceList), (std::vector<std::string>{"ZORA16C2D0", "ZORA16E3A6",
                                                                 "ZORA16F216", "ZORA16P3A6"}));
  EXPECT_EQ(Selected(kMainDeviceList), "ZORA16F216");
  // 512 B is 1 times 0x0200, 16 kB is 32 times 0x0200, and 256 B is 2 times 0x0080.
  EXPECT_EQ(host_.Text(kMainDeviceInfo), "RAM: 512 B  FLASH: 16 kB  (+256 B)  ");
  EXPECT_EQ(context_.device.has_flash, 1);
  EXPECT_EQ(context_.device.not_programmable, 0);
  EXPECT_EQ(context_.device.vcc_program_min, 2700);
  // The spin counts tenths of a volt: 1800 mV becomes 18 and 3600 mV becomes 36.
  EXPECT_EQ(host_.spin_low(kMainVccSpin), 18);
  EXPECT_EQ(host_.spin_high(kMainVccSpin), 36);

  // The start keeps the stored voltage and settings; the controls show them.
  EXPECT_EQ(state_.vcc_millivolts, 3300);
  EXPECT_EQ(host_.Text(kMainVccEdit), "3.3 V");
  EXPECT_EQ(host_.SpinPosition(kMainVccSpin), 33);
  EXPECT_EQ(state_.settings,
            (std::array<int, kSettingCount>{1, 1, 1, 1, 0, 1, 0x1000, 0x20, 0, 0x2000, 0x40, 1, 1, 1}));
  EXPECT_TRUE(host_.IsChecked(kMainVccSwitchOff));
  EXPECT_TRUE(host_.IsChecked(kMainJtagRelease));
  // The stored reset kind is 1, which stands for the RST/NMI button; 0 would check PUC.
  EXPECT_FALSE(host_.IsChecked(kMainResetPuc));
  EXPECT_TRUE(host_.IsChecked(kMainResetRstNmi));
  EXPECT_EQ(host_.Text(kMainImageFileEdit), "blink.txt");
  EXPECT_EQ(host_.Text(kMainImageDirectory), "/home/user/firmware/");
}

TEST_F(MainDialogTest, ShowsTheCommandWindowButtonInTestMode) {
  // Has to be set before Open, since the initialisation decides whether the button is shown.
  state_.test_mode = 1;
  Open();
  EXPECT_TRUE(host_.IsShown(kMainCommandWindowButton));
}

// The list is sorted, so its first entry is ZORA16C2D0 although the table begins with ZORA16F216.
// The stored name is replaced as well, which keeps the list and the state in agreement.
TEST_F(MainDialogTest, AnUnknownStoredDeviceSelectsTheFirstEntry) {
  (void)state_.device_name.Assign("ZORA16X999");
  Open();
  EXPECT_EQ(host_.SelectedIndex(kMainDeviceList), 0);
  EXPECT_EQ(state_.device_name, "ZORA16C2D0") << "applied at start-up";
}

struct PortCase {
  const char* stored;
  std::vector<std::string> devices;
  std::vector<std::string> entries;
  const char* selected;
};

// Gives the test framework a readable text for a failing case; without it the parameter would be
// printed as raw bytes.
std::ostream& operator<<(std::ostream& out, const PortCase& c) {
  return out << "stored '" << c.stored << "' with " << c.devices.size() << " devices";
}

class MainDialogPortTest : public MainDialogTest,
                           public ::testing::WithParamInterface<PortCase> {};

TEST_P(MainDialogPortTest, ListsTheStandardPortsTheStoredOneAndTheDevicesFound) {
  const PortCase& c = GetParam();
  (void)state_.port_name.Assign(c.stored);
  Open([&] { return c.devices; });
  EXPECT_EQ(Entries(kMainPortList), c.entries);
  EXPECT_EQ(Selected(kMainPortList), c.selected);
}

// With nothing stored COM2 is selected. A stored port missing from the list is added, one
// differing only in case selects the existing entry, and a found device that is also the stored
// one appears once.
INSTANTIATE_TEST_SUITE_P(
    Ports, MainDialogPortTest,
    ::testing::Values(
        PortCase{"", {}, {"COM1", "COM2", "COM3", "COM4"}, "COM2"},
        PortCase{"COM7", {}, {"COM1", "COM2", "COM3", "COM4", "COM7"}, "COM7"},
        PortCase{"com3", {}, {"COM1", "COM2", "COM3", "COM4"}, "COM3"},
        PortCase{"",
                 {"/dev/ttyACM0", "/dev/ttyUSB0"},
                 {"/dev/ttyACM0", "/dev/ttyUSB0", "COM1", "COM2", "COM3", "COM4"},
                 "COM2"},
        PortCase{"/dev/ttyUSB0",
                 {"/dev/ttyUSB0"},
                 {"/dev/ttyUSB0", "COM1", "COM2", "COM3", "COM4"},
                 "/dev/ttyUSB0"}));

TEST_F(MainDialogTest, SelectsTheStoredBaudRate) {
  state_.baud_rate = 38400;
  Open();
  EXPECT_EQ(Selected(kMainBaudList), "38400");
}

// ---- the device ----

TEST_F(MainDialogTest, ChoosingADeviceLoadsItsDefaultsAndShowsThemOnEveryPage) {
  Open();
  // The index is looked up first, then ChooseEntry raises the drop-down event, selects the entry
  // and raises the change, in the order a user's choice would.
  host_.ChooseEntry(kMainDeviceList, Index(kMainDeviceList, "ZORA16P3A6"));

  EXPECT_EQ(state_.device_name, "ZORA16P3A6");
  EXPECT_EQ(state_.vcc_millivolts, 2500) << "the device's lowest voltage";
  EXPECT_EQ(host_.Text(kMainVccEdit), "2.5 V");
  EXPECT_EQ(host_.SpinPosition(kMainVccSpin), 25);
  EXPECT_EQ(host_.spin_low(kMainVccSpin), 25);
  EXPECT_EQ(host_.spin_high(kMainVccSpin), 55);
  // Erase-by, read-out-by and the reset kind count from 1 in the device file.
  const std::array<int, kSettingCount> defaults{0, 1, 0, 1, 0, 2, 0x1100, 0x0220,
                                                1, 0xC000, 0x4000, 1, 0, 1};
  // Against the table, index 5 goes from 3 to 2, and indexes 8 and 11 go from 2 to 1; the other
  // values are taken as they stand.
  EXPECT_EQ(state_.settings, defaults);
  EXPECT_EQ(host_.Text(kMainDeviceInfo), "RAM: 512 B  OTP: 16 kB  ");
  EXPECT_EQ(context_.device.has_flash, 0);
  EXPECT_EQ(context_.device.not_programmable, 0);
  EXPECT_TRUE(host_.IsChecked(kMainVccSwitchOff));
  EXPECT_FALSE(host_.IsChecked(kMainJtagRelease));
  EXPECT_TRUE(host_.IsChecked(kMainResetRstNmi));
  EXPECT_FALSE(host_.IsChecked(kMainResetPuc));
  for (const PageRecord& page : windows_.records) {
    // Once from Open and once from the choice; a higher count would mean that the pages were
    // refreshed more than needed.
    EXPECT_EQ(page.show_settings, 2);
    EXPECT_EQ(page.settings_at_show, defaults) << "the pages see the device's defaults";
  }
}

// Points to the constant device descriptions, so the expected minimum for programming comes from
// the same table the library answers from.
struct DeviceCase {
  const Device* device;
  const char* info;
  int has_flash;
  int not_programmable;
};

std::ostream& operator<<(std::ostream& out, const DeviceCase& c) {
  return out << c.device->name;
}

class MainDialogDeviceTest : public MainDialogTest,
                             public ::testing::WithParamInterface<DeviceCase> {};

// Choosing ZORA16F216 selects the entry that is already selected; the host raises the change all
// the same, so this case runs through the same handler as the others.
TEST_P(MainDialogDeviceTest, SumsTheMemoryAreasByKind) {
  const DeviceCase& c = GetParam();
  Open();
  host_.ChooseEntry(kMainDeviceList, Index(kMainDeviceList, c.device->name));
  EXPECT_EQ(host_.Text(kMainDeviceInfo), c.info);
  EXPECT_EQ(context_.device.has_flash, c.has_flash);
  EXPECT_EQ(context_.device.not_programmable, c.not_programmable);
  EXPECT_EQ(context_.device.vcc_program_min, c.device->vcc[2]);
}

INSTANTIATE_TEST_SUITE_P(
    Devices, MainDialogDeviceTest,
    ::testing::Values(DeviceCase{&kFlashDevice, "RAM: 512 B  FLASH: 16 kB  (+256 B)  ", 1, 0},
                      DeviceCase{&kRomDevice, "RAM: 512 B  ROM: 16 kB  ", 0, 1},
                      DeviceCase{&kEpromDevice, "RAM: 512 B  EPROM: 16 kB  ", 0, 0},
                      DeviceCase{&kOtpDevice, "RAM: 512 B  OTP: 16 kB  ", 0, 0}));

TEST_F(MainDialogTest, NamesDifferingInCaseOnlyAreBothListedAfterTheListDropsDown) {
  // The twin gets its own limits, 3.0 V to 3.3 V, so that taking them over by mistake would be
  // visible.
  Device twin = kOtpDevice;
  twin.name = "zora16p3a6";
  twin.vcc = {3000, 3300, 3000};
  g_devices.push_back(twin);
  Open();
  EXPECT_EQ(Entries(kMainDeviceList), (std::vector<std::string>{"ZORA16C2D0", "ZORA16E3A6",
                                                                 "ZORA16F216", "ZORA16P3A6"}));

  // Raised directly instead of through ChooseEntry, so that the list is rebuilt without a choice
  // being made.
  dialog_->OnControl(kMainDeviceList, ControlEvent::kDropDown);
  EXPECT_EQ(Entries(kMainDeviceList),
            (std::vector<std::string>{"ZORA16C2D0", "ZORA16E3A6", "ZORA16F216", "ZORA16P3A6",
                                      "zora16p3a6"}));
  EXPECT_EQ(Selected(kMainDeviceList), "ZORA16F216") << "the device stays selected";

  // The second of the twins matches no description: it counts as a device without flash and
  // the first twin's limits stay.
  host_.ChooseEntry(kMainDeviceList, Index(kMainDeviceList, "zora16p3a6"));
  // 1800 is the minimum of ZORA16F216, the device current since the start. ZORA16P3A6 would give
  // 2500 and the twin 3000, so this shows that neither was loaded.
  EXPECT_EQ(context_.device.has_flash, 0);
  EXPECT_EQ(state_.device_name, "ZORA16F216");
  EXPECT_EQ(dialog_->vcc_min(), 1800);
}

// ---- the supply voltage ----

struct VoltageCase {
  const char* text;
  bool valid;
  int millivolts;
};

std::ostream& operator<<(std::ostream& out, const VoltageCase& c) {
  return out << "'" << c.text << "'";
}

class MainDialogVoltageTest : public MainDialogTest,
                              public ::testing::WithParamInterface<VoltageCase> {};

TEST_P(MainDialogVoltageTest, OnlyTheCharacterAfterTheNumberIsTested) {
  const VoltageCase& c = GetParam();
  Open();
  // Puts the focus away from the voltage edit, so that a refusal pulling it there can be seen.
  host_.SetFocus(kMainResetButton);
  host_.SetText(kMainVccEdit, c.text);
  ASSERT_EQ(CheckVcc(false), c.valid) << "'" << c.text << "'";
  EXPECT_EQ(host_.Text(kMainVccEdit), c.text) << "the text stays as typed";
  if (c.valid) {
    EXPECT_TRUE(host_.messages().empty());
    EXPECT_EQ(state_.vcc_millivolts, c.millivolts);
    // Integer division: 3350 mV puts the spin at 33, below the exact value.
    EXPECT_EQ(host_.SpinPosition(kMainVccSpin), c.millivolts / 100);
    EXPECT_EQ(host_.FocusedControl(), kMainResetButton);
  } else {
    ASSERT_EQ(host_.messages().size(), 1u);
    EXPECT_EQ(host_.messages()[0].text, kWrongVoltage);
    EXPECT_EQ(host_.messages()[0].buttons, MessageButtons::kOk);
    EXPECT_EQ(host_.messages()[0].icon, MessageIcon::kNone);
    EXPECT_EQ(state_.vcc_millivolts, 3300) << "unchanged";
    EXPECT_EQ(host_.FocusedControl(), kMainVccEdit);
    // The whole text is selected for retyping; for an empty entry both ends are 0.
    EXPECT_EQ(host_.selection(kMainVccEdit),
              std::make_pair(0, static_cast<int>(std::strlen(c.text))));
  }
}

// After the number, the end of the text, a V or a blank is accepted, and what follows that
// character is not looked at: "3.3 Volt" passes, while "3.3v" and "3,3" fail. Millivolts are cut,
// not rounded, so "3.3999" gives 3399. "1.79" and "3.61" lie just outside 1800 to 3600, and "33e-1
// V" shows that an exponent is read.
INSTANTIATE_TEST_SUITE_P(
    Texts, MainDialogVoltageTest,
    ::testing::Values(VoltageCase{"3.3", true, 3300}, VoltageCase{"3.3V", true, 3300},
                      VoltageCase{"3.3 V", true, 3300}, VoltageCase{" 3.3", true, 3300},
                      VoltageCase{"3.3 Volt", true, 3300}, VoltageCase{"3.3Volt", true, 3300},
                      VoltageCase{"3.35", true, 3350}, VoltageCase{"3.3999", true, 3399},
                      VoltageCase{"+2.5", true, 2500}, VoltageCase{"33e-1 V", true, 3300},
                      VoltageCase{"1.8", true, 1800}, VoltageCase{"3.6 V", true, 3600},
                      VoltageCase{"3", true, 3000}, VoltageCase{"3.", true, 3000},
                      VoltageCase{"3.3v", false, 0}, VoltageCase{"3,3", false, 0},
                      VoltageCase{"3.3\tV", false, 0}, VoltageCase{"1.79", false, 0},
                      VoltageCase{"3.61", false, 0}, VoltageCase{"", false, 0},
                      VoltageCase{"V", false, 0}, VoltageCase{"abc", false, 0},
                      VoltageCase{"-3.3", false, 0}, VoltageCase{"1e400", false, 0}));

// The same entry can pass or fail depending on the flag of the request: 2.6 V lies within the
// device's range but below its 2700 mV for programming.
TEST_F(MainDialogTest, TheMinimumForProgrammingIsCheckedForProgrammingOnly) {
  Open();
  host_.SetText(kMainVccEdit, "2.7");
  EXPECT_TRUE(CheckVcc(true)) << "equal to the minimum passes";
  host_.SetText(kMainVccEdit, "2.6 V");
  EXPECT_TRUE(CheckVcc(false));
  EXPECT_TRUE(host_.messages().empty());

  EXPECT_FALSE(CheckVcc(true));
  ASSERT_EQ(host_.messages().size(), 1u);
  EXPECT_EQ(host_.messages()[0].text,
            "Supply voltage too low.\nVcc must be above 2.7V for this action.");
  EXPECT_EQ(host_.messages()[0].icon, MessageIcon::kNone);
  EXPECT_EQ(state_.vcc_millivolts, 2600) << "a valid entry is taken even when too low";
  EXPECT_EQ(host_.FocusedControl(), kMainVccEdit);
  // "2.6 V" has five characters, so all of it is selected.
  EXPECT_EQ(host_.selection(kMainVccEdit), std::make_pair(0, 5));

  // An entry outside the range shows the range, not the minimum for programming.
  host_.ClearMessages();
  host_.SetText(kMainVccEdit, "1.0");
  EXPECT_FALSE(CheckVcc(true));
  ASSERT_EQ(host_.messages().size(), 1u);
  EXPECT_EQ(host_.messages()[0].text, kWrongVoltage);
}

// 9 V lies outside the device's range, so any check made while typing or when the edit loses the
// focus would show a message. The entry is judged only when a check is requested or an action
// needs it.
TEST_F(MainDialogTest, TypingAVoltageAndLeavingTheEditChecksNothing) {
  Open();
  host_.Focus(kMainVccEdit);
  host_.Type(kMainVccEdit, "9 V");
  host_.Focus(kMainBaudList);
  EXPECT_TRUE(host_.messages().empty());
  EXPECT_EQ(state_.vcc_millivolts, 3300);
}

// The expected values assume the range of ZORA16F216, 18 to 36 in tenths of a volt.
struct SpinCase {
  const char* text;  // in the edit before the step
  int step;
  const char* shown;
  int millivolts;
};

std::ostream& operator<<(std::ostream& out, const SpinCase& c) {
  return out << "'" << c.text << "' " << (c.step > 0 ? "up" : "down");
}

class MainDialogSpinTest : public MainDialogTest,
                           public ::testing::WithParamInterface<SpinCase> {};

TEST_P(MainDialogSpinTest, StepsByATenthWithinTheDevicesRange) {
  const SpinCase& c = GetParam();
  Open();
  host_.SetText(kMainVccEdit, c.text);
  // The spin shows where the last valid voltage was.
  EXPECT_TRUE(CheckVcc(false));
  // True also at the end of the range: the handler accepts the step and the position is held at
  // the limit.
  EXPECT_TRUE(host_.Step(kMainVccSpin, c.step));
  EXPECT_EQ(host_.Text(kMainVccEdit), c.shown);
  EXPECT_EQ(state_.vcc_millivolts, c.millivolts);
  EXPECT_GE(state_.vcc_millivolts, 1800);
  EXPECT_LE(state_.vcc_millivolts, 3600);
  EXPECT_TRUE(host_.messages().empty());
}

// A step starts from the spin position, which is the voltage cut to tenths. "3.35" sits at 33, so
// up gives 34 or 3.4 V and down gives 32 or 3.2 V. "1.85" sits at 18 and stays there on the way
// down, because 18 is the lower limit, which makes the voltage 1.8 V.
INSTANTIATE_TEST_SUITE_P(Steps, MainDialogSpinTest,
                         ::testing::Values(SpinCase{"3.3 V", 1, "3.4 V", 3400},
                                           SpinCase{"3.3 V", -1, "3.2 V", 3200},
                                           SpinCase{"3.35", 1, "3.4 V", 3400},
                                           SpinCase{"3.35", -1, "3.2 V", 3200},
                                           SpinCase{"3.6", 1, "3.6 V", 3600},
                                           SpinCase{"1.8", -1, "1.8 V", 1800},
                                           SpinCase{"1.85", -1, "1.8 V", 1800}));

TEST_F(MainDialogTest, AStepWithAnInvalidEntryShowsTheMessageAndChangesNothing) {
  Open();
  host_.SetText(kMainVccEdit, "3,3");
  // The entry is checked before the step is applied, so the refused text remains in the edit for
  // correction and the last valid voltage stays in the state.
  host_.Step(kMainVccSpin, 1);
  ASSERT_EQ(host_.messages().size(), 1u);
  EXPECT_EQ(host_.messages()[0].text, kWrongVoltage);
  EXPECT_EQ(host_.Text(kMainVccEdit), "3,3");
  EXPECT_EQ(state_.vcc_millivolts, 3300);
  EXPECT_EQ(host_.FocusedControl(), kMainVccEdit);
}

TEST_F(MainDialogTest, AStepSwitchesAPoweredTargetOff) {
  Open();
  host_.Click(kMainResetButton);  // leaves the target connected
  ASSERT_TRUE(runners_.connected());
  // Drops the calls made by the reset, so that the list below holds only what the step caused.
  fake_.ClearCalls();
  host_.Step(kMainVccSpin, 1);
  EXPECT_EQ(fake_.CallsOf({"SetVcc"}), (std::vector<std::string>{"SetVcc(0)"}));
  EXPECT_FALSE(runners_.connected());
}

// ---- reset ----

TEST_F(MainDialogTest, ResetTakesTheKindAndJtagReleaseFromTheControls) {
  // With the supply left on after an operation, both resets run without a switch-off in between;
  // it is set before Open so that the check box shows it.
  state_.setting(kSupplyOffAfterOperation) = 0;
  Open();
  // Clicking one radio button clears the other, as both belong to one group in the host.
  host_.Click(kMainResetPuc);
  host_.Click(kMainJtagRelease);  // now off
  host_.Click(kMainResetButton);
  EXPECT_EQ(state_.setting(kResetKind), 0);
  EXPECT_EQ(state_.setting(kResetReleaseJtag), 0);
  // PUC without release gives the JTAG flag alone; RST/NMI with release, further down, gives the
  // pin and release flags together.
  EXPECT_EQ(fake_.CallsOf({"Reset"}), (std::vector<std::string>{ResetCall(VELDOR_RESET_JTAG)}));

  host_.Click(kMainResetRstNmi);
  host_.Click(kMainJtagRelease);
  // Without this the first reset would still be in the list compared below.
  fake_.ClearCalls();
  host_.Click(kMainResetButton);
  EXPECT_EQ(state_.setting(kResetKind), 1);
  EXPECT_EQ(state_.setting(kResetReleaseJtag), 1);
  EXPECT_EQ(fake_.CallsOf({"Reset"}),
            (std::vector<std::string>{ResetCall(VELDOR_RESET_PIN | VELDOR_RESET_RELEASE)}));
  EXPECT_EQ(host_.Text(kMainStatusLine), "Reset successful.");
}

// 7 V is above the 3.6 V limit. The voltage is checked before the connection is opened, so neither
// the port nor the target is touched.
TEST_F(MainDialogTest, ResetWithAnInvalidVoltageStartsNothing) {
  Open();
  host_.SetText(kMainVccEdit, "7 V");
  host_.Click(kMainResetButton);
  EXPECT_EQ(host_.messages().size(), 1u);
  EXPECT_TRUE(fake_.CallsOf({"InitCom", "Reset"}).empty());
  EXPECT_EQ(state_.setting(kResetKind), 1) << "the settings are taken only when it runs";
}

TEST_F(MainDialogTest, TheSwitchOffBoxSwitchesOffAndSetsTheSetting) {
  Open();
  // Connects the target first, so that there is a supply for the check box to switch off.
  host_.Click(kMainResetButton);
  fake_.ClearCalls();
  // The box starts checked because the stored setting is 1, so this click clears it; the second
  // click sets it again.
  host_.Click(kMainVccSwitchOff);
  EXPECT_EQ(state_.setting(kSupplyOffAfterOperation), 0);
  EXPECT_EQ(fake_.CallsOf({"SetVcc"}), (std::vector<std::string>{"SetVcc(0)"}));
  EXPECT_FALSE(runners_.connected());
  host_.Click(kMainVccSwitchOff);
  EXPECT_EQ(state_.setting(kSupplyOffAfterOperation), 1);
}

// ---- tabs and keys ----

TEST_F(MainDialogTest, AltDigitsSelectThePagesAlsoFromInsideAPage) {
  Open();
  // Reads whether each page's window is shown, in tab order. Comparing the whole list also catches
  // two pages being shown at once.
  auto shown = [&] {
    std::vector<bool> pages;
    for (FakePage* page : windows_.pages) pages.push_back(page->fake_host().window_shown());
    return pages;
  };
  EXPECT_EQ(shown(), (std::vector<bool>{true, false, false}));

  // The focus inside the Program page: the page hands the key on.
  windows_.pages[0]->fake_host().Focus(kPageEdit);
  // The digits count from 1 and the tabs from 0, so Alt+2 selects tab 1. The key passes from the
  // page's host to the page and then to the main dialog.
  EXPECT_TRUE(windows_.pages[0]->fake_host().Press({KeyPress::kDigit, 2, true}));
  EXPECT_EQ(host_.SelectedTab(kMainTabs), 1);
  EXPECT_EQ(shown(), (std::vector<bool>{false, true, false}));

  EXPECT_TRUE(host_.Press({KeyPress::kDigit, 3, true}));
  EXPECT_EQ(shown(), (std::vector<bool>{false, false, true}));
  EXPECT_TRUE(host_.Press({KeyPress::kDigit, 1, true}));
  EXPECT_EQ(shown(), (std::vector<bool>{true, false, false}));

  // Other keys go their normal way.
  EXPECT_FALSE(host_.Press({KeyPress::kDigit, 4, true}));
  // Digits outside 1 to 3 and digits without Alt are reported as not handled, and the tab stays as
  // it was.
  EXPECT_FALSE(host_.Press({KeyPress::kDigit, 0, true}));
  EXPECT_FALSE(host_.Press({KeyPress::kDigit, 2, false}));
  EXPECT_EQ(host_.SelectedTab(kMainTabs), 0);

  // The mouse takes another way than the keys: the host selects the tab first and then raises the
  // change.
  host_.ChooseTab(kMainTabs, 2);
  EXPECT_EQ(shown(), (std::vector<bool>{false, false, true}));
}

// Both handlers return false, which keeps the dialog open, so that a stray Enter or Escape cannot
// close the program's main window. The close command ends it with the result 0.
TEST_F(MainDialogTest, EnterAndEscapeDoNothingOnlyTheCloseCommandEndsTheDialog) {
  Open();
  EXPECT_FALSE(dialog_->OnOk());
  EXPECT_FALSE(dialog_->OnCancel());
  EXPECT_FALSE(host_.Press({KeyPress::kEnter, 0, false}));
  EXPECT_FALSE(host_.Press({KeyPress::kEscape, 0, false}));
  EXPECT_FALSE(host_.end_result().has_value());
  dialog_->OnSystemCommand(kSystemCommandClose);
  EXPECT_EQ(host_.end_result(), 0);
}

TEST_F(MainDialogTest, SystemCommandsRunTheAboutBoxAndTheHelp) {
  Open();
  dialog_->OnSystemCommand(kSystemCommandAbout);
  dialog_->OnSystemCommand(kSystemCommandHelp);
  dialog_->OnSystemCommand(0xF020);  // minimise: the window system's own
  EXPECT_EQ(windows_.about_boxes, 1);
  EXPECT_EQ(windows_.help, 1);
  EXPECT_FALSE(host_.end_result().has_value());
}

TEST_F(MainDialogTest, TheCommandWindowRunsWithoutProgressNotifications) {
  // The button is hidden outside test mode, and the host ignores clicks on hidden controls.
  state_.test_mode = 1;
  Open();
  host_.Click(kMainCommandWindowButton);
  EXPECT_EQ(windows_.command_windows, 1);
  // The notification window was taken away before the command window ran, so its library calls
  // could not write to the main dialog's status line.
  EXPECT_EQ(windows_.notification_window_during_command, nullptr);
  EXPECT_EQ(fake_.notify_window, context_.main_window) << "given back afterwards";
}

// ---- image file ----

TEST_F(MainDialogTest, TheImageEditShowsTheFullPathWhileFocusedAndSplitsItAfterwards) {
  Open();
  // Getting the focus replaces the short name by directory and name; losing it splits the text at
  // the last slash and shows the two parts in their own controls.
  host_.Focus(kMainImageFileEdit);
  EXPECT_EQ(host_.Text(kMainImageFileEdit), "/home/user/firmware/blink.txt");
  host_.Type(kMainImageFileEdit, "/opt/images/new.hex");
  host_.Focus(kMainResetButton);
  EXPECT_EQ(state_.image_directory, "/opt/images/");
  EXPECT_EQ(state_.image_file_name, "new.hex");
  EXPECT_EQ(host_.Text(kMainImageFileEdit), "new.hex");
  EXPECT_EQ(host_.Text(kMainImageDirectory), "/opt/images/");

  // A name without a folder; nothing checks that the file exists.
  host_.Focus(kMainImageFileEdit);
  host_.Type(kMainImageFileEdit, "other.txt");
  host_.Focus(kMainResetButton);
  EXPECT_EQ(state_.image_directory, "");
  EXPECT_EQ(state_.image_file_name, "other.txt");
  EXPECT_EQ(host_.Text(kMainImageDirectory), "");

  // A text longer than the path buffer is cut to it; a name that does not fit its buffer
  // changes nothing.
  host_.Focus(kMainImageFileEdit);
  // 300 characters are cut to 259. With no slash all of them are the name, which is longer than
  // the 255 the name can hold, so the stored file stays.
  host_.Type(kMainImageFileEdit, std::string(300, 'a'));
  host_.Focus(kMainResetButton);
  EXPECT_EQ(state_.image_file_name, "other.txt");
  EXPECT_EQ(host_.Text(kMainImageFileEdit), "other.txt");
  host_.Focus(kMainImageFileEdit);
  // Cut to 259 characters, the text is the 4 of "/dd/" and 255 of the name, which just fits.
  host_.Type(kMainImageFileEdit, "/dd/" + std::string(300, 'b'));
  host_.Focus(kMainResetButton);
  EXPECT_EQ(state_.image_directory, "/dd/");
  EXPECT_EQ(state_.image_file_name, std::string(255, 'b')) << "cut to 259 characters";
}

// The dialog opens at the current file. A cancel leaves name and directory alone, and a chosen
// path is split in the same way as a typed one.
TEST_F(MainDialogTest, BrowseTakesTheChosenFileAndCancelChangesNothing) {
  Open();
  host_.AnswerOpenFile(std::nullopt);
  host_.Click(kMainBrowseButton);
  ASSERT_EQ(host_.file_requests().size(), 1u);
  const FileDialogRequest& request = host_.file_requests()[0];
  EXPECT_EQ(request.initial_path, "/home/user/firmware/blink.txt");
  EXPECT_EQ(request.filter,
            "QX-Text files (*.txt)|*.txt|Intel-Hex files (*.hex; *.z16)|*.hex;*.z16|All files "
            "(*.*)|*.*||");
  EXPECT_EQ(state_.image_file_name, "blink.txt");

  host_.AnswerOpenFile("/srv/build/out/app.z16");
  host_.Click(kMainBrowseButton);
  EXPECT_EQ(state_.image_directory, "/srv/build/out/");
  EXPECT_EQ(state_.image_file_name, "app.z16");
  EXPECT_EQ(host_.Text(kMainImageFileEdit), "app.z16");
  EXPECT_EQ(host_.Text(kMainImageDirectory), "/srv/build/out/");
}

// The width is given in characters; the test multiplies it by the host's pixels per character.
struct ShortenCase {
  const char* directory;
  int width_in_characters;
  const char* shown;
};

std::ostream& operator<<(std::ostream& out, const ShortenCase& c) {
  return out << "'" << c.directory << "' in " << c.width_in_characters << " characters";
}

class ShortenPathTest : public ::testing::TestWithParam<ShortenCase> {};

// "/aa/bb/c/" has 9 characters for a room of 8. Without its first component it would be
// "/.../bb/c/" with 10, so the next goes too and "/.../c/" with 7 fits. The last component is kept
// even when it is too wide, as in "/.../longest/" with a room of 3. What follows the last slash is
// a file name and is left out.
TEST_P(ShortenPathTest, DropsLeadingComponentsUntilItFits) {
  const ShortenCase& c = GetParam();
  FakeDialogHost host(MainDialogTemplate());
  host.SetClientWidth(kMainImageDirectory, c.width_in_characters * host.char_width);
  ShortenPathToFit(host, kMainImageDirectory, c.directory);
  EXPECT_EQ(host.Text(kMainImageDirectory), c.shown);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, ShortenPathTest,
    ::testing::Values(ShortenCase{"/a/b/c/", 7, "/a/b/c/"}, ShortenCase{"/a/b/c/", 6, "/.../c/"},
                      ShortenCase{"/aaaa/b/c/", 9, "/.../b/c/"},
                      ShortenCase{"/aa/bb/c/", 8, "/.../c/"},
                      ShortenCase{"/aa/bb/longest/", 3, "/.../longest/"},
                      ShortenCase{"/home/user/file.txt", 40, "/home/user/"},
                      ShortenCase{"rel/dir/", 6, "/.../dir/"}, ShortenCase{"//a//b/", 5, "/...//b/"},
                      ShortenCase{"/", 0, "/"}, ShortenCase{"", 10, ""},
                      ShortenCase{"name.txt", 10, ""}));

// ---- ports, notifications, paint ----

TEST_F(MainDialogTest, APortOrRateChangeReconnects) {
  Open();
  // Each change connects at once with the values then in force, so the first call still has the
  // old rate and the second one the new port.
  host_.ChooseEntry(kMainPortList, Index(kMainPortList, "COM4"));
  EXPECT_EQ(state_.port_name, "COM4");
  host_.ChooseEntry(kMainBaudList, 0);
  EXPECT_EQ(state_.baud_rate, 9600);
  EXPECT_EQ(fake_.CallsOf({"InitCom"}),
            (std::vector<std::string>{"InitCom(COM4, 115200)", "InitCom(COM4, 9600)"}));
}

// The connection waits for the first paint instead of the initialisation; later paints must not
// open the port again.
TEST_F(MainDialogTest, OnlyTheFirstPaintConnects) {
  (void)state_.port_name.Assign("COM3");
  Open();
  dialog_->OnPaint();
  dialog_->OnPaint();
  EXPECT_EQ(fake_.CallsOf({"InitCom"}), (std::vector<std::string>{"InitCom(COM3, 115200)"}));
  fake_.ClearCalls();
  // Scripts a failure for the connection attempt that the port change below makes.
  fake_.Answer("InitCom", VELDOR_E_PORT);
  host_.ChooseEntry(kMainPortList, Index(kMainPortList, "COM1"));
  // The text of a result is found by subtracting its code from the base of the result strings.
  EXPECT_EQ(host_.Text(kMainStatusLine), LoadString(kStrResultBase - VELDOR_E_PORT));
  EXPECT_TRUE(host_.messages().empty()) << "a failed link shows in the status line only";
}

TEST_F(MainDialogTest, ShowsEachNewNotificationAndTheProgress) {
  Open();
  // Sends a notification as the library would: the code in the first parameter and the percentage
  // in the second, with -1 for no percentage.
  const auto notify = [&](int code, int percent) {
    return VeldorSendMessage(context_.main_window, state_.notify_message_id,
                             static_cast<uintptr_t>(code), percent);
  };
  EXPECT_EQ(notify(3, -1), 0);
  EXPECT_EQ(host_.Text(kMainStatusLine), LoadString(kStrNotificationBase + 3));
  EXPECT_EQ(runners_.last_notify_code(), 3);
  EXPECT_EQ(host_.progress(kMainProgress), 0);

  // Overwrites the status line, so that a second writing of the same text would be seen.
  host_.SetText(kMainStatusLine, "something else");
  notify(3, 40);
  EXPECT_EQ(host_.Text(kMainStatusLine), "something else") << "the same code is not shown again";
  EXPECT_EQ(host_.progress(kMainProgress), 40);
  // The code 0 carries progress only: the bar moves to 70 and the status text is left alone.
  notify(0, 70);
  EXPECT_EQ(host_.Text(kMainStatusLine), "something else");
  EXPECT_EQ(host_.progress(kMainProgress), 70);
  notify(17, -1);
  EXPECT_EQ(host_.Text(kMainStatusLine), LoadString(kStrNotificationBase + 17));
  EXPECT_EQ(host_.progress(kMainProgress), 70) << "-1 keeps the bar";
}

// ---- busy state and destroy ----

TEST_F(MainDialogTest, TheBusyStateDisablesTheRegisteredControlsButNotTheTabs) {
  state_.test_mode = 1;
  Open();
  // Disabled beforehand to show that the end of the busy state restores what was, instead of
  // enabling everything.
  host_.SetEnabled(kMainCommandWindowButton, false);  // stays disabled afterwards
  runners_.BeginBusy();
  for (const int id : {kMainImageFileEdit, kMainDeviceList, kMainVccEdit, kMainVccSpin,
                       kMainPortList, kMainBaudList, kMainBrowseButton, kMainResetPuc,
                       kMainResetRstNmi, kMainResetButton, kMainJtagRelease, kMainVccSwitchOff,
                       kMainCommandWindowButton}) {
    EXPECT_FALSE(host_.IsEnabled(id)) << id;
  }
  EXPECT_TRUE(host_.IsEnabled(kMainTabs));
  EXPECT_FALSE(host_.system_commands_enabled());
  EXPECT_TRUE(host_.wait_cursor());
  runners_.EndBusy();
  EXPECT_TRUE(host_.IsEnabled(kMainResetButton));
  EXPECT_FALSE(host_.IsEnabled(kMainCommandWindowButton));
  EXPECT_TRUE(host_.system_commands_enabled());
  EXPECT_FALSE(host_.wait_cursor());
}

TEST_F(MainDialogTest, AnOperationErrorIsShownWithTheStopIcon) {
  Open();
  // Lets the reset fail at connecting to the target, after the voltage check has passed.
  fake_.Answer("InitTarget", VELDOR_E_TARGET_NOT_CONNECTED);
  host_.Click(kMainResetButton);
  ASSERT_EQ(host_.messages().size(), 1u);
  EXPECT_EQ(host_.messages()[0].icon, MessageIcon::kStop);
  EXPECT_EQ(host_.messages()[0].text, LoadString(kStrResultBase - VELDOR_E_TARGET_NOT_CONNECTED));
  // The box and the status line carry the same text, so it can still be read after the box is
  // closed.
  EXPECT_EQ(host_.Text(kMainStatusLine), host_.messages()[0].text);
}

TEST_F(MainDialogTest, DestroyingSavesThePagesThenTheDialogsControls) {
  Open();
  host_.Click(kMainResetPuc);
  // SetChecked raises no event, so these changes reach the settings only if destroying the dialog
  // reads the controls.
  host_.SetChecked(kMainJtagRelease, false);
  host_.SetChecked(kMainVccSwitchOff, false);
  host_.SelectIndex(kMainPortList, Index(kMainPortList, "COM3"));  // no event
  dialog_->OnDestroy();
  // Only the records may be read from here on, since the pages behind the raw pointers are gone.
  for (const PageRecord& page : windows_.records) EXPECT_TRUE(page.destroyed);
  EXPECT_EQ(state_.setting(kResetKind), 0);
  EXPECT_EQ(state_.setting(kResetReleaseJtag), 0);
  EXPECT_EQ(state_.setting(kSupplyOffAfterOperation), 0);
  EXPECT_EQ(state_.port_name, "COM3");
  // Notifications are ended with a null window, so the library no longer holds a window that is
  // going away.
  EXPECT_EQ(fake_.CallsOf({"SetNotificationWnd"}).back(), "SetNotificationWnd(null, 0)");
  // The runners no longer hold the controls of the closed windows.
  runners_.BeginBusy();
  // Still enabled during the busy state, which shows that the controls were unregistered when the
  // dialog was destroyed.
  EXPECT_TRUE(host_.IsEnabled(kMainResetButton));
  runners_.EndBusy();
}

TEST_F(MainDialogTest, SaveSettingsTakesResetKindZeroWhenNoButtonIsChecked) {
  Open();
  // Clicks in the host cannot clear both buttons of a group, so the state is set directly.
  host_.SetChecked(kMainResetPuc, false);
  host_.SetChecked(kMainResetRstNmi, false);
  dialog_->SaveSettings();
  EXPECT_EQ(state_.setting(kResetKind), 0);
}

}  // namespace
}  // namespace veldor::frontend
