#include "dialogs/main_dialog.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "batch/text_helpers.h"
#include "dialogs/dialog_helpers.h"
#include "res/main_dialog_template.h"
#include "res/string_table.h"
#include "veldor/platform/file_names.h"
#include "veldor/platform/ports.h"

namespace veldor::frontend {
namespace {

using namespace res;

constexpr int kResetRadios[] = {kMainResetPuc, kMainResetRstNmi};
constexpr std::array<const char*, 4> kStandardPorts = {"COM1", "COM2", "COM3", "COM4"};
// Without a stored port the second standard port is taken: COM1 is often the machine's own.
constexpr const char* kDefaultPort = "COM2";

// An edit's text is read through buffers of 256 characters, the image path through one of 260.
constexpr std::size_t kVoltageTextLimit = 255;
constexpr std::size_t kImagePathLimit = 259;

// The spin counts tenths of a volt.
constexpr int kMillivoltsPerStep = 100;
constexpr double kVoltsPerMillivolt = 0.001;
constexpr int kBytesPerKilobyte = 1024;

// The memory kinds of the device descriptions.
enum MemoryKind : int {
  kKindRam = 0,
  kKindEprom = 1,
  kKindFlashMain = 2,
  kKindFlashInfo = 3,
  kKindRom = 4,
  kKindOtp = 5,
  kKindCount = 6,
};

// The device file counts erase-by, read-out-by and the reset kind from 1, the settings from 0.
constexpr std::array<int, kSettingCount> kDefaultOptionOffsets = {0, 0, 0, 0, 0, 1, 0,
                                                                  0, 1, 0, 0, 1, 0, 0};

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// The first entry equal to the text ignoring case, as the window system's lists find entries;
// -1 when there is none.
int FindEntry(const DialogHost& host, int id, std::string_view text) {
  const int count = host.ListCount(id);
  for (int i = 0; i < count; ++i) {
    if (EqualIgnoringCase(host.ListEntry(id, i), text)) return i;
  }
  return -1;
}

void SelectEntry(DialogHost& host, int id, std::string_view text) {
  const int index = FindEntry(host, id, text);
  if (index >= 0) host.SelectIndex(id, index);
}

std::string SupplyVoltageText(int millivolts) {
  return FormatOneDecimal(millivolts * kVoltsPerMillivolt) + " V";
}

// The name of the library's current device description; empty when it has none.
std::string CurrentDeviceName(const LibraryCalls& library) {
  std::array<char, kNameCapacity + 1> name{};
  if (library.GetDeviceCfgInfo(VELDOR_CFG_NAME, 0, name.data()) != VELDOR_OK) return {};
  name.back() = '\0';
  return std::string(name.data());
}

// Makes description i the library's current one and answers its name.
std::string DeviceNameAt(const LibraryCalls& library, int index) {
  library.GetDeviceCfgInfo(VELDOR_CFG_SELECT, index, nullptr);
  return CurrentDeviceName(library);
}

// Where the first component of the path ends: its separator after the first character that is
// none (the leading ones, as of "\\server", belong to it); a drive's colon ends none here.
std::size_t FirstComponentEnd(std::string_view path) {
  const std::vector<std::size_t> separators = platform::FolderSeparatorPlaces(path);
  std::size_t leading = 0;
  for (const std::size_t place : separators) {
    if (path[place] == ':') continue;
    if (place != leading) return place;
    ++leading;
  }
  return std::string_view::npos;
}

}  // namespace

std::vector<std::string> FindSerialDevices() { return platform::ListSerialPorts(); }

void ShortenPathToFit(DialogHost& host, int id, std::string_view directory) {
  const int available = host.ClientWidth(id);
  // The components are those between the separators of folders; a drive ("C:", on a system
  // that has drives) stays in front of them: C:\A\B\C\ becomes C:\...\B\C\.
  std::string_view separators = platform::FolderSeparators();
  const bool drives = separators.find(':') != std::string_view::npos;
  separators = separators.substr(0, separators.find(':'));
  const std::string elision = std::string(1, separators.front()) + "..." + separators.front();
  std::string_view rest = FolderPart(directory);
  const std::string_view drive =
      drives && rest.size() >= 2 && rest[1] == ':' ? rest.substr(0, 2) : std::string_view{};
  rest.remove_prefix(drive.size());
  std::string text;
  bool first = true;
  while (!rest.empty()) {
    text = std::string(drive) + (first ? std::string() : elision) + std::string(rest);
    first = false;
    if (host.TextWidth(id, text) <= available) break;
    // Drop the first component; the last one stays even when it does not fit.
    const std::size_t slash = FirstComponentEnd(rest);
    if (slash == std::string_view::npos || slash + 1 >= rest.size()) break;
    rest = rest.substr(slash + 1);
  }
  host.SetText(id, text);
}

MainDialog::MainDialog(DialogHost& host, DialogContext& context, MainDialogWindows& windows,
                       SerialDeviceSource serial_devices)
    : host_(host),
      context_(context),
      state_(context.state),
      runners_(context.runners),
      library_(context.library),
      windows_(windows),
      serial_devices_(std::move(serial_devices)),
      window_(VeldorCreateWindow(&MainDialog::Procedure, this)) {
  context_.main_window = window_;
  context_.main_dialog = this;
}

MainDialog::~MainDialog() {
  // Nothing may reach this dialog through its window or the runners any more.
  runners_.ClearBusyControls();
  runners_.SetStatusControl(nullptr);
  runners_.SetMainWindow(nullptr);
  library_.SetNotificationWnd(nullptr, 0);
  if (context_.main_window == window_) context_.main_window = nullptr;
  if (context_.main_dialog == this) context_.main_dialog = nullptr;
  VeldorDestroyWindow(window_);
}

intptr_t MainDialog::Procedure(VeldorWindowHandle, unsigned int message, uintptr_t wparam,
                               intptr_t lparam, void* user) {
  auto* self = static_cast<MainDialog*>(user);
  if (message == 0) return 0;
  if (message == self->state_.notify_message_id) {
    // The first parameter carries the code in its low 16 bits, the second the percentage.
    self->ShowNotification(static_cast<int>(wparam & 0xFFFFu), static_cast<int>(lparam));
    return 0;
  }
  if (message == self->state_.check_vcc_message_id) {
    return self->CheckSupplyVoltage(lparam != 0) ? 1 : 0;
  }
  return 0;
}

// ---- initialisation ----

void MainDialog::OnInitDialog() {
  runners_.SetMainWindow(this);
  library_.SetNotificationWnd(window_, state_.notify_message_id);

  for (const auto& [command, id] : {std::pair{kSystemCommandAbout, kStrAbout},
                                    std::pair{kSystemCommandHelp, kStrHelp}}) {
    const std::string_view text = LoadString(id);
    if (!text.empty()) host_.AddSystemCommand(command, text);
  }

  FillPortList();
  FillBaudRateList();
  host_.SetSpinBuddy(kMainVccSpin, kMainVccEdit);
  FillDeviceList();
  RegisterBusyControls();
  if (state_.test_mode == 0) host_.SetShown(kMainCommandWindowButton, false);

  CreatePages();
  for (const int id : {kStrTabProgram, kStrTabEraseVerify, kStrTabReadOut}) {
    host_.AddTab(kMainTabs, LoadString(id));
  }
  host_.SelectTab(kMainTabs, 0);

  status_line_ = std::make_unique<HostControl>(host_, kMainStatusLine);
  runners_.SetStatusControl(status_line_.get());
  host_.SetProgress(kMainProgress, 0);

  ShowSettings();
  ApplyDeviceSelection(false);
  for (const auto& page : pages_) page->ShowSettings();
}

void MainDialog::FillPortList() {
  for (const char* port : kStandardPorts) host_.AddListEntry(kMainPortList, port);
  for (const std::string& device : serial_devices_ ? serial_devices_() : std::vector<std::string>{}) {
    if (NameText::Fits(device) && FindEntry(host_, kMainPortList, device) < 0) {
      host_.AddListEntry(kMainPortList, device);
    }
  }
  if (state_.port_name.empty()) {
    SelectEntry(host_, kMainPortList, kDefaultPort);
    return;
  }
  if (FindEntry(host_, kMainPortList, state_.port_name.str()) < 0) {
    host_.AddListEntry(kMainPortList, state_.port_name.str());
  }
  SelectEntry(host_, kMainPortList, state_.port_name.str());
}

void MainDialog::FillBaudRateList() {
  for (const int rate : kBaudRates) host_.AddListEntry(kMainBaudList, std::to_string(rate));
  const std::string current = std::to_string(state_.baud_rate);
  const int count = host_.ListCount(kMainBaudList);
  for (int i = 0; i < count; ++i) {
    if (host_.ListEntry(kMainBaudList, i) == current) host_.SelectIndex(kMainBaudList, i);
  }
}

void MainDialog::FillDeviceList() {
  const int count = library_.GetDeviceCfgInfo(VELDOR_CFG_LOAD, 0, nullptr);
  for (int i = 0; i < count; ++i) {
    const std::string name = DeviceNameAt(library_, i);
    if (FindEntry(host_, kMainDeviceList, name) < 0) host_.AddListEntry(kMainDeviceList, name);
  }
  const int selected = FindEntry(host_, kMainDeviceList, state_.device_name.str());
  host_.SelectIndex(kMainDeviceList, selected >= 0 ? selected : 0);
}

void MainDialog::RegisterBusyControls() {
  // The tab control stays enabled during an operation, and so do the status line and the bar.
  for (const int id : {kMainImageFileEdit, kMainDeviceList, kMainVccEdit, kMainVccSpin,
                       kMainPortList, kMainBaudList, kMainBrowseButton, kMainResetPuc,
                       kMainResetRstNmi, kMainResetButton, kMainJtagRelease, kMainVccSwitchOff,
                       kMainCommandWindowButton}) {
    busy_controls_.push_back(std::make_unique<HostControl>(host_, id));
    runners_.RegisterBusyControl(busy_controls_.back().get());
  }
}

void MainDialog::CreatePages() {
  for (int i = 0; i < kPageCount; ++i) {
    pages_[static_cast<std::size_t>(i)] =
        windows_.CreatePage(static_cast<PageKind>(i), context_, i == 0);
  }
}

// ---- events ----

void MainDialog::OnControl(int id, ControlEvent event) {
  switch (event) {
    case ControlEvent::kClicked:
      if (id == kMainBrowseButton) OnBrowse();
      if (id == kMainCommandWindowButton) OnCommandWindow();
      if (id == kMainVccSwitchOff) OnVccSwitchOff();
      if (id == kMainResetButton) OnReset();
      break;
    case ControlEvent::kSelectionChanged:
      if (id == kMainPortList) OnPortChanged();
      if (id == kMainBaudList) OnBaudRateChanged();
      if (id == kMainDeviceList) OnDeviceChanged();
      if (id == kMainTabs) ShowSelectedPage();
      break;
    case ControlEvent::kDropDown:
      if (id == kMainDeviceList) RefillDeviceList();
      break;
    case ControlEvent::kFocusIn:
      if (id == kMainImageFileEdit) OnImageEditFocusIn();
      break;
    case ControlEvent::kFocusOut:
      if (id == kMainImageFileEdit) OnImageEditFocusOut();
      break;
    case ControlEvent::kTextChanged:
      break;
  }
}

bool MainDialog::OnSpinStep(int id, int position, int step) {
  if (id == kMainVccSpin) OnSpinStepped(position, step);
  // The spin moves in any case; the voltage text is the dialog's to write.
  return true;
}

bool MainDialog::OnKey(const KeyPress& key) {
  if (!key.alt || key.key != KeyPress::kDigit || key.digit < 1 || key.digit > kPageCount) {
    return false;
  }
  host_.SelectTab(kMainTabs, key.digit - 1);
  ShowSelectedPage();
  return true;
}

void MainDialog::OnSystemCommand(int command) {
  switch (command) {
    case kSystemCommandAbout:
      windows_.RunAboutDialog(context_);
      break;
    case kSystemCommandHelp:
      windows_.OpenHelp();
      break;
    case kSystemCommandClose:
      host_.EndDialog(0);
      break;
    default:
      break;
  }
}

void MainDialog::OnPaint() {
  const bool connect = first_paint_;
  first_paint_ = false;
  if (connect) runners_.ConnectAdapter();
}

bool MainDialog::OnStopSignal() {
  if (runners_.busy()) return false;
  OnSystemCommand(kSystemCommandClose);
  return true;
}

void MainDialog::OnDestroy() {
  // The pages go first, each saving its controls, then the dialog's own.
  for (auto& page : pages_) page.reset();
  focus_host_ = nullptr;
  SaveSettings();
  // The registered controls (the dialog's and the pages') go with their windows.
  runners_.ClearBusyControls();
  runners_.SetStatusControl(nullptr);
  library_.SetNotificationWnd(nullptr, 0);
}

void MainDialog::OnPortChanged() {
  const int index = host_.SelectedIndex(kMainPortList);
  if (index < 0) return;
  // A name too long for the port buffer keeps the port that was there.
  if (!state_.port_name.Assign(host_.ListEntry(kMainPortList, index))) return;
  runners_.ConnectAdapter();
}

void MainDialog::OnBaudRateChanged() {
  const int index = host_.SelectedIndex(kMainBaudList);
  if (index < 0 || index >= static_cast<int>(kBaudRates.size())) return;
  state_.baud_rate = kBaudRates[static_cast<std::size_t>(index)];
  runners_.ConnectAdapter();
}

void MainDialog::OnDeviceChanged() {
  runners_.SwitchVccOff();
  ApplyDeviceSelection(true);
  for (const auto& page : pages_) page->ShowSettings();
}

void MainDialog::OnImageEditFocusIn() {
  host_.SetText(kMainImageFileEdit, ImageFilePathOf(state_));
}

void MainDialog::OnImageEditFocusOut() {
  const std::string text = host_.Text(kMainImageFileEdit).substr(0, kImagePathLimit);
  // Any text of this length splits into a folder and a name that fit their buffers.
  if (SetImageFilePath(state_, text)) {
    ShortenPathToFit(host_, kMainImageDirectory, state_.image_directory.str());
  }
  host_.SetText(kMainImageFileEdit, state_.image_file_name.str());
}

void MainDialog::OnBrowse() {
  FileDialogRequest request;
  request.initial_path = ImageFilePathOf(state_);
  request.initial_directory = state_.image_directory.str();
  request.filter = LoadString(kStrImageFileFilter);
  const std::optional<std::string> chosen = host_.ChooseFileToOpen(request);
  if (!chosen) return;
  // A path too long for the buffers changes nothing, as if the dialog had refused it.
  if (!SetImageFilePath(state_, *chosen)) return;
  ShortenPathToFit(host_, kMainImageDirectory, state_.image_directory.str());
  host_.SetText(kMainImageFileEdit, state_.image_file_name.str());
}

void MainDialog::OnCommandWindow() {
  // The command window talks to the adapter itself; nothing of it belongs in the status line.
  library_.SetNotificationWnd(nullptr, 0);
  windows_.RunCommandWindow(context_);
  library_.SetNotificationWnd(window_, state_.notify_message_id);
}

void MainDialog::OnVccSwitchOff() {
  runners_.SwitchVccOff();
  state_.setting(kSupplyOffAfterOperation) = host_.IsChecked(kMainVccSwitchOff) ? 1 : 0;
}

void MainDialog::OnReset() {
  if (!frontend::RequestSupplyVoltageCheck(context_, false)) return;
  state_.setting(kResetReleaseJtag) = host_.IsChecked(kMainJtagRelease) ? 1 : 0;
  state_.setting(kResetKind) = CheckedResetKind();
  runners_.RunReset();
}

// ---- the supply voltage ----

bool MainDialog::CheckSupplyVoltage(bool for_programming) {
  const std::string text = host_.Text(kMainVccEdit).substr(0, kVoltageTextLimit);
  std::size_t used = 0;
  const double volts = ReadDecimal(text, used);
  // Only the character right after the number counts: "3.3 Volt" passes, "3.3v" does not.
  const bool well_formed = used >= text.size() || text[used] == ' ' || text[used] == 'V';
  const int millivolts = VoltsToMillivolts(volts);

  std::string message;
  if (!well_formed || millivolts < vcc_min_ || millivolts > vcc_max_) {
    message = FormatText(LoadString(kStrWrongSupplyVoltage), vcc_min_ * kVoltsPerMillivolt,
                         vcc_max_ * kVoltsPerMillivolt);
  } else {
    state_.vcc_millivolts = millivolts;
    host_.SetSpinPosition(kMainVccSpin, millivolts / kMillivoltsPerStep);
    if (for_programming && millivolts < context_.device.vcc_program_min) {
      message = FormatText(LoadString(kStrSupplyVoltageTooLow),
                           context_.device.vcc_program_min * kVoltsPerMillivolt);
    }
  }
  if (message.empty()) return true;
  host_.ShowMessage(message, MessageButtons::kOk, MessageIcon::kNone);
  host_.SetSelection(kMainVccEdit, 0, -1);
  host_.SetFocus(kMainVccEdit);
  return false;
}

void MainDialog::OnSpinStepped(int position, int step) {
  if (!frontend::RequestSupplyVoltageCheck(context_, false)) return;
  int tenths = state_.vcc_millivolts / kMillivoltsPerStep + step;
  // Never beyond the device's range: the spin's own position is kept then.
  if (tenths < vcc_min_ / kMillivoltsPerStep || tenths > vcc_max_ / kMillivoltsPerStep) {
    tenths = position;
  }
  state_.vcc_millivolts = tenths * kMillivoltsPerStep;
  host_.SetText(kMainVccEdit, SupplyVoltageText(state_.vcc_millivolts));
  // A target still powered from the last operation follows no voltage change: it goes off.
  runners_.SwitchVccOff();
}

void MainDialog::ShowSupplyVoltage() {
  host_.SetText(kMainVccEdit, SupplyVoltageText(state_.vcc_millivolts));
  host_.SetSpinPosition(kMainVccSpin, state_.vcc_millivolts / kMillivoltsPerStep);
}

// ---- the device ----

void MainDialog::RefillDeviceList() {
  host_.ClearList(kMainDeviceList);
  const int count = library_.GetDeviceCfgInfo(VELDOR_CFG_LOAD, 0, nullptr);
  for (int i = 0; i < count; ++i) {
    const std::string name = DeviceNameAt(library_, i);
    const int found = FindEntry(host_, kMainDeviceList, name);
    // Names that differ in letter case only are listed each.
    if (found < 0 || host_.ListEntry(kMainDeviceList, found) != name) {
      host_.AddListEntry(kMainDeviceList, name);
    }
  }
  SelectEntry(host_, kMainDeviceList, state_.device_name.str());
}

void MainDialog::ApplyDeviceSelection(bool load_defaults) {
  const int selected = host_.SelectedIndex(kMainDeviceList);
  const int count = library_.GetDeviceCfgInfo(VELDOR_CFG_LOAD, 0, nullptr);
  std::string name;
  bool found = false;
  for (int i = 0; i < count && !found; ++i) {
    name = DeviceNameAt(library_, i);
    found = selected >= 0 && FindEntry(host_, kMainDeviceList, name) == selected;
  }
  if (!found) {
    // Only a second name that differs from an earlier one in letter case matches no
    // description: it counts as a device without flash, and nothing else changes.
    context_.device.has_flash = 0;
    return;
  }

  context_.device.not_programmable = 1;
  context_.device.has_flash = 0;
  (void)state_.device_name.Assign(name);  // read through a buffer of the same size
  std::array<long long, kKindCount> sums{};
  const int areas = library_.GetDeviceCfgInfo(VELDOR_CFG_AREA_COUNT, 0, nullptr);
  for (int j = 0; j < areas; ++j) {
    std::array<int32_t, 4> area{};  // kind, start, length, count
    if (library_.GetDeviceCfgInfo(VELDOR_CFG_AREA, j, area.data()) != VELDOR_OK) continue;
    if (area[0] < 0 || area[0] >= kKindCount) continue;
    sums[static_cast<std::size_t>(area[0])] += static_cast<long long>(area[2]) * area[3];
  }
  const auto kilobytes = [&](MemoryKind kind) {
    return static_cast<int>(sums[kind] / kBytesPerKilobyte);
  };
  std::string info = FormatText("RAM: %d B  ", static_cast<int>(sums[kKindRam]));
  if (sums[kKindRom] != 0) info += FormatText("ROM: %d kB  ", kilobytes(kKindRom));
  if (sums[kKindEprom] != 0) {
    info += FormatText("EPROM: %d kB  ", kilobytes(kKindEprom));
    context_.device.not_programmable = 0;
  }
  if (sums[kKindOtp] != 0) {
    info += FormatText("OTP: %d kB  ", kilobytes(kKindOtp));
    context_.device.not_programmable = 0;
  }
  if (sums[kKindFlashMain] != 0) {
    info += FormatText("FLASH: %d kB  (+%d B)  ", kilobytes(kKindFlashMain),
                       static_cast<int>(sums[kKindFlashInfo]));
    context_.device.has_flash = 1;
    context_.device.not_programmable = 0;
  }
  host_.SetText(kMainDeviceInfo, info);

  std::array<int32_t, 3> vcc{};  // minimum, maximum, minimum for programming
  library_.GetDeviceCfgInfo(VELDOR_CFG_VCC, 0, vcc.data());
  vcc_min_ = vcc[0];
  vcc_max_ = vcc[1];
  context_.device.vcc_program_min = vcc[2];

  if (load_defaults) {
    state_.vcc_millivolts = vcc_min_;
    std::array<int32_t, kSettingCount> options{};
    if (library_.GetDeviceCfgInfo(VELDOR_CFG_DEFAULT_OPTIONS, 0, options.data()) == VELDOR_OK) {
      for (std::size_t i = 0; i < kSettingCount; ++i) {
        state_.settings[i] = options[i] - kDefaultOptionOffsets[i];
      }
    }
  }
  host_.SetSpinRange(kMainVccSpin, vcc_min_ / kMillivoltsPerStep, vcc_max_ / kMillivoltsPerStep);
  ShowDeviceOptions();
}

// ---- settings and pages ----

void MainDialog::ShowDeviceOptions() {
  host_.SetChecked(kMainVccSwitchOff, state_.setting(kSupplyOffAfterOperation) != 0);
  host_.SetChecked(kMainJtagRelease, state_.setting(kResetReleaseJtag) != 0);
  CheckResetKind(state_.setting(kResetKind));
  ShowSupplyVoltage();
}

void MainDialog::ShowSettings() {
  host_.SetChecked(kMainVccSwitchOff, state_.setting(kSupplyOffAfterOperation) != 0);
  ShortenPathToFit(host_, kMainImageDirectory, state_.image_directory.str());
  host_.SetText(kMainImageFileEdit, state_.image_file_name.str());
  ShowSupplyVoltage();
  host_.SetChecked(kMainJtagRelease, state_.setting(kResetReleaseJtag) != 0);
  CheckResetKind(state_.setting(kResetKind));
}

void MainDialog::SaveSettings() {
  state_.setting(kSupplyOffAfterOperation) = host_.IsChecked(kMainVccSwitchOff) ? 1 : 0;
  state_.setting(kResetReleaseJtag) = host_.IsChecked(kMainJtagRelease) ? 1 : 0;
  state_.setting(kResetKind) = CheckedResetKind();
  const int port = host_.SelectedIndex(kMainPortList);
  if (port >= 0) (void)state_.port_name.Assign(host_.ListEntry(kMainPortList, port));
}

void MainDialog::CheckResetKind(int kind) {
  // A kind without a button leaves none checked.
  CheckRadioButton(host_, kResetRadios, kMainResetPuc + kind);
}

int MainDialog::CheckedResetKind() const {
  // Neither checked counts as the first kind.
  const int checked = CheckedRadioButton(host_, kResetRadios);
  return checked != 0 ? checked - kMainResetPuc : 0;
}

void MainDialog::ShowSelectedPage() {
  const int selected = host_.SelectedTab(kMainTabs);
  for (int i = 0; i < kPageCount; ++i) {
    DialogPage* shown = pages_[static_cast<std::size_t>(i)].get();
    if (shown != nullptr) shown->host().SetWindowShown(i == selected);
  }
}

void MainDialog::ShowNotification(int code, int percent) {
  int& last_code = runners_.last_notify_code();
  if (code != 0 && code != last_code) {
    host_.SetText(kMainStatusLine, LoadString(kStrNotificationBase + code));
    last_code = code;
  }
  if (percent != -1) host_.SetProgress(kMainProgress, std::clamp(percent, 0, 100));
}

// ---- the runners' main window ----

void MainDialog::SetSystemCommandsEnabled(bool enabled) { host_.SetSystemCommandsEnabled(enabled); }

void MainDialog::SetWaitCursor(bool wait) { host_.SetWaitCursor(wait); }

void MainDialog::RememberFocus() {
  focus_host_ = nullptr;
  focus_id_ = kNoControl;
  if (const int id = host_.FocusedControl(); id != kNoControl) {
    focus_host_ = &host_;
    focus_id_ = id;
    return;
  }
  for (const auto& page : pages_) {
    if (page == nullptr) continue;
    if (const int id = page->host().FocusedControl(); id != kNoControl) {
      focus_host_ = &page->host();
      focus_id_ = id;
      return;
    }
  }
}

void MainDialog::RestoreFocus() {
  if (focus_host_ != nullptr && focus_id_ != kNoControl) focus_host_->SetFocus(focus_id_);
}

void MainDialog::ShowStopMessage(std::string_view text) {
  host_.ShowMessage(text, MessageButtons::kOk, MessageIcon::kStop);
}

}  // namespace veldor::frontend
