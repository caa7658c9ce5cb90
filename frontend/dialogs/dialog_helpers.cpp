/*
 * Input checks and control handling shared by the dialog windows, working through DialogHost. The
 * word and byte checks differ just in the limit they hand to ValidateNumberEdit, which also
 * reports the error. The functions hold no state of their own; tab keys and voltage requests are
 * passed on to the main dialog through DialogContext.
 */
#include "dialogs/dialog_helpers.h"

#include <algorithm>
#include <climits>
#include <string>

#include "batch/text_helpers.h"
#include "res/string_table.h"

namespace veldor::frontend {
namespace {

// An edit's text is read through a buffer of 256 characters.
constexpr std::size_t kEditTextLimit = 255;
constexpr uint32_t kWordLimit = 0xFFFF;
constexpr uint32_t kByteLimit = 0xFF;

// On failure value keeps what the caller had in it, so it may be used only after true. For a byte
// edit "0xFF" stores 255, while "0x100" is 256 and brings up the message.
bool ValidateNumberEdit(DialogHost& host, int id, uint32_t limit, uint32_t& value) {
  const std::string text = host.Text(id).substr(0, kEditTextLimit);
  long long number = 0;
  if (!text.empty() && ParseNumber(text, number, 0, limit)) {
    value = static_cast<uint32_t>(number);
    return true;
  }
  host.ShowMessage(res::LoadString(res::kStrValueWrong), MessageButtons::kOk, MessageIcon::kStop);
  host.SetFocus(id);
  host.SetSelection(id, 0, -1);
  return false;
}

}  // namespace

bool ValidateWordEdit(DialogHost& host, int id, uint32_t& value) {
  return ValidateNumberEdit(host, id, kWordLimit, value);
}

bool ValidateByteEdit(DialogHost& host, int id, uint32_t& value) {
  return ValidateNumberEdit(host, id, kByteLimit, value);
}

int LeadingNumber(std::string_view text) {
  long long number = 0;
  // The answer is ignored because trailing text is allowed here.
  ParseNumber(text.substr(0, std::min(text.size(), kEditTextLimit)), number, LLONG_MIN,
              LLONG_MAX);
  // Clamped before narrowing: 3000000000 becomes 2147483647 instead of wrapping to a negative
  // number.
  return static_cast<int>(std::clamp<long long>(number, INT_MIN, INT_MAX));
}

void CheckRadioButton(DialogHost& host, std::span<const int> group, int checked_id) {
  for (const int id : group) host.SetChecked(id, id == checked_id);
}

int CheckedRadioButton(const DialogHost& host, std::span<const int> group) {
  for (const int id : group) {
    if (host.IsChecked(id)) return id;
  }
  return 0;
}

bool HandlePageKey(const KeyPress& key, const DialogContext& context, const DialogHost& host,
                   DialogEvents& page, std::span<const int> buttons) {
  constexpr int kFirstTab = 1;
  constexpr int kLastTab = 3;
  if (key.alt && key.key == KeyPress::kDigit && key.digit >= kFirstTab && key.digit <= kLastTab) {
    return context.main_dialog != nullptr && context.main_dialog->OnKey(key);
  }
  if (key.key == KeyPress::kEnter && !key.alt) {
    for (const int id : buttons) {
      // Focus is queried per button, since the click handler may have moved it.
      if (host.FocusedControl() == id && host.IsEnabled(id)) page.OnControl(id, ControlEvent::kClicked);
    }
  }
  // Also reached after a click, so Enter is never reported as consumed.
  return false;
}

bool RequestSupplyVoltageCheck(const DialogContext& context, bool for_programming) {
  return VeldorSendMessage(context.main_window, context.state.check_vcc_message_id, 0,
                           for_programming ? 1 : 0) != 0;
}

}  // namespace veldor::frontend
