// A minimal adapter for the virtual line: answers sync requests, acknowledges commands, replies
// to the identification, follows baud changes. It answers only at its own rate; at any other
// rate the host hears noise (0xFF), as on a real line. Tests of the recovery paths script their
// own peers instead; this one is for the sequences above the exchange of one frame.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "virtual_line.h"

namespace veldor::testing {

class FakeAdapter {
 public:
  explicit FakeAdapter(VirtualLine& line, std::uint32_t rate = 9600) : rate_(rate) {
    line.SetPeer([this](VirtualLine& l, const HostUnit& u) { Receive(l, u); });
  }

  std::string name = "ZRA-NUV610";
  std::uint32_t rate() const { return rate_; }
  // Command codes in the order they were executed.
  const std::vector<std::uint8_t>& commands() const { return commands_; }
  int syncs() const { return syncs_; }
  bool silent = false;

 private:
  void Receive(VirtualLine& line, const HostUnit& unit);

  std::uint32_t rate_;
  std::uint32_t pending_rate_ = 0;
  std::vector<std::uint8_t> commands_;
  int syncs_ = 0;
};

}  // namespace veldor::testing
