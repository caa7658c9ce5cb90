#include "veldor/link/line_trace.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "veldor/link/frame_protocol.h"
#include "veldor/link/target_commands.h"
#include "veldor/platform/file_names.h"
#include "veldor/platform/files.h"

namespace veldor::link {
namespace {

// The first byte goes in without a leading space, so n bytes give 3n-1 characters. A cell holds a
// space, two digits and the terminating zero.
std::string Hex(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve(bytes.size() * 3);
  char cell[4];
  for (const std::uint8_t b : bytes) {
    std::snprintf(cell, sizeof cell, out.empty() ? "%02X" : " %02X", b);
    out += cell;
  }
  return out;
}

// Text beyond 159 characters is cut off. Hex dumps are therefore appended by the callers and never
// pass through here. The arguments go to snprintf as they are: strings must be C strings, and
// types must match the format.
std::string Format(const char* format, auto... args) {
  char text[160];
  std::snprintf(text, sizeof text, format, args...);
  return text;
}

}  // namespace

// An unlisted code gives an empty string and not null, so the caller can test its first character
// and pass it to %s.
const char* CommandName(std::uint8_t code) {
  switch (code) {
    case command::kLinkCheck: return "link check";
    case command::kIdentify: return "identify";
    case command::kChangeBaud: return "change baud rate";
    case command::kJtagOff: return "JTAG lines off";
    case command::kJtagOn: return "JTAG lines on";
    case command::kReadWords: return "read target words";
    case command::kWriteWords: return "write target words";
    case command::kReadBytes: return "read target bytes";
    case command::kWriteBytes: return "write target bytes";
    case command::kRunFrom: return "run target CPU";
    case command::kResetTarget: return "reset target";
    case command::kCompare: return "compare with pattern";
    case command::kProgramOtp: return "program EPROM/OTP block";
    case command::kBlowFuse: return "blow fuse";
    case command::kReadWordsQuick: return "read target words (second form)";
    case command::kTakeCpu: return "step after reset (0x22)";
    case command::kAfterReset: return "step after reset (0x24)";
    case command::kSetVoltage: return "set voltage";
    case command::kVppSwitch: return "Vpp switch";
    case command::kJtag: return "JTAG records";
    case command::kReadAdapter: return "read adapter memory";
    case command::kWriteAdapter: return "write adapter memory";
    case command::kRest: return "adapter to rest";
    case command::kReadMacro: return "read with macro";
    case command::kProgramMacro: return "program with macro";
    case command::kContinue: return "continuation";
    case command::kIdle: return "adapter idle";
    default: return "";
  }
}

// The direction matters only for 0x90 and 0xA0, which both sides may send. 0x93 from the host
// gives "acknowledge (rate change) n=3", from the adapter "acknowledge n=3".
std::string DescribeControl(std::uint8_t byte, bool from_host) {
  const int n = byte & 0x0F;
  const char* meaning = "unknown control byte";
  switch (byte & 0xF0) {
    case control::kSyncAnswer: meaning = "sync answer"; break;
    case control::kStatusAnswer: meaning = "status answer"; break;
    case control::kError: meaning = "error: command refused"; break;
    case control::kFrame: meaning = "frame start"; break;
    case control::kAcknowledge: meaning = from_host ? "acknowledge (rate change)" : "acknowledge"; break;
    case control::kRepeat: meaning = from_host ? "repeat request: answer again" : "repeat request: frame damaged"; break;
    case control::kStatusRequest: meaning = "status request"; break;
    case control::kSyncRequest: meaning = "sync request"; break;
    default: break;
  }
  return Format("%s n=%d", meaning, n);
}

std::string DescribeFrame(std::span<const std::uint8_t> frame, bool from_host) {
  // Six bytes are the header and checksum of a frame without data; with fewer, the header bytes
  // read below might not exist.
  if (frame.size() < kFrameHeader + 2) return "incomplete frame";
  const std::size_t length = frame[2];
  const int n = frame[0] & 0x0F;
  std::string text;
  if (from_host) {
    const char* name = CommandName(frame[1]);
    text = Format("frame n=%d command 0x%02X%s%s, %zu data bytes", n, frame[1],
                  *name != '\0' ? " " : "", name, length);
  } else {
    text = Format("reply n=%d, %zu data bytes", n, length);
    if (frame[1] != 0) text += ", byte 1 not 0";
  }
  // The header carries the length twice. A difference is only noted; everything after this goes by
  // byte 2.
  if (frame[2] != frame[3]) text += ", length bytes differ";
  // Must come before the checksum, which reads as far as the length byte says. A length of 4
  // requires exactly 10 bytes: 4 header, 4 data, 2 checksum.
  if (length > kMaxFrameData || frame.size() != kFrameHeader + length + 2) {
    return text + ", length does not match";
  }
  const std::uint16_t sum = FrameChecksum(frame.data(), length);
  // The checksum travels low byte first: 0x34 followed by 0x12 is 0x1234.
  const std::uint16_t carried = static_cast<std::uint16_t>(frame[kFrameHeader + length] |
                                                           (frame[kFrameHeader + length + 1] << 8));
  return text + (sum == carried ? ", checksum ok" : ", checksum BAD");
}

std::unique_ptr<LineTrace> LineTrace::FromEnvironment() {
  const char* path = std::getenv("VELDOR_TRACE");
  if (path == nullptr || *path == '\0') return nullptr;
  // Appended to, so that the sessions of a run (and of several runs) follow one another. The
  // name is an 8-bit text like every file name the library is given.
  std::FILE* file = platform::OpenRegularFile(platform::PathFromText(path),
                                              platform::FileAccess::kAppend);
  if (file == nullptr) {
    // The user asked for a trace to send in: say once that there is none, rather than leave
    // them to find out after the run that could not be repeated.
    static bool told = false;
    if (!told) {
      told = true;
      std::fprintf(stderr,
                   "libveldor: no line trace: VELDOR_TRACE=%s cannot be opened for appending "
                   "(a missing folder, no right to write, or no regular file).\n",
                   path);
    }
    return nullptr;
  }
  return std::make_unique<LineTrace>(file);
}

// Time stamps count from here on the steady clock, so setting the system time during a run does
// not disturb them. The wall clock appears only in the heading line.
LineTrace::LineTrace(std::FILE* file) : file_(file), start_(std::chrono::steady_clock::now()) {
  const std::time_t now = std::time(nullptr);
  // std::localtime rather than the POSIX localtime_r, so that the Windows build has it too;
  // the trace starts once, on the one thread that uses the library.
  const std::tm* local = std::localtime(&now);
  char when[64] = "?";
  if (local != nullptr) std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S %z", local);
  std::fprintf(file_,
               "# veldor line trace, started %s; seconds since the start, H>A host to adapter, "
               "A>H adapter to host\n",
               when);
  std::fflush(file_);
}

// The fragment has to be written while the file is still open.
LineTrace::~LineTrace() {
  FlushIncomplete();
  std::fclose(file_);
}

double LineTrace::Seconds() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

void LineTrace::Line(const std::string& text) { Put(Seconds(), text); }

// The time is a parameter because a received frame is stamped with its first byte's arrival, not
// with the moment of writing.
void LineTrace::Put(double seconds, const std::string& text) {
  std::fprintf(file_, "%12.6f %s\n", seconds, text.c_str());
  // Line by line, so that a trace of a run that crashed or was killed holds everything up to
  // it. (Not with a line-buffered stream: some C libraries buffer those fully.)
  std::fflush(file_);
}

void LineTrace::Opened(const std::string& port, std::uint32_t baud) {
  Line(Format("open %.100s at %u baud", port.c_str(), baud));
}

void LineTrace::Rate(std::uint32_t baud) {
  FlushIncomplete();
  Line(Format("rate %u baud", baud));
}

void LineTrace::Sent(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return;
  FlushIncomplete();
  // The link writes a frame, or a control byte, in one call.
  const bool frame = bytes.size() > 1 && (bytes[0] & 0xF0) == control::kFrame;
  const std::string meaning = frame ? DescribeFrame(bytes, true) : DescribeControl(bytes[0], true);
  Line("H>A " + meaning + " | " + Hex(bytes));
}

// The gathered bytes survive between calls, so a frame may arrive in any number of pieces, and one
// call may hold several units. Only outside a frame is a byte judged by its high nibble; inside
// one, a data byte such as 0x90 is simply collected.
void LineTrace::Received(std::span<const std::uint8_t> bytes) {
  for (const std::uint8_t b : bytes) {
    if (incoming_.empty()) {
      if ((b & 0xF0) != control::kFrame) {
        Line("A>H " + DescribeControl(b, false) + " | " + Hex({&b, 1}));
        continue;
      }
      incoming_at_ = Seconds();
    }
    incoming_.push_back(b);
    // A frame is complete once its header has said how long it is.
    if (incoming_.size() >= kFrameHeader) {
      // The cap bounds the gathering when the length byte is damaged: 200 counts as 58, so the
      // frame ends after 64 bytes and is reported with a length that does not match.
      const std::size_t total = kFrameHeader + std::min<std::size_t>(incoming_[2], kMaxFrameData) + 2;
      if (incoming_.size() >= total) {
        Put(incoming_at_, "A>H " + DescribeFrame(incoming_, false) + " | " + Hex(incoming_));
        incoming_.clear();
      }
    }
  }
}

void LineTrace::FlushIncomplete() {
  if (incoming_.empty()) return;
  Put(incoming_at_, "A>H incomplete frame | " + Hex(incoming_));
  incoming_.clear();
}

void LineTrace::TimedOut(std::size_t wanted, std::size_t queued, std::uint32_t timeout_ms) {
  FlushIncomplete();
  Line(Format("time-out: %zu of %zu bytes after %u ms", queued, wanted, timeout_ms));
}

void LineTrace::PurgedInput(std::size_t discarded) {
  FlushIncomplete();
  if (discarded > 0) {
    Line(Format("purge input, %zu bytes unread discarded", discarded));
  } else {
    Line("purge input");
  }
}

// Leaves a partly received frame alone, since discarding output does not affect what is still
// coming in.
void LineTrace::PurgedOutput() { Line("purge output"); }

// The number is taken as an errno value, which strerror turns into text.
void LineTrace::LineDead(int system_error) {
  FlushIncomplete();
  Line(Format("line dead: the port hung up (%s)", std::strerror(system_error)));
}

// Does not flush: a frame begun before the interrupt stays gathered until it completes or a later
// event writes it out.
void LineTrace::Interrupted() { Line("interrupted: the exchange ends here"); }

void LineTrace::Closed() {
  FlushIncomplete();
  Line("close");
}

}  // namespace veldor::link
