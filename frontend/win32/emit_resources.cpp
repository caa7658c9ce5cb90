// emit_resources OUTPUT.rc ICON.ico MANIFEST: writes the resource script of VELDOR.EXE from
// the program's template data (resource_script.h). A build tool, built with the machine's own
// compiler and run while VELDOR.EXE is built; the script is written anew only when its text
// changes, so that an unchanged script compiles no resources again.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "res/dialog_templates.h"
#include "res/string_table.h"
#include "win32/resource_script.h"

int main(int argc, char** argv) {
  using namespace veldor::frontend;
  if (argc != 4) {
    std::fprintf(stderr, "usage: emit_resources OUTPUT.rc ICON.ico MANIFEST\n");
    return 2;
  }
  const std::string output = argv[1];
  const std::string script = win32::ResourceScript(
      {res::ProgramTemplates(), res::StringTable(), argv[2], argv[3]});

  std::ifstream existing(output, std::ios::binary);
  if (existing) {
    const std::string before{std::istreambuf_iterator<char>(existing),
                             std::istreambuf_iterator<char>()};
    if (before == script) return 0;
  }
  existing.close();
  // Into a file beside it first, so that a failed write leaves no half script behind.
  const std::string partial = output + ".new";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out << script;
    out.flush();
    if (!out) {
      std::fprintf(stderr, "emit_resources: cannot write %s\n", partial.c_str());
      std::remove(partial.c_str());
      return 1;
    }
  }
  if (std::rename(partial.c_str(), output.c_str()) != 0) {
    std::fprintf(stderr, "emit_resources: cannot replace %s\n", output.c_str());
    std::remove(partial.c_str());
    return 1;
  }
  return 0;
}
