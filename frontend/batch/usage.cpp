#include "batch/usage.h"

#include "dialogs/about_dialog.h"

namespace veldor::frontend {

// The size test comes first, so front() is never reached with an empty list, and a lone word is
// then compared exactly, letter case included: "--help" gives kHelp, while "--HELP" or "--help"
// with a second argument gives kNone.
InfoRequest InfoRequestOf(std::span<const std::string> arguments) {
  if (arguments.size() != 1) return InfoRequest::kNone;
  const std::string& only = arguments.front();
  if (only == "--help" || only == "/?") return InfoRequest::kHelp;
  if (only == "--version") return InfoRequest::kVersion;
  return InfoRequest::kNone;
}

namespace {

// A line of the synopsis: the command, then its meaning from the 41st column on (or on a line
// of its own when the command is longer).
std::string SynopsisLine(std::string_view first, std::string_view program, std::string_view rest,
                         std::string_view meaning) {
  constexpr std::size_t kMeaningColumn = 40;
  std::string line = std::string(first) + std::string(program) + std::string(rest);
  if (line.size() >= kMeaningColumn) {
    line += "\n";
    line.append(kMeaningColumn, ' ');
  } else {
    line.append(kMeaningColumn - line.size(), ' ');
  }
  return line + std::string(meaning) + "\n";
}

}  // namespace

std::string UsageText(const UsageSystem& system) {
  const std::string_view p = system.program;
  const std::string separator(system.separator);
  std::string text;
  text += SynopsisLine("usage: ", p, "", "open the main window");
  text += SynopsisLine("       ", p, " [OPTION...] [IMAGE]", "open the main window with these settings");
  text += SynopsisLine("       ", p, " /CMD:WORD [OPTION...] [IMAGE]",
                       "run one operation and exit with its result");
  text += SynopsisLine("       ", p, " --help | /?", "this text");
  text += SynopsisLine("       ", p, " --version", "the program's and the library's versions");
  text += R"(
Options are case-insensitive and override VELDOR.INI for this run (a batch run never
writes them back). Numbers are decimal, 0x hexadecimal or, with a leading 0, octal.

  /CMD:WORD        ERS erase, CHK erase check, PRG program, VFY verify, READ read out,
                   BLOW blow the security fuse, RST reset
  /PE:0|1|2        erase before programming: 0 no, 1 main and information memory,
                   2 main memory only
  /PC:0|1          erase check before programming
  /PV:0|1          verify while programming
  /PB:0|1          blow the fuse after a verified programming run (default 1: give /PB:0
                   unless the chip is to be closed for good)
  /E:1|2|3         erase, erase check and verify by 1 file, 2 device, 3 range
  /ERANGE:S,L      start and length of that range (0 to 0xFFFF each)
  /RO:1|2          read out by 1 device, 2 range
  /RRANGE:S,L      start and length of the read-out range (0 to 0xFFFF each)
  /RFILE:NAME,1|2  the read-out file, 1 QX-Text or 2 Intel-Hex; a name without ")" +
          separator + R"(" lies
                   in the image file's folder (needed by /CMD:READ)
  /RST:1|2         reset by 1 PUC, 2 RST/NMI pin
  /RJR:0|1         release JTAG with the reset, so that the chip runs
  /SVOFF:0|1       switch the supply off after the operation
  /EVK:0|1|2       at the end leave the target powered and running (1 or 2) or off (0)
  /COM:1-4         )" +
          std::string(system.com_port) + R"(
  /BR:RATE         9600, 19200, 38400, 57600 or 115200 baud
  /DEV:NAME        the device type, a section of DEVICE.CFG
  /SVOLT:VOLTS     the supply voltage in volts, 0 to 30, without a unit (3.0)
  /LOG:FILE        the log file; a name without ")" +
          separator + R"(" lies beside the program
  /ALOG:0|1        append to the log (1) or start it anew for each operation (0)
  /FILE NAME       the next argument is the image file, whatever it looks like
  IMAGE            the image file (QX-Text or Intel-Hex)

Exit codes of a run with arguments (the main window alone ends with 0, or with 107):
  0        success
  1-28     the library's error -n (its text: the manual's result table)
  100      the image file has an error at a line
  101      verify or erase check found a difference at a target address
  102      unknown word after /CMD:
  103      an option value is invalid or out of range
  104      an argument out of place: a second image file, an option after /FILE,
           a second /RFILE:, /CMD:READ without /RFILE:
  105      DEVICE.CFG could not be loaded
  106      /CMD: given twice
  107      the main window cannot open: no display, or one that does not answer
)";
  text += system.stop_codes;
  return text;
}

std::string VersionText(std::string_view program_directory, std::string_view library_directory) {
  const std::string program = std::string(program_directory) + std::string(kProgramFileName);
  const std::string library = std::string(library_directory) + std::string(kLibraryFileName);
  return "veldor " + QueryVersionString(program, "ProductVersion") + "\n" + "libveldor " +
         QueryVersionString(library, "ProductVersion") + "\n";
}

}  // namespace veldor::frontend
