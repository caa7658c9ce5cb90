#include "dialogs/about_dialog.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>

#include "batch/text_helpers.h"
#include "res/small_window_templates.h"
#include "veldor/platform/version_info.h"

namespace veldor::frontend {
namespace {

constexpr std::string_view kUnknownVersion = "???";
// The string table of the version record: U.S. English (0409), Unicode code page (04b0).
constexpr std::string_view kStringTablePath = "\\StringFileInfo\\040904b0\\";

// The identification command: the host sends a 10-character name placeholder, the adapter
// answers with its name (bytes 0 to 9), then the firmware version word (10 and 11), the
// hardware version word (12 and 13) and a spare word, each least significant byte first.
constexpr int32_t kIdentifyCommand = 0x01;
constexpr std::string_view kIdentifyName = "ZRA-NUV610";
constexpr std::size_t kIdentifyReplySize = 16;
constexpr std::size_t kFirmwareVersionAt = 10;
constexpr std::size_t kHardwareVersionAt = 12;

int LittleEndianWord(std::span<const uint8_t> bytes, std::size_t at) {
  return bytes[at] | (bytes[at + 1] << 8);
}

}  // namespace

std::string QueryVersionString(std::string_view path, std::string_view value_name) {
  std::string text(kUnknownVersion);
  const std::string query = std::string(kStringTablePath) + std::string(value_name);
  const std::string file(path);
  const std::size_t size = platform::VersionInfoSize(file);
  if (size == 0) return text;
  const std::unique_ptr<std::byte[]> record(new (std::nothrow) std::byte[size]);
  if (!record) return text;
  const std::span<std::byte> bytes(record.get(), size);
  if (!platform::ReadVersionInfo(file, bytes)) return text;
  if (const std::optional<std::string_view> value = platform::QueryVersionValue(bytes, query)) {
    text = std::string(*value);
  }
  return text;
}

void AboutDialog::OnInitDialog() {
  const std::string& directory = context_.state.program_directory.str();
  const std::string program = directory + std::string(kProgramFileName);
  host_.SetText(res::kAboutProgramVersion, QueryVersionString(program, "ProductVersion"));
  host_.SetText(res::kAboutCopyright, QueryVersionString(program, "LegalCopyright"));
  const std::string library = directory + std::string(kLibraryFileName);
  host_.SetText(res::kAboutLibraryVersion, QueryVersionString(library, "ProductVersion"));

  ShowAdapterVersions();

  // The first control in tab order that takes the focus.
  host_.SetFocus(res::kAboutOk);
}

void AboutDialog::OnControl(int id, ControlEvent event) {
  if (event == ControlEvent::kClicked && id == res::kAboutOk && OnOk()) {
    host_.EndDialog(res::kAboutOk);
  }
}

void AboutDialog::ShowAdapterVersions() {
  context_.runners.BeginBusy();
  std::array<uint8_t, kIdentifyReplySize> reply{};
  const auto* name = reinterpret_cast<const uint8_t*>(kIdentifyName.data());
  const int32_t received = context_.library.SendSSP_Command(
      kIdentifyCommand, static_cast<int32_t>(kIdentifyName.size()), name,
      static_cast<int32_t>(reply.size()), reply.data());
  // A shorter answer (or none: no adapter) leaves "n.c." standing.
  if (received == static_cast<int32_t>(kIdentifyReplySize)) {
    host_.SetText(res::kAboutHardwareVersion,
                  FormatText("%d", LittleEndianWord(reply, kHardwareVersionAt)));
    host_.SetText(res::kAboutFirmwareVersion,
                  FormatText("%d", LittleEndianWord(reply, kFirmwareVersionAt)));
  }
  context_.runners.EndBusy();
}

}  // namespace veldor::frontend
