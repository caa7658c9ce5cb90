// The adapter's target commands. Each module first brings the target system up to the
// adapter's supply and time, then works through it.
#include <algorithm>
#include <array>
#include <optional>

#include "zora/sim/target_system.h"

namespace zora::sim {

namespace {

namespace code {
inline constexpr std::uint8_t kLinesOff = 0x06;
inline constexpr std::uint8_t kLinesOn = 0x07;
inline constexpr std::uint8_t kReadWords = 0x11;
inline constexpr std::uint8_t kWriteWords = 0x12;
inline constexpr std::uint8_t kReadBytes = 0x13;
inline constexpr std::uint8_t kWriteBytes = 0x14;
inline constexpr std::uint8_t kLoadPc = 0x16;  // the held CPU's PC; it runs once released
inline constexpr std::uint8_t kReset = 0x18;
inline constexpr std::uint8_t kCompare = 0x1B;
inline constexpr std::uint8_t kReadWords2 = 0x21;
inline constexpr std::uint8_t kTakeCpu = 0x22;
inline constexpr std::uint8_t kAfterReset = 0x24;
inline constexpr std::uint8_t kVppSwitch = 0x26;
inline constexpr std::uint8_t kJtagRecords = 0x28;
inline constexpr std::uint8_t kReadAdapterMemory = 0x2F;
inline constexpr std::uint8_t kWriteAdapterMemory = 0x30;
inline constexpr std::uint8_t kReadMacro = 0x39;
inline constexpr std::uint8_t kProgramOtp = 0x1C;
inline constexpr std::uint8_t kBlowFuse = 0x20;
inline constexpr std::uint8_t kProgramMacro = 0x3A;
}  // namespace code

constexpr std::size_t kRecordSize = 4;
constexpr std::size_t kMaxRecordsPerFrame = 14;
constexpr std::size_t kAddressCountSize = 4;  // address word, count word
// Command frames carry an even number of bytes: a byte transfer of odd length ends with a pad
// byte that is not data.
constexpr std::size_t kPadByte = 1;

// The bytes of a frame that a byte transfer with `remaining` bytes to go writes; nothing when
// the frame carries more than those and a pad byte.
std::optional<std::span<const std::uint8_t>> ByteTransferData(std::span<const std::uint8_t> bytes,
                                                              std::size_t remaining) {
  if (remaining == 0 || bytes.size() > remaining + kPadByte) return std::nullopt;
  return bytes.first(std::min(bytes.size(), remaining));
}

std::uint16_t WordAt(std::span<const std::uint8_t> data, std::size_t offset) {
  return static_cast<std::uint16_t>(data[offset] | data[offset + 1] << 8);
}

void PutWord(std::vector<std::uint8_t>& out, std::uint16_t w) {
  out.push_back(static_cast<std::uint8_t>(w & 0xFF));
  out.push_back(static_cast<std::uint8_t>(w >> 8));
}

std::uint8_t Reverse8(std::uint8_t b) {
  std::uint8_t r = 0;
  for (int i = 0; i < 8; ++i) {
    if (b & (1u << i)) r = static_cast<std::uint8_t>(r | (0x80u >> i));
  }
  return r;
}

// Base of the target modules: the shared target system, synchronised before every command.
class TargetModule : public AdapterModule {
 public:
  explicit TargetModule(std::shared_ptr<TargetSystem> target) : target_(std::move(target)) {}
  CommandResult Execute(CommandContext& context, std::span<const std::uint8_t> data) final {
    target_->Sync(context.State(), context.Clock().Now());
    const auto chip_before = target_->ChipTimeUs();
    auto result = Run(context, data);
    context.AddChipTime(target_->ChipTimeUs() - chip_before);
    return result;
  }

 protected:
  virtual CommandResult Run(CommandContext& context, std::span<const std::uint8_t> data) = 0;
  TargetSystem& Target() { return *target_; }

 private:
  std::shared_ptr<TargetSystem> target_;
};

// ---- JTAG: lines, records, resets, CPU control ----

class JtagModule final : public TargetModule {
 public:
  using TargetModule::TargetModule;
  std::string_view Name() const override { return "jtag"; }
  std::vector<std::uint8_t> Codes() const override {
    return {code::kLinesOff, code::kLinesOn,    code::kLoadPc,    code::kReset,
            code::kTakeCpu,  code::kAfterReset, code::kJtagRecords};
  }

 protected:
  CommandResult Run(CommandContext& context, std::span<const std::uint8_t> data) override {
    auto& t = Target();
    auto& clock = context.Clock();
    switch (context.Code()) {
      case code::kLinesOff:
        t.SetLines(false);
        return CommandResult::Acknowledge();
      case code::kLinesOn: {
        // Reply: answers (1/0), JTAG version, JTAG identification in the low byte with its bits
        // in the order the adapter's shift register delivers them (reversed).
        t.SetLines(true);
        std::vector<std::uint8_t> reply;
        const bool answers = t.ChipAnswers();
        const auto* chip = t.GetChip();
        PutWord(reply, answers ? 1 : 0);
        PutWord(reply, answers ? chip->Port().Version() : 0);
        PutWord(reply, answers ? Reverse8(chip->Port().Identification()) : 0);
        return CommandResult::Reply(std::move(reply));
      }
      case code::kLoadPc:
        // Data: 0, address.
        if (data.size() < kAddressCountSize) return CommandResult::Refuse();
        t.LoadPc(WordAt(data, 2));
        return CommandResult::Acknowledge();
      case code::kReset: {
        std::vector<std::uint8_t> reply;
        PutWord(reply, t.ResetInAdapter(clock));
        return CommandResult::Reply(std::move(reply));
      }
      case code::kTakeCpu:
        t.TakeCpu(clock);
        return CommandResult::Acknowledge();
      case code::kAfterReset:
        // The adapter's own bookkeeping after a reset; nothing reaches the chip.
        return CommandResult::Acknowledge();
      case code::kJtagRecords:
        return Records(data, clock);
      default:
        return CommandResult::Refuse();
    }
  }

 private:
  // Records of 4 bytes: TCLK level, kind, value (little-endian). All are checked before any
  // runs, so a refused list has done nothing.
  CommandResult Records(std::span<const std::uint8_t> data, SimClock& clock) {
    if (data.size() % kRecordSize != 0 || data.size() / kRecordSize > kMaxRecordsPerFrame) {
      return CommandResult::Refuse();
    }
    std::vector<JtagRecord> records;
    for (std::size_t at = 0; at < data.size(); at += kRecordSize) {
      const JtagRecord r{data[at], data[at + 1], WordAt(data, at + 2)};
      if (!IsValidRecord(r)) return CommandResult::Refuse();
      records.push_back(r);
    }
    std::vector<std::uint8_t> reply;
    for (const auto& r : records) PutWord(reply, Target().Jtag(r, clock));
    return CommandResult::Reply(std::move(reply));
  }
};

// ---- target memory ----

class MemoryModule final : public TargetModule {
 public:
  using TargetModule::TargetModule;
  std::string_view Name() const override { return "target memory"; }
  std::vector<std::uint8_t> Codes() const override {
    return {code::kReadWords, code::kWriteWords, code::kReadBytes, code::kWriteBytes,
            code::kCompare,   code::kReadWords2, code::kReadMacro};
  }

 protected:
  CommandResult Run(CommandContext& context, std::span<const std::uint8_t> data) override {
    auto result = context.Code() == kContinuationCode ? Continue(data, context.Clock())
                                                      : Start(context, data);
    // A refused frame did nothing, and no continuation can follow it.
    if (result.GetKind() == CommandResult::Kind::kRefuse) transfer_ = {};
    return result;
  }

 private:
  enum class Kind : std::uint8_t { kNone, kRead, kMacroRead, kWrite };
  struct Transfer {
    Kind kind = Kind::kNone;
    Width width = Width::kWord;
    std::uint32_t address = 0;  // running address
    std::size_t remaining = 0;  // bytes still to read, or to write in a byte transfer
  };

  CommandResult Start(CommandContext& context, std::span<const std::uint8_t> data) {
    auto& clock = context.Clock();
    const auto c = context.Code();
    transfer_ = {};
    switch (c) {
      case code::kReadWords:
      case code::kReadWords2:
      case code::kReadBytes:
      case code::kReadMacro: {
        // Data: address, count (words, or bytes for 0x13; for 0x39 the count is its low byte).
        if (data.size() < kAddressCountSize) return CommandResult::Refuse();
        const auto width = c == code::kReadBytes ? Width::kByte : Width::kWord;
        std::size_t count = WordAt(data, 2);
        if (c == code::kReadMacro) {
          count = data[2];
          if (!Target().ReadMacroValid()) return CommandResult::Refuse();
        }
        const std::size_t bytes = width == Width::kWord ? 2 * count : count;
        if (WordAt(data, 0) + bytes > kAddressSpace) return CommandResult::Refuse();
        transfer_ = {c == code::kReadMacro ? Kind::kMacroRead : Kind::kRead, width, WordAt(data, 0),
                     bytes};
        return NextRead(clock);
      }
      case code::kWriteWords:
      case code::kWriteBytes: {
        // Data: address, count, then the first bytes. For words the count is only checked for
        // being plausible: some hosts give bytes there, some words, and the frames say how much
        // comes. For bytes it is the byte count, which tells data from the pad byte.
        if (data.size() < kAddressCountSize) return CommandResult::Refuse();
        const std::size_t count = WordAt(data, 2);
        const auto payload = data.subspan(kAddressCountSize);
        if (count == 0 || payload.size() > 2 * count) return CommandResult::Refuse();
        const auto width = c == code::kWriteWords ? Width::kWord : Width::kByte;
        transfer_ = {Kind::kWrite, width, WordAt(data, 0), count};
        return WriteData(payload, clock);
      }
      case code::kCompare: {
        // Data: start, word count, pattern. Reply: differs (1/0), address of the first such word.
        if (data.size() < 6) return CommandResult::Refuse();
        const std::size_t count = WordAt(data, 2);
        if (WordAt(data, 0) + 2 * count > kAddressSpace) return CommandResult::Refuse();
        const auto first = Target().Compare(WordAt(data, 0), count, WordAt(data, 4), clock);
        std::vector<std::uint8_t> reply;
        PutWord(reply, first ? 1 : 0);
        PutWord(reply, first.value_or(0));
        return CommandResult::Reply(std::move(reply));
      }
      default:
        return CommandResult::Refuse();
    }
  }

  CommandResult Continue(std::span<const std::uint8_t> data, SimClock& clock) {
    switch (transfer_.kind) {
      case Kind::kRead:
      case Kind::kMacroRead:
        // The request repeats address and count; the adapter goes on where it stopped.
        return NextRead(clock);
      case Kind::kWrite:
        return WriteData(data, clock);
      case Kind::kNone:
        break;
    }
    return CommandResult::Refuse();
  }

  CommandResult NextRead(SimClock& clock) {
    if (transfer_.kind == Kind::kNone) return CommandResult::Refuse();
    const auto n = std::min(transfer_.remaining, kMaxFrameData);
    const auto address = static_cast<std::uint16_t>(transfer_.address);
    std::vector<std::uint8_t> reply;
    if (transfer_.width == Width::kByte) {
      for (auto v : Target().Read(address, n, Width::kByte, clock)) {
        reply.push_back(static_cast<std::uint8_t>(v));
      }
    } else {
      const auto words = transfer_.kind == Kind::kMacroRead
                             ? Target().RunReadMacro(address, n / 2, clock)
                             : Target().Read(address, n / 2, Width::kWord, clock);
      for (auto w : words) PutWord(reply, w);
    }
    transfer_.address += static_cast<std::uint32_t>(n);
    transfer_.remaining -= n;
    if (transfer_.remaining == 0) transfer_ = {};
    return CommandResult::Reply(std::move(reply));
  }

  CommandResult WriteData(std::span<const std::uint8_t> bytes, SimClock& clock) {
    std::vector<std::uint16_t> values;
    if (transfer_.width == Width::kWord) {
      if (bytes.size() % 2 != 0) return CommandResult::Refuse();
      for (std::size_t i = 0; i < bytes.size(); i += 2) values.push_back(WordAt(bytes, i));
    } else {
      const auto data = ByteTransferData(bytes, transfer_.remaining);
      if (!data) return CommandResult::Refuse();
      values.assign(data->begin(), data->end());
      transfer_.remaining -= data->size();
    }
    const std::size_t size = transfer_.width == Width::kWord ? values.size() * 2 : values.size();
    if (transfer_.address + size > kAddressSpace) return CommandResult::Refuse();
    Target().Write(static_cast<std::uint16_t>(transfer_.address), values, transfer_.width, clock);
    transfer_.address += static_cast<std::uint32_t>(size);
    return CommandResult::Acknowledge();
  }

  Transfer transfer_;
};

// ---- programming: EPROM and OTP, the program macro, the fuse ----

class ProgrammingModule final : public TargetModule {
 public:
  using TargetModule::TargetModule;
  std::string_view Name() const override { return "programming"; }
  std::vector<std::uint8_t> Codes() const override {
    return {code::kProgramOtp, code::kBlowFuse, code::kProgramMacro};
  }

 protected:
  CommandResult Run(CommandContext& context, std::span<const std::uint8_t> data) override {
    auto& clock = context.Clock();
    if (context.Code() == code::kBlowFuse) {
      // Data: the three guard words.
      if (data.size() < kFuseGuardWords.size() * 2) return CommandResult::Refuse();
      std::array<std::uint16_t, 3> guards{};
      for (std::size_t i = 0; i < guards.size(); ++i) guards[i] = WordAt(data, 2 * i);
      Target().BlowFuse(guards, clock);
      return CommandResult::Acknowledge();
    }
    // Data: address, word count, the words; one frame holds the whole block.
    if (data.size() < kAddressCountSize) return CommandResult::Refuse();
    const std::uint16_t address = WordAt(data, 0);
    const std::size_t count = WordAt(data, 2);
    if ((data.size() - kAddressCountSize) / 2 < count || address + 2 * count > kAddressSpace) {
      return CommandResult::Refuse();
    }
    std::vector<std::uint16_t> words;
    for (std::size_t i = 0; i < count; ++i)
      words.push_back(WordAt(data, kAddressCountSize + 2 * i));
    if (context.Code() == code::kProgramMacro) {
      if (!Target().ProgramMacroValid()) return CommandResult::Refuse();
      Target().RunProgramMacro(address, words, clock);
    } else {
      Target().ProgramOtp(address, words, clock);
    }
    return CommandResult::Acknowledge();
  }
};

// ---- adapter memory ----

class AdapterMemoryModule final : public TargetModule {
 public:
  using TargetModule::TargetModule;
  std::string_view Name() const override { return "adapter memory"; }
  std::vector<std::uint8_t> Codes() const override {
    return {code::kReadAdapterMemory, code::kWriteAdapterMemory};
  }

 protected:
  CommandResult Run(CommandContext& context, std::span<const std::uint8_t> data) override {
    auto result = Step(context.Code(), data);
    if (result.GetKind() == CommandResult::Kind::kRefuse) reading_ = writing_ = false;
    return result;
  }

 private:
  CommandResult Step(std::uint8_t c, std::span<const std::uint8_t> data) {
    if (c == kContinuationCode) {
      if (reading_) return NextRead();
      if (writing_) return WriteData(data);
      return CommandResult::Refuse();
    }
    reading_ = writing_ = false;
    // Data: address, byte count (then, for 0x30, the first bytes).
    if (data.size() < kAddressCountSize) return CommandResult::Refuse();
    address_ = WordAt(data, 0);
    const std::size_t count = WordAt(data, 2);
    if (c == code::kReadAdapterMemory) {
      if (address_ + count > kAdapterMemorySize) return CommandResult::Refuse();
      remaining_ = count;
      reading_ = remaining_ > 0;
      return NextRead();
    }
    remaining_ = count;
    writing_ = true;
    return WriteData(data.subspan(kAddressCountSize));
  }

  CommandResult NextRead() {
    const auto n = std::min(remaining_, kMaxFrameData);
    const auto part = Target().AdapterMemory().subspan(address_, n);
    std::vector<std::uint8_t> reply(part.begin(), part.end());
    address_ += n;
    remaining_ -= n;
    reading_ = remaining_ > 0;
    return CommandResult::Reply(std::move(reply));
  }

  // The count is the byte count: what a frame carries beyond it is its pad byte.
  CommandResult WriteData(std::span<const std::uint8_t> bytes) {
    const auto data = ByteTransferData(bytes, remaining_);
    if (!data || address_ + data->size() > kAdapterMemorySize) return CommandResult::Refuse();
    for (auto b : *data) Target().WriteAdapterMemory(static_cast<std::uint16_t>(address_++), b);
    remaining_ -= data->size();
    return CommandResult::Acknowledge();
  }

  std::size_t address_ = 0;
  std::size_t remaining_ = 0;
  bool reading_ = false;
  bool writing_ = false;
};

// ---- programming-voltage switch ----

class VppModule final : public TargetModule {
 public:
  using TargetModule::TargetModule;
  std::string_view Name() const override { return "vpp switch"; }
  std::vector<std::uint8_t> Codes() const override { return {code::kVppSwitch}; }

 protected:
  CommandResult Run(CommandContext&, std::span<const std::uint8_t> data) override {
    // Data: the switch code as a word.
    if (data.size() < 2 || !Target().SetVppSwitch(WordAt(data, 0))) return CommandResult::Refuse();
    return CommandResult::Acknowledge();
  }
};

}  // namespace

std::vector<std::unique_ptr<AdapterModule>> MakeTargetModules(
    std::shared_ptr<TargetSystem> target) {
  std::vector<std::unique_ptr<AdapterModule>> modules;
  modules.push_back(std::make_unique<JtagModule>(target));
  modules.push_back(std::make_unique<MemoryModule>(target));
  modules.push_back(std::make_unique<ProgrammingModule>(target));
  modules.push_back(std::make_unique<AdapterMemoryModule>(target));
  modules.push_back(std::make_unique<VppModule>(target));
  return modules;
}

}  // namespace zora::sim
