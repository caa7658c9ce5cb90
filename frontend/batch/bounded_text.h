// Text with a fixed capacity: names live in buffers of 256 characters and paths in buffers of
// 260, terminating zero included, wherever they travel (the library takes them as C strings of
// these sizes). A text that does not fit is refused as a whole, never cut into another name.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace veldor::frontend {

template <std::size_t Capacity>
class BoundedText {
 public:
  static constexpr std::size_t kCapacity = Capacity;  // characters, without the zero

  BoundedText() = default;

  static bool Fits(std::string_view text) { return text.size() <= Capacity; }

  // Takes the text when it fits; otherwise keeps the old one and answers false.
  [[nodiscard]] bool Assign(std::string_view text) {
    if (!Fits(text)) return false;
    text_.assign(text);
    return true;
  }
  void Clear() { text_.clear(); }

  const std::string& str() const { return text_; }
  const char* c_str() const { return text_.c_str(); }
  bool empty() const { return text_.empty(); }
  std::size_t size() const { return text_.size(); }

  friend bool operator==(const BoundedText& a, std::string_view b) { return a.text_ == b; }

 private:
  std::string text_;
};

constexpr std::size_t kNameCapacity = 255;
constexpr std::size_t kPathCapacity = 259;
using NameText = BoundedText<kNameCapacity>;
using PathText = BoundedText<kPathCapacity>;

}  // namespace veldor::frontend
