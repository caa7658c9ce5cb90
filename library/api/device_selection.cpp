// SetDeviceType, GetDeviceCfgInfo and the device selection that InitTarget shares.
#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "veldor.h"
#include "veldor/api/library.h"

namespace veldor::api {
namespace {

// The caller's 32-bit integers, written byte by byte: out need not be aligned.
void WriteInts(void* out, std::initializer_list<std::int32_t> values) {
  // The destination is walked as raw bytes, so the caller must have room for four bytes per value:
  // three values fill offsets 0 to 11.
  auto* bytes = static_cast<unsigned char*>(out);
  for (const std::int32_t v : values) {
    std::memcpy(bytes, &v, sizeof v);
    bytes += sizeof v;
  }
}

// Values outside 16 bits stop at the nearest end instead of wrapping: -5 becomes 0, and 70000
// becomes 65535, where a bare cast would give 4464.
std::uint16_t Limit(std::int32_t value) {
  // The loader keeps voltages within 0 to 20000 mV and the mode within 0 to 2.
  return static_cast<std::uint16_t>(std::clamp<std::int32_t>(value, 0, 0xFFFF));
}

}  // namespace

bool Library::LoadDeviceConfig() {
  // The selection is an index into the table about to be replaced. Kept across a reload, it could
  // point at another device, so GetDeviceCfgInfo needs a new VELDOR_CFG_SELECT after every load.
  selected_description_.reset();
  // Without the library's own directory there is no DEVICE.CFG to read: the current
  // directory is never searched.
  if (library_directory_.empty()) {
    // Emptied so that later lookups cannot find devices from an earlier load.
    device_table_.Clear();
    return false;
  }
  return data::LoadDeviceConfig(library_directory_ + data::kDeviceConfigFileName, device_table_);
}

// Looks the name up in the table as last loaded. A null name ends like an unknown one, with
// VELDOR_E_WRONG_TARGET recorded for the caller to fetch through TakeResult. The name and limits
// are stored after the lookup has succeeded, so a failed one does not overwrite them here.
bool Library::SelectDevice(const char* name) {
  const data::DeviceDescription* d = name != nullptr ? device_table_.Find(name) : nullptr;
  if (d == nullptr) {
    SetResult(VELDOR_E_WRONG_TARGET);
    return false;
  }
  state_.selected_device = d->name.substr(0, kSelectedNameBuffer - 1);
  // The limits are copied out of the description, so they stay valid when a later load replaces
  // the table.
  state_.limits = {Limit(d->vcc_min), Limit(d->vcc_max), Limit(d->vcc_min_program),
                   Limit(d->vprog),   Limit(d->vfuse),   Limit(d->pmode)};
  state_.device_selected = true;
  return true;
}

// Resolves the stored index on each call instead of keeping a pointer, which a reload of the table
// could leave dangling. Null means that no selection is in force.
const data::DeviceDescription* Library::SelectedDescription() const {
  return selected_description_ ? device_table_.DeviceAt(*selected_description_) : nullptr;
}

int Library::SetDeviceType(const char* name) {
  // The configuration is read again on each call, which also drops the selection made through
  // GetDeviceCfgInfo. A load failure is returned directly, while an unknown name goes through the
  // recorded result.
  if (!LoadDeviceConfig()) return VELDOR_E_DEVICE_CFG;
  if (!SelectDevice(name)) return TakeResult();
  return VELDOR_OK;
}

// Works as a small protocol: load the table, select a device by index, then query that device. The
// selection here is separate from the one SelectDevice makes and leaves the target's limits alone.
int Library::GetDeviceCfgInfo(int selector, int index, void* out) {
  if (selector == VELDOR_CFG_LOAD) return LoadDeviceConfig() ? device_table_.DeviceCount() : 0;
  if (selector == VELDOR_CFG_SELECT) {
    // The index is taken as unsigned: a negative one is out of range too.
    selected_description_.reset();
    // Going through 32 bits first turns -1 into 4294967295, whatever the width of size_t. The old
    // selection is already gone, so a failed select leaves none.
    const auto wanted = static_cast<std::size_t>(static_cast<std::uint32_t>(index));
    if (device_table_.DeviceAt(wanted) == nullptr) return VELDOR_E_GENERAL;
    selected_description_ = wanted;
    return VELDOR_OK;
  }

  const data::DeviceDescription* d = SelectedDescription();
  if (d == nullptr) return VELDOR_E_GENERAL;
  switch (selector) {
    case VELDOR_CFG_NAME: {
      if (out == nullptr) return VELDOR_E_GENERAL;
      // The caller has room for 256 characters with the terminating zero, whatever the name.
      const std::size_t length = std::min(d->name.size(), kSelectedNameBuffer - 1);
      std::memcpy(out, d->name.data(), length);
      static_cast<char*>(out)[length] = '\0';
      return VELDOR_OK;
    }
    case VELDOR_CFG_IDENTIFICATION: {
      if (out == nullptr) return VELDOR_E_GENERAL;
      auto* bytes = static_cast<std::uint8_t*>(out);
      for (std::size_t i = 0; i < data::kIdentificationByteCount; ++i) {
        bytes[i] = data::IdentificationByte(d->identification, i);
      }
      return VELDOR_OK;
    }
    case VELDOR_CFG_DEFAULT_OPTIONS:
      if (out == nullptr) return VELDOR_E_GENERAL;
      std::memcpy(out, d->default_options.data(), sizeof d->default_options);
      return VELDOR_OK;
    case VELDOR_CFG_AREA_COUNT:
      return static_cast<int>(d->areas.size());
    case VELDOR_CFG_AREA: {
      if (index < 0 || static_cast<std::size_t>(index) >= d->areas.size() || out == nullptr) {
        return VELDOR_E_GENERAL;
      }
      const data::MemoryArea& a = d->areas[static_cast<std::size_t>(index)];
      // Sixteen bytes go out, in the order kind, start, length, count.
      WriteInts(out, {static_cast<std::int32_t>(a.kind_index), static_cast<std::int32_t>(a.start),
                      static_cast<std::int32_t>(a.length), static_cast<std::int32_t>(a.count)});
      return VELDOR_OK;
    }
    case VELDOR_CFG_RANGE_COUNT:
      return static_cast<int>(d->protected_ranges.size());
    case VELDOR_CFG_RANGE: {
      if (index < 0 || static_cast<std::size_t>(index) >= d->protected_ranges.size() ||
          out == nullptr) {
        return VELDOR_E_GENERAL;
      }
      const data::ProtectedRange& r = d->protected_ranges[static_cast<std::size_t>(index)];
      WriteInts(out, {static_cast<std::int32_t>(r.start), static_cast<std::int32_t>(r.length)});
      return VELDOR_OK;
    }
    case VELDOR_CFG_VCC:
      if (out == nullptr) return VELDOR_E_GENERAL;
      // These are the values as loaded, without the clamping that SelectDevice applies to its
      // copies.
      WriteInts(out, {d->vcc_min, d->vcc_max, d->vcc_min_program});
      return VELDOR_OK;
    case VELDOR_CFG_VPROG:
      // This and the next two selectors answer through the return value, so out may be null.
      return d->vprog;
    case VELDOR_CFG_VFUSE:
      return d->vfuse;
    case VELDOR_CFG_PMODE:
      return d->pmode;
    default:
      return VELDOR_E_GENERAL;
  }
}

}  // namespace veldor::api
