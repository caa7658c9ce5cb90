/*
 * Turns a negative result code into a fixed English text by indexing a table ordered by descending
 * code, so the order of the entries is what ties a text to its code.
 */
#include "veldor/api/result.h"

#include <array>

namespace veldor::api {
namespace {

// Index 0 is code -2.
constexpr std::array<const char*, 27> kTexts{
    "Communication failed!",
    "Target not connected!",
    "Adapter not connected!",
    "Wrong JTAG version!",
    "PUC failed!",
    "Synchronization with adapter failed!",
    "The present adapter is not a ZORA-VELDOR!",
    "Unknown target!",
    "Wrong target!",
    "No target selected!",
    "Target fuse is blown!",
    "Blow fuse failed!",
    "Missing setting of Vcc!",
    "Wrong Vcc selected!",
    "Wrong baudrate!",
    "Communication port error!",
    "DEVICE.CFG corrupted!",
    "General error!",
    "The selected range is invalid!",
    "Wrong argument!",
    "Error during file I/O.",
    "File type could not be detected!",
    "Unexpected end of file!",
    "PROJECT.INI corrupted!",
    "Selected Vcc too low for programming!",
    "Fuse not released for this device!",
    "Read-out and Verify without Programming prohibited for this device!",
};

}  // namespace

// The returned text is a string literal, so the caller never frees it, but must expect null.
const char* ResultText(int code) {
  // Codes such as -1, 0 or a positive difference address have no text; this check also keeps the
  // index inside the table.
  if (code > VELDOR_E_COMMUNICATION || code < VELDOR_E_READ_OUT_PROHIBITED) return nullptr;
  // Code -4 gives -2 - (-4) = 2, the third text.
  return kTexts[static_cast<std::size_t>(VELDOR_E_COMMUNICATION - code)];
}

}  // namespace veldor::api
