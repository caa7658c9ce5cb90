// The about box (template 100): the versions of the program and of the library as their files
// on disk carry them, the program's copyright line, and the hardware and firmware versions of
// the attached adapter.
#pragma once

#include <string>
#include <string_view>

#include "dialogs/dialog_context.h"
#include "dialogs/dialog_host.h"

namespace veldor::frontend {

// The file names that stand beside each other in the program's folder, as the build names them
// for the system (frontend/CMakeLists.txt).
inline constexpr std::string_view kProgramFileName = VELDOR_PROGRAM_FILE_NAME;
inline constexpr std::string_view kLibraryFileName = VELDOR_LIBRARY_FILE_NAME;

// The value of that name in the version record of the file, from its U.S. English string
// table ("ProductVersion", "LegalCopyright", ...); "???" when the file cannot be read, carries
// no record or the record does not hold the value.
std::string QueryVersionString(std::string_view path, std::string_view value_name);

class AboutDialog final : public DialogEvents {
 public:
  AboutDialog(DialogHost& host, DialogContext& context) : host_(host), context_(context) {}

  void OnInitDialog() override;
  // OK, the dialog's OK command (Enter and Escape close the box through the defaults).
  void OnControl(int id, ControlEvent event) override;

 private:
  void ShowAdapterVersions();

  DialogHost& host_;
  DialogContext& context_;
};

}  // namespace veldor::frontend
