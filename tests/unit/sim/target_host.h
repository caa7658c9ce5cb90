// A host for the simulated adapter with its chip, in simulated time and in-process: it frames
// commands, keeps the sequence numbers and unpacks the answers, so that tests speak in commands
// and JTAG records. Written from the protocol, not from the simulator's code.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zora/sim/adapter.h"
#include "zora/sim/chip_model.h"
#include "zora/sim/protocol.h"
#include "zora/sim/session_module.h"
#include "zora/sim/target_system.h"

namespace zora::sim::test {

using Bytes = std::vector<std::uint8_t>;
using Words = std::vector<std::uint16_t>;

inline void Put(Bytes& b, std::uint16_t w) {
  b.push_back(static_cast<std::uint8_t>(w & 0xFF));
  b.push_back(static_cast<std::uint8_t>(w >> 8));
}

inline Bytes WordBytes(std::initializer_list<std::uint16_t> words) {
  Bytes b;
  for (auto w : words) Put(b, w);
  return b;
}

inline Words ToWords(const Bytes& b) {
  Words w;
  for (std::size_t i = 0; i + 1 < b.size(); i += 2) {
    w.push_back(static_cast<std::uint16_t>(b[i] | b[i + 1] << 8));
  }
  return w;
}

// A JTAG record as the host queues it: TCLK level, kind, value.
struct Rec {
  std::uint8_t level;
  std::uint8_t kind;
  std::uint16_t value;
};

// Records as the adapter's commands carry them: level, kind, value low byte first.
inline Bytes Records(std::initializer_list<Rec> records) {
  Bytes b;
  for (const auto& r : records) {
    b.push_back(r.level);
    b.push_back(r.kind);
    Put(b, r.value);
  }
  return b;
}

struct Answer {
  enum class Kind { kAcknowledged, kReply, kRefused, kNothing } kind = Kind::kNothing;
  Bytes data;

  bool Acknowledged() const { return kind == Kind::kAcknowledged; }
  bool Replied() const { return kind == Kind::kReply; }
  bool Refused() const { return kind == Kind::kRefused; }
  std::uint16_t Word(std::size_t offset) const {
    return offset + 1 < data.size()
               ? static_cast<std::uint16_t>(data[offset] | data[offset + 1] << 8)
               : 0xDEAD;
  }
};

class TargetHost {
 public:
  // `chip`: a model name or kNoChipName. `baud`: the rate both ends run at (the frames' transfer
  // times count in simulated time).
  explicit TargetHost(std::string_view chip, std::uint32_t baud = kDefaultBaud)
      : adapter_(Config(baud)) {
    const ChipModel* model = chip == kNoChipName ? nullptr : FindChipModel(chip);
    if (chip != kNoChipName) {
      EXPECT_NE(model, nullptr) << chip;
    }
    target_ = std::make_shared<TargetSystem>(model);
    for (auto& m : MakeTargetModules(target_)) EXPECT_TRUE(adapter_.AddModule(std::move(m)));
    adapter_.Receive(kSyncRequest);
    EXPECT_EQ(adapter_.Deliver(), Bytes{0x41});
  }

  Adapter& A() { return adapter_; }
  TargetSystem& T() { return *target_; }
  Chip& C() {
    target_->Sync(adapter_.State(), adapter_.Now());
    return *target_->GetChip();
  }

  // Frames go out with an even number of data bytes, a pad byte added where needed, as the
  // programmer sends them.
  Answer Send(std::uint8_t code, Bytes data = {}) {
    if (data.size() % 2 != 0) data.push_back(0x00);
    adapter_.Receive(BuildCommandFrame(seq_, code, data));
    const auto out = adapter_.Deliver();
    Answer a;
    if (out.size() == 1 && out[0] == Control(kAcknowledge, SeqAdd(seq_, 1))) {
      a.kind = Answer::Kind::kAcknowledged;
      seq_ = SeqAdd(seq_, 1);
    } else if (out.size() == 1 && out[0] == Control(kErrorByte, SeqAdd(seq_, 1))) {
      a.kind = Answer::Kind::kRefused;
    } else if (out.size() >= kFrameHeaderSize + kChecksumSize && FrameIntact(out) &&
               out[0] == Control(kFrameStart, SeqAdd(seq_, 1))) {
      a.kind = Answer::Kind::kReply;
      a.data.assign(out.begin() + kFrameHeaderSize, out.end() - kChecksumSize);
      seq_ = SeqAdd(seq_, 2);
    } else {
      ADD_FAILURE() << "unexpected answer to command " << int(code) << " (" << out.size()
                    << " bytes)";
    }
    return a;
  }

  // The supply on channel 0 as the host's converter codes it.
  void SetVcc(std::uint32_t millivolts) { SetVoltage(VoltageChannel::kVcc, millivolts); }
  void SetVpp(std::uint32_t millivolts) { SetVoltage(VoltageChannel::kVpp, millivolts); }
  void SetVoltage(VoltageChannel channel, std::uint32_t millivolts) {
    EXPECT_TRUE(Send(session_code::kSetVoltage, WordBytes({static_cast<std::uint16_t>(channel),
                                                           VoltageCodeFor(channel, millivolts)}))
                    .Acknowledged());
  }

  // Powers the chip at 3 V and opens its JTAG port, as a connection begins.
  Answer PowerUp(std::uint32_t millivolts = 3000) {
    Send(0x06);
    SetVcc(millivolts);
    SetVpp(6000);
    return Send(0x07);
  }

  // One command 0x28; the result word of every record.
  Words Jtag(const std::vector<Rec>& records) {
    Bytes data;
    for (const auto& r : records) {
      data.push_back(r.level);
      data.push_back(r.kind);
      Put(data, r.value);
    }
    const auto a = Send(0x28, data);
    EXPECT_TRUE(a.Replied());
    EXPECT_EQ(a.data.size(), 2 * records.size());
    return ToWords(a.data);
  }

  // A multi-frame read: the same 4 bytes in every request, 0xFE after the first.
  std::optional<Bytes> Read(std::uint8_t code, std::uint16_t address, std::uint16_t count,
                            std::size_t bytes_wanted) {
    Bytes out;
    const auto request = WordBytes({address, count});
    bool first = true;
    while (out.size() < bytes_wanted) {
      const auto a = Send(first ? code : kContinuationCode, request);
      first = false;
      if (!a.Replied() || a.data.empty()) return std::nullopt;
      const auto n = std::min(a.data.size(), bytes_wanted - out.size());
      out.insert(out.end(), a.data.begin(), a.data.begin() + static_cast<std::ptrdiff_t>(n));
    }
    return out;
  }
  std::optional<Words> ReadWords(std::uint16_t address, std::uint16_t count,
                                 std::uint8_t code = 0x11) {
    auto b = Read(code, address, count, 2u * count);
    if (!b) return std::nullopt;
    return ToWords(*b);
  }
  std::optional<std::uint16_t> ReadWord(std::uint16_t address) {
    auto w = ReadWords(address, 1);
    if (!w) return std::nullopt;
    return w->front();
  }

  // A multi-frame write: address, byte count and the first 54 bytes, then 0xFE frames.
  bool Write(std::uint8_t code, std::uint16_t address, const Bytes& bytes,
             std::optional<std::uint16_t> count_field = std::nullopt) {
    Bytes first =
        WordBytes({address, count_field.value_or(static_cast<std::uint16_t>(bytes.size()))});
    const auto n = std::min<std::size_t>(bytes.size(), kMaxFrameData - 4);
    first.insert(first.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
    if (!Send(code, first).Acknowledged()) return false;
    for (std::size_t at = n; at < bytes.size(); at += kMaxFrameData) {
      const auto m = std::min(kMaxFrameData, bytes.size() - at);
      const Bytes next(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                       bytes.begin() + static_cast<std::ptrdiff_t>(at + m));
      if (!Send(kContinuationCode, next).Acknowledged()) return false;
    }
    return true;
  }
  bool WriteWords(std::uint16_t address, const Words& words) {
    Bytes b;
    for (auto w : words) Put(b, w);
    return Write(0x12, address, b);
  }
  bool WriteWord(std::uint16_t address, std::uint16_t value) {
    return WriteWords(address, {value});
  }

  std::uint8_t AdapterByte(std::uint16_t address) {
    auto b = Read(0x2F, address, 1, 1);
    return b ? b->front() : 0;
  }
  bool WriteAdapterByte(std::uint16_t address, std::uint8_t value) {
    return Write(0x30, address, Bytes{value});
  }

 private:
  static AdapterConfig Config(std::uint32_t baud) {
    AdapterConfig config;
    config.rate = baud;
    config.host_rate = baud;
    return config;
  }

  Adapter adapter_;
  std::shared_ptr<TargetSystem> target_;
  std::uint8_t seq_ = 1;
};

}  // namespace zora::sim::test
