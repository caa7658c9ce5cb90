// A host's-eye view of the adapter core in simulated time: bytes in, the bytes the host's port
// would deliver out.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "zora/sim/adapter.h"
#include "zora/sim/protocol.h"

namespace zora::sim::test {

using Bytes = std::vector<std::uint8_t>;

inline Bytes Frame(std::uint8_t seq, std::uint8_t code, const Bytes& data = {}) {
  return BuildCommandFrame(seq, code, data);
}

inline Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Data of command 0x25: channel word, code word.
inline Bytes VoltageData(std::uint16_t channel, std::uint16_t code) {
  return {static_cast<std::uint8_t>(channel), static_cast<std::uint8_t>(channel >> 8),
          static_cast<std::uint8_t>(code), static_cast<std::uint8_t>(code >> 8)};
}

inline const Bytes kPlaceholderName = {'Z', 'R', 'A', '-', '?', '?', '?', '6', '1', '0'};

class SimAdapterTest : public ::testing::Test {
 protected:
  void Reset(AdapterConfig config) { adapter_ = std::make_unique<Adapter>(std::move(config)); }

  Adapter& A() { return *adapter_; }

  // Sends host bytes and returns everything the adapter answers at once.
  Bytes Send(const Bytes& in) {
    adapter_->Receive(in);
    return adapter_->Deliver();
  }
  Bytes Cmd(std::uint8_t seq, std::uint8_t code, const Bytes& data = {}) {
    return Send(Frame(seq, code, data));
  }
  Bytes Sync() { return Send({kSyncRequest}); }
  // The line stays quiet for `us`; returns what the adapter sends meanwhile.
  Bytes Wait(std::uint64_t us) {
    adapter_->AdvanceTo(adapter_->Now() + us);
    return adapter_->Deliver();
  }
  const Statistics& Stats() { return adapter_->Stats(); }
  std::uint64_t Executed(std::uint8_t code) { return Stats().executed_by_code[code]; }

  std::unique_ptr<Adapter> adapter_ = std::make_unique<Adapter>();
};

}  // namespace zora::sim::test
