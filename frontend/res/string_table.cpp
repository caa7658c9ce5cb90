// The string table as data. The texts are the system's own, down to their punctuation and
// spelling ("Target resetted.", "Readout successful."): users' scripts and log readers match them.
#include "res/string_table.h"

#include <algorithm>
#include <array>

namespace veldor::frontend::res {
namespace {

using StringEntry = StringResource;

// Sorted by id.
constexpr std::array kStrings = {
    StringEntry{101, "&About ZORA16 Programmer..."},
    StringEntry{102, "Open &Help...\tF1"},
    StringEntry{105,
                "QX-Text files (*.txt)|*.txt|Intel-Hex files (*.hex; *.z16)|*.hex;*.z16|"
                "All files (*.*)|*.*||"},
    StringEntry{132, "QX-Text file (*.txt)|*.txt|Intel-Hex file (*.hex; *.z16)|*.hex;*.z16||"},
    StringEntry{133, "Read out target data"},
    StringEntry{134, "ZORA16 Programmer"},
    StringEntry{135, "Error loading file DEVICE.CFG."},
    StringEntry{136, "Value wrong or out of range!"},
    StringEntry{137, "Error reading file (line %d)!"},
    StringEntry{138, "Error reading file. Target address invalid (line %d)!"},
    StringEntry{139,
                "Wrong entry for supply voltage.\nValid entries are voltages between %.1fV and "
                "%.1fV."},
    StringEntry{140, "Supply voltage too low.\nVcc must be above %.1fV for this action."},
    StringEntry{141, "The fuse will be blown. Are you really sure?"},
    StringEntry{142, "Blow Fuse can only be selected if Verify is on!"},
    StringEntry{143, "Program    [&1]"},
    StringEntry{144, "Erase / Verify    [&2]"},
    StringEntry{145, "Read out    [&3]"},
    StringEntry{146, "Readout successful."},
    StringEntry{147, "Verify successful."},
    StringEntry{148, "Erase check successful."},
    StringEntry{149, "Erase successful."},
    StringEntry{150, "Blow fuse successful."},
    StringEntry{151, "Program and blow fuse successful."},
    StringEntry{152, "Program successful."},
    StringEntry{153, "Reset successful."},
    // A batch run blows the fuse without a question; it says so first.
    StringEntry{154, "The security fuse will be blown: this cannot be undone."},
    // A batch run stopped by Ctrl-C or a termination signal.
    StringEntry{155, "Operation interrupted."},
    StringEntry{200, "ZORA16 Programmer Logfile\n"},
    StringEntry{201, "Each line has the format \"Date Time Device Operation --> Result\".\n"},
    StringEntry{300, "Program"},
    StringEntry{301, "Erase"},
    StringEntry{302, "Erase Check"},
    StringEntry{303, "Verify"},
    StringEntry{304, "Read Out"},
    StringEntry{305, "Reset"},
    StringEntry{306, "Blow Fuse"},
    StringEntry{307, "by Device"},
    StringEntry{308, "by Range (Start: 0x%04X, Length: 0x%04X)"},
    StringEntry{309, "by File \"%s\""},
    StringEntry{310, "with Erase"},
    StringEntry{311, "(Main)"},
    StringEntry{312, "(Main+Info)"},
    StringEntry{313, "with EraseCheck"},
    StringEntry{314, "with Verify"},
    StringEntry{315, "with BlowFuse"},
    StringEntry{316, "File \"%s\""},
    StringEntry{317, "into File \"%s\""},
    StringEntry{318, "interrupted"},
    StringEntry{9000, "Ok."},
    StringEntry{9002, "Communication failed!"},
    StringEntry{9003, "Target not connected!"},
    StringEntry{9004, "Adapter not connected!"},
    StringEntry{9005, "Wrong JTAG version!"},
    StringEntry{9006, "PUC failed!"},
    StringEntry{9007, "Synchronization with adapter failed!"},
    StringEntry{9008, "The present adapter is not a ZORA-VELDOR!"},
    StringEntry{9009, "Unknown target!"},
    StringEntry{9010, "Wrong target!"},
    StringEntry{9011, "No target selected!"},
    StringEntry{9012, "Target fuse is blown!"},
    StringEntry{9013, "Blow fuse failed!"},
    StringEntry{9014, "Missing setting of Vcc!"},
    StringEntry{9015, "Wrong Vcc selected!"},
    StringEntry{9016, "Wrong baudrate!"},
    StringEntry{9017, "Communication port error!"},
    StringEntry{9018, "DEVICE.CFG corrupted!"},
    StringEntry{9019, "General error!"},
    StringEntry{9020, "The selected range is invalid!"},
    StringEntry{9021, "Wrong argument!"},
    StringEntry{9022, "Error during file I/O."},
    StringEntry{9023, "File type could not be detected!"},
    StringEntry{9024, "Unexpected end of file!"},
    StringEntry{9025, "PROJECT.INI corrupted!"},
    StringEntry{9026, "Selected Vcc too low for programming!"},
    StringEntry{9027, "Fuse not released for this device!"},
    StringEntry{9028, "Read-out and Verify without Programming prohibited for this device!"},
    // Progress notifications; the even codes 12 to 24 mark the end of a phase and have no text.
    StringEntry{10001, "Connecting to adapter..."},
    StringEntry{10002, "Adapter connected."},
    StringEntry{10003, "Connecting to target..."},
    StringEntry{10004, "Target connected."},
    StringEntry{10005, "Releasing target..."},
    StringEntry{10006, "Target released."},
    StringEntry{10007, "Releasing adapter..."},
    StringEntry{10008, "Adapter released."},
    StringEntry{10009, "Resetting target..."},
    StringEntry{10010, "Target resetted."},
    StringEntry{10011, "Erasing sections..."},
    StringEntry{10013, "Erase check in progress..."},
    StringEntry{10015, "Pattern check in progress..."},
    StringEntry{10017, "Verification in progress..."},
    StringEntry{10019, "Programming sections..."},
    StringEntry{10021, "Reading target..."},
    StringEntry{10023, "Blowing fuse..."},
    StringEntry{10025, "Programming and verifying sections (one pass)..."},
    StringEntry{20013, "Erase check error at target address 0x%04X!"},
    StringEntry{20017, "Verification error at target address 0x%04X!"},
};

// Checked while compiling, so an entry inserted out of order stops the build. Without this, the
// binary search in Find could miss ids that are in the table.
static_assert(std::is_sorted(kStrings.begin(), kStrings.end(),
                             [](const StringEntry& a, const StringEntry& b) {
                               // The comparison is strict, so two neighbours with the same id
                               // would still count as sorted. Find would then return the first of
                               // them and the second could not be reached; keep ids unique when
                               // adding entries.
                               return a.id < b.id;
                             }),
              "the table is searched by halving");

// Returns a pointer into the constant table, valid for the whole run, or null when the id falls
// into one of the gaps between entries or outside the table.
const StringEntry* Find(int id) {
  // Yields the first entry whose id is not below the wanted one, which is not necessarily a match.
  // For 10013 it is that very entry; for 10012, which has no text, it is also 10013.
  const auto found =
      std::lower_bound(kStrings.begin(), kStrings.end(), id,
                       [](const StringEntry& e, int wanted) { return e.id < wanted; });
  // Tells a match from a mere neighbour: 10012 lands on 10013, the ids differ, and the result is
  // null. An id above 20017 gives end(), which must be tested first because it may not be
  // dereferenced.
  return (found != kStrings.end() && found->id == id) ? &*found : nullptr;
}

}  // namespace

// Callers compute many ids from a base. Result code -20 becomes 9000 + 20 = 9020, "The selected
// range is invalid!", and notification 13 becomes 10013, or 20013 when an erase check reports a
// differing address.
std::string_view LoadString(int id) {
  const StringEntry* entry = Find(id);
  // The view for an absent id has a null data pointer as well as length zero, so test it for
  // emptiness before handing data() to a printf-style function. The texts in the table are whole
  // literals and end with a null character.
  return entry != nullptr ? entry->text : std::string_view{};
}

// Asks for the entry itself and not for its text, so it would also be true for an entry with an
// empty text. It separates notification 13, which has a text, from 14, which marks the end of a
// phase and has none.
bool HasString(int id) { return Find(id) != nullptr; }

std::span<const StringResource> StringTable() { return kStrings; }

}  // namespace veldor::frontend::res
