// Whatever the adapter sends, the frame protocol must neither crash nor read or write past its
// buffers: the input is a stream of answers that a scripted adapter hands out, one chunk per
// unit the host sends, over a virtual line.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "veldor/link/frame_protocol.h"
#include "virtual_line.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using veldor::testing::HostUnit;
  using veldor::testing::VirtualLine;
  veldor::testing::VirtualClock clock;
  VirtualLine line(clock);
  std::size_t at = 0;
  // Each chunk: a length byte, then that many answer bytes.
  line.SetPeer([&](VirtualLine& l, const HostUnit&) {
    if (at >= size) return;
    const std::size_t n = data[at++] % 80;
    std::vector<std::uint8_t> answer(data + at, data + std::min(size, at + n));
    at += answer.size();
    l.Answer(answer);
  });
  veldor::link::SerialLink serial(line.system(), clock);
  serial.SetMessagePump(nullptr);
  veldor::link::FrameProtocol protocol(serial);
  if (protocol.OpenPort("COM9", 300, 3) != veldor::link::LinkStatus::kOk) return 0;
  protocol.Synchronize(1);
  const std::uint8_t payload[6] = {1, 2, 3, 4, 5, 6};
  for (int i = 0; i < 4 && at < size; ++i) {
    protocol.TransferFrame(0x11, payload, sizeof payload);
    (void)protocol.ReplyData();
    (void)protocol.NextReplyWord();
    (void)protocol.ReplyWordAt(56);
  }
  std::array<char, veldor::link::kAdapterNameLength + 1> name{};
  protocol.ReadAdapterName(name);
  return 0;
}
