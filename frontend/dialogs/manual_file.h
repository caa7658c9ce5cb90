// Opening the program's manual from its windows (F1, the Help entry of the system menu).
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace veldor::frontend {

// Hands the first of `places` that is a file to `show` (the system's way of opening a file by
// its type), which answers whether a program took it. Answers nothing when the manual is shown,
// else the text the window shows in its place: where the manual belongs (`expected_place`) when
// no place holds it, or the manual's file when nothing could show it, with `opener_hint` saying
// what would. The first file found is the one: a manual that cannot be shown is not looked for
// elsewhere.
std::string ShowManual(const std::vector<std::filesystem::path>& places,
                       std::string_view expected_place,
                       const std::function<bool(const std::filesystem::path&)>& show,
                       std::string_view opener_hint = {});

}  // namespace veldor::frontend
