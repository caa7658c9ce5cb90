// The version record of a Windows file is its VERSIONINFO resource, read with the system's own
// calls: the record is the block GetFileVersionInfo copies, and a query is a VerQueryValue
// path into it.
#include <windows.h>

#include <cstdint>
#include <cstring>

#include "veldor/platform/version_info.h"

namespace veldor::platform {
namespace {

// The block begins with its own length (a 16-bit word), then the length of the fixed part and
// its type; anything shorter, or claiming more than it holds, is no block.
constexpr std::size_t kBlockHeaderSize = 6;

bool PlausibleBlock(std::span<const std::byte> record) {
  if (record.size() < kBlockHeaderSize || record.size() > kMaxVersionRecordSize) return false;
  std::uint16_t length = 0;
  std::memcpy(&length, record.data(), sizeof length);
  return length >= kBlockHeaderSize && length <= record.size();
}

}  // namespace

std::size_t VersionInfoSize(const std::string& path) {
  DWORD ignored = 0;
  const DWORD size = ::GetFileVersionInfoSizeA(path.c_str(), &ignored);
  return size <= kMaxVersionRecordSize ? size : 0;
}

bool ReadVersionInfo(const std::string& path, std::span<std::byte> buffer) {
  const std::size_t size = VersionInfoSize(path);
  if (size == 0 || buffer.size() < size) return false;
  return ::GetFileVersionInfoA(path.c_str(), 0, static_cast<DWORD>(size), buffer.data()) != 0;
}

std::optional<std::string_view> QueryVersionValue(std::span<const std::byte> record,
                                                  std::string_view query) {
  if (!PlausibleBlock(record)) return std::nullopt;
  const std::string path(query);
  void* value = nullptr;
  UINT length = 0;
  // The 8-bit query gives the value in the 8-bit code page; the system keeps that converted
  // copy inside the block GetFileVersionInfoA sized for it.
  if (!::VerQueryValueA(record.data(), path.c_str(), &value, &length) || value == nullptr) {
    return std::nullopt;
  }
  const char* text = static_cast<const char*>(value);
  // The length of a text counts its closing zero, where the system writes one.
  return std::string_view(text, ::strnlen(text, length));
}

}  // namespace veldor::platform
