// Whatever DEVICE.CFG holds, the loader must neither crash nor step outside its buffers, and
// what it accepts must be a table the rest of the library can rely on: named descriptions
// with values inside their ranges, none at all after a refusal, and identification words
// that scramble back to the same DEVICEID value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "veldor/data/device_config.h"
#include "veldor/data/device_image.h"
#include "veldor/data/device_id.h"
#include "veldor/data/device_number.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace veldor::data;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  DeviceTable table;
  LoadFailure failure;
  const bool ok = LoadDeviceConfigText(text, table, &failure);
  if (!ok) {
    Require(table.DeviceCount() == 0);
    Require(!failure.reason.empty());
    return 0;
  }
  for (const DeviceDescription& d : table.descriptions()) {
    Require(!d.name.empty());
    Require(table.Find(d.name) != nullptr);
    for (const MemoryArea& a : d.areas) {
      Require(a.kind_index < kMemoryKindCount);
      Require(a.start <= 0xFFFF && a.length <= 0xFFFF && a.count >= 1 && a.count <= 0xFFFF);
    }
    for (const ProtectedRange& r : d.protected_ranges) Require(r.start <= 0xFFFF && r.length <= 0xFFFF);
    for (const std::int32_t mv : {d.vcc_min, d.vcc_max, d.vcc_min_program, d.vprog, d.vfuse}) {
      Require(mv >= 0 && mv <= kMaxMillivolts);
    }
    Require(d.pmode >= 0 && d.pmode <= kMaxProgrammingMode);
    for (std::size_t i = 0; i < kDefaultOptionCount; ++i) {
      Require(d.default_options[i] >= 0 &&
              static_cast<std::uint32_t>(d.default_options[i]) <= kDefaultOptionMaxima[i]);
    }
    const std::uint16_t key = DeviceNumber(d.name);
    const IdentificationWords stored = ScrambleDeviceId(d.identification, key);
    Require(UnscrambleDeviceId(stored, key) == d.identification);
    Require(ParseDeviceIdValue(FormatDeviceIdValue(stored)) == stored);

    // The description's image: its sections ascending, never overlapping, none empty, each of a
    // kind and within the 64 KB; whatever count of empty sections the file names.
    MemoryImage image;
    Require(AddDeviceMemory(d, image));
    std::uint32_t next_free = 0;
    for (const MemorySection& s : image.sections()) {
      Require(s.length != 0 && s.start >= next_free && s.end() <= 0x10000);
      Require(s.cells.size() == s.length / 2u);
      next_free = s.end();
    }
  }
  return 0;
}
