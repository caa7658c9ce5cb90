// A scripted adapter for the target steps on a virtual line: it records every command frame
// (code and data, continuation frames included) and answers from a small state of its own, so
// that a test can check the bytes a step sends and feed the answers that steer it.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <ostream>
#include <vector>

#include "veldor/link/frame_protocol.h"
#include "veldor/link/serial_link.h"
#include "veldor/link/target_commands.h"
#include "veldor/target/connection_state.h"
#include "veldor/target/memory_steps.h"
#include "veldor/target/target_control.h"
#include "virtual_line.h"

namespace veldor::target::test {

using Bytes = std::vector<std::uint8_t>;

// One command frame as the host sent it.
struct Frame {
  std::uint8_t code = 0;
  Bytes data;
  friend bool operator==(const Frame&, const Frame&) = default;
  friend std::ostream& operator<<(std::ostream& os, const Frame& f) {
    static const char* kHex = "0123456789ABCDEF";
    os << "\n  " << kHex[f.code >> 4] << kHex[f.code & 15] << ":";
    for (const auto b : f.data) os << ' ' << kHex[b >> 4] << kHex[b & 15];
    return os;
  }
};

// A record written as the lists of the steps are written: TCLK level, kind, value.
struct Rec {
  std::uint8_t level;
  std::uint8_t kind;
  std::uint16_t value;
};

inline void PutWord(Bytes& b, std::uint16_t w) {
  b.push_back(static_cast<std::uint8_t>(w & 0xFF));
  b.push_back(static_cast<std::uint8_t>(w >> 8));
}

// The frame of one command 0x28.
inline Frame Jtag(std::initializer_list<Rec> records) {
  Frame f{0x28, {}};
  for (const Rec& r : records) {
    f.data.push_back(r.level);
    f.data.push_back(r.kind);
    PutWord(f.data, r.value);
  }
  return f;
}

// A frame whose data are 16-bit words.
inline Frame Words(std::uint8_t code, std::initializer_list<std::uint16_t> words) {
  Frame f{code, {}};
  for (const auto w : words) PutWord(f.data, w);
  return f;
}

class StepAdapter {
 public:
  explicit StepAdapter(testing::VirtualLine& line) {
    memory.fill(0);
    line.SetPeer([this](testing::VirtualLine& l, const testing::HostUnit& u) { Receive(l, u); });
  }

  std::vector<Frame> frames;
  // Target words for 0x11, 0x21 and the read macro, adapter memory for 0x2F and 0x30.
  std::array<std::uint16_t, 0x8000> memory{};
  std::array<std::uint8_t, 1024> adapter_memory{};
  // Results of the JTAG lists, one vector per list in order; a list without one answers 0s.
  std::deque<std::vector<std::uint16_t>> jtag_results;
  std::uint16_t reset_answer = 0xFFFE;  // word 0 of 0x18
  std::array<std::uint16_t, 3> lines_on = {1, 1, 0x91};  // 0x07: answers, version, id
  // Commands refused with the error byte.
  std::vector<std::uint8_t> refuse;

  std::uint16_t& Word(std::uint16_t address) { return memory[address / 2u]; }
  void Clear() { frames.clear(); }

 private:
  static std::uint16_t WordAt(const Bytes& data, std::size_t offset) {
    return static_cast<std::uint16_t>(data[offset] | (data[offset + 1] << 8));
  }

  void Receive(testing::VirtualLine& line, const testing::HostUnit& u) {
    if (!u.is_frame()) {
      if ((u.control() & 0xF0) == 0xC0) {
        line.Answer({static_cast<std::uint8_t>(0x40 | ((u.control() + 1) & 0x0F))});
      }
      return;
    }
    const auto n = static_cast<std::uint8_t>(((u.bytes[0] & 0x0F) + 1) & 0x0F);
    const Frame f{u.bytes[1], Bytes(u.bytes.begin() + 4, u.bytes.end() - 2)};
    frames.push_back(f);
    for (const auto code : refuse) {
      if (code == f.code) {
        line.Answer({static_cast<std::uint8_t>(0x70 | n)});
        return;
      }
    }
    Bytes reply;
    bool replies = true;
    switch (f.code) {
      case 0x07:
        for (const auto w : lines_on) PutWord(reply, w);
        break;
      case 0x18:
        PutWord(reply, reset_answer);
        break;
      case 0x11:
      case 0x21: {
        const auto address = WordAt(f.data, 0);
        const auto count = WordAt(f.data, 2);
        for (std::uint16_t i = 0; i < count; ++i) {
          PutWord(reply, Word(static_cast<std::uint16_t>(address + 2 * i)));
        }
        break;
      }
      case 0x39: {
        const auto address = WordAt(f.data, 0);
        for (std::uint16_t i = 0; i < f.data[2]; ++i) {
          PutWord(reply, Word(static_cast<std::uint16_t>(address + 2 * i)));
        }
        break;
      }
      case 0x2F:
        for (std::uint16_t i = 0; i < WordAt(f.data, 2); ++i) {
          reply.push_back(adapter_memory[WordAt(f.data, 0) + i]);
        }
        break;
      case 0x30:
        for (std::size_t i = 4; i < f.data.size() && i - 4 < WordAt(f.data, 2); ++i) {
          adapter_memory[WordAt(f.data, 0) + i - 4] = f.data[i];
        }
        replies = false;
        break;
      case 0x28: {
        std::vector<std::uint16_t> results(f.data.size() / 4, 0);
        if (!jtag_results.empty()) {
          const auto& scripted = jtag_results.front();
          for (std::size_t i = 0; i < results.size() && i < scripted.size(); ++i) {
            results[i] = scripted[i];
          }
          jtag_results.pop_front();
        }
        for (const auto w : results) PutWord(reply, w);
        break;
      }
      default:
        replies = false;
    }
    if (replies) {
      line.Answer(testing::VirtualLine::ReplyFrame(n, reply));
    } else {
      line.Answer({static_cast<std::uint8_t>(0x90 | n)});
    }
  }
};

// The link and target layers over a scripted adapter of the given kind (constructed on the
// virtual line) in virtual time, with the port open and the adapter in step; the connection
// state is still that of a fresh library.
template <typename Adapter>
class AdapterRig {
 public:
  AdapterRig()
      : line(clock),
        adapter(line),
        serial(line.system(), clock),
        protocol(serial),
        commands(protocol),
        control(state, commands),
        steps(state, control) {
    serial.SetMessagePump(nullptr);
    EXPECT_EQ(protocol.OpenPort("COM9", 300, 10), link::LinkStatus::kOk);
    EXPECT_EQ(protocol.Synchronize(0), link::LinkStatus::kOk);
  }

  testing::VirtualClock clock;
  testing::VirtualLine line;
  Adapter adapter;
  link::SerialLink serial;
  link::FrameProtocol protocol;
  link::TargetCommands commands;
  ConnectionState state;
  TargetControl control;
  MemorySteps steps;
};

// The target layer over the step adapter, connected and identified as the operations leave it.
class StepRig : public AdapterRig<StepAdapter> {
 public:
  StepRig() {
    state.adapter_attached = true;
    state.device_selected = true;
    state.vcc_selected = true;
    state.target_connected = true;
    state.target_identified = true;
    state.selected_vcc = 3000;
    state.limits.vcc_min = 1800;
    state.limits.vcc_max = 3600;
    state.limits.vcc_min_program = 2700;
    state.limits.vprog = 12500;
    state.limits.vfuse = 6500;
    state.limits.pmode = 1;
    control.info().jtag_version = 1;
    adapter.Word(0x0120) = 0x6980;
  }

  // A version-2 chip: the lists go out translated.
  void Version2() {
    control.info().jtag_version = 2;
    protocol.set_jtag_version2(true);
  }
};

}  // namespace veldor::target::test
