// Whatever a QX-Text file holds, the reader must answer within its result convention without
// reading or writing past a buffer, the image's lists must stay well-formed where it loaded data,
// and what it loaded must come back identical through the writer.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "image_fuzz.h"
#include "veldor/data/file_type.h"
#include "veldor/data/qx_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  using namespace veldor;
  if (size == 0) return 0;
  const fuzz::Setup setup{bytes[0]};
  const std::string_view text(reinterpret_cast<const char*>(bytes + 1), size - 1);
  fuzz::CheckReader<data::QxTextWriter>(setup, text, [](std::string_view t, data::MemoryImage& m) {
    return data::ReadQXText(t, m);
  });
  const int type = data::DetectFileType(text);
  fuzz::Check(type == data::file_type::kQxText || type == data::file_type::kIntelHex || type == -23 || type == -24);
  return 0;
}
