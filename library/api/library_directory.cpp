#include "veldor/api/library.h"
#include "veldor/platform/module_path.h"

namespace veldor::api {
namespace {

// Any address inside this module names the module file: the library's own, wherever the
// process loaded it from. Taken once, while the library is being attached to the process.
const char kModuleAnchor = 0;
const std::string kLibraryDirectory = platform::ModuleDirectoryOf(&kModuleAnchor);

}  // namespace

const std::string& LibraryDirectory() { return kLibraryDirectory; }

}  // namespace veldor::api
