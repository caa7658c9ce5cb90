#include "dialogs/command_window.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "batch/text_helpers.h"
#include "dialogs/dialog_helpers.h"
#include "res/small_window_templates.h"
#include "res/string_table.h"

namespace veldor::frontend {
namespace {

// The data edit is read through a buffer of 512 characters.
constexpr std::size_t kDataTextLimit = 511;
// One frame to the adapter carries at most 58 data bytes.
constexpr std::size_t kMaxDataBytes = 58;
constexpr int32_t kReplyCapacity = 256;
constexpr long long kByteMaximum = 0xFF;
// Only the blank separates values; a tab or a line break belongs to the value it touches.
constexpr char kValueSeparator = ' ';

constexpr std::string_view kValueErrorText = "Error";
constexpr std::string_view kExtraBytesText = "Extra bytes are ignored.";

struct DataBytes {
  std::array<uint8_t, kMaxDataBytes> bytes{};
  std::size_t count = 0;
  // The first character of the first value that is no byte, when there is one.
  std::optional<std::size_t> invalid_at;
  // Values followed the 58th and were not read.
  bool extra = false;
};

// Reads the values of the data text. Each is an unsigned number in the usual notation (base 16
// after "0x", base 8 after a leading 0, base 10 otherwise), with leading white space skipped,
// and must use up its whole piece of text.
DataBytes ReadDataBytes(std::string_view text) {
  DataBytes data;
  std::size_t at = 0;
  while ((at = text.find_first_not_of(kValueSeparator, at)) != std::string_view::npos) {
    if (data.count == kMaxDataBytes) {
      data.extra = true;
      break;
    }
    const std::size_t end = std::min(text.find(kValueSeparator, at), text.size());
    long long value = 0;
    if (!ParseNumber(text.substr(at, end - at), value, 0, kByteMaximum)) {
      data.invalid_at = at;
      break;
    }
    data.bytes[data.count++] = static_cast<uint8_t>(value);
    at = end;
  }
  return data;
}

}  // namespace

void CommandWindow::OnControl(int id, ControlEvent event) {
  if (event != ControlEvent::kClicked) return;
  if (id == res::kCommandSend) Send();
  if (id == res::kCommandExit && OnCancel()) host_.EndDialog(res::kCommandExit);
}

void CommandWindow::Send() {
  uint32_t command = 0;
  if (!ValidateByteEdit(host_, res::kCommandCode, command)) return;

  const std::string text = host_.Text(res::kCommandDataInput).substr(0, kDataTextLimit);
  const DataBytes data = ReadDataBytes(text);
  if (data.invalid_at) {
    host_.ShowMessage(kValueErrorText, MessageButtons::kOk, MessageIcon::kNone);
    host_.SetFocus(res::kCommandDataInput);
    const int caret = static_cast<int>(*data.invalid_at);
    host_.SetSelection(res::kCommandDataInput, caret, caret);
    return;
  }
  if (data.extra) host_.ShowMessage(kExtraBytesText, MessageButtons::kOk, MessageIcon::kNone);

  // The library pumps messages while it waits for the adapter: the window keeps painting but
  // must take no input meanwhile.
  host_.SetWaitCursor(true);
  host_.SetWindowEnabled(false);
  host_.SetText(res::kCommandDataReturn, "");

  std::array<uint8_t, kReplyCapacity> reply{};
  const int32_t n = context_.library.SendSSP_Command(
      static_cast<int32_t>(command), static_cast<int32_t>(data.count), data.bytes.data(),
      kReplyCapacity, reply.data());
  // All bytes on one line, each followed by a blank; the edit wraps them.
  for (int32_t i = 0; i < std::min(n, kReplyCapacity); ++i) {
    host_.AppendText(res::kCommandDataReturn,
                     FormatText("0x%02X ", static_cast<unsigned>(reply[static_cast<std::size_t>(i)])));
  }
  // 0 is a command that the adapter only acknowledged; -1 counts as success, like 0.
  if (n < -1) {
    host_.ShowMessage(res::LoadString(res::kStrResultBase - n), MessageButtons::kOk,
                      MessageIcon::kStop);
  }

  host_.SetWaitCursor(false);
  host_.SetWindowEnabled(true);
}

}  // namespace veldor::frontend
