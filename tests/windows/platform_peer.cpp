/*
 * Gives C entry points to the copy of the platform layer linked into this DLL, so that a test can
 * make or take an interrupt request, read the byte count or run an echo through that copy.
 */
#include "platform_peer.h"

#include <cstdint>
#include <vector>

#include "veldor/platform/interrupt.h"
#include "veldor/platform/serial.h"

extern "C" __declspec(dllexport) void PeerRequestInterrupt() {
  veldor::platform::RequestInterrupt();
}

extern "C" __declspec(dllexport) int PeerTakeInterrupt() {
  return veldor::platform::TakeInterrupt() ? 1 : 0;
}

extern "C" __declspec(dllexport) std::uint64_t PeerSerialBytesTransferred() {
  return veldor::platform::SerialBytesTransferred();
}

extern "C" __declspec(dllexport) int PeerEcho(const char* port, int count) {
  auto device = veldor::platform::HostSerialSystem().Open(port);
  if (!device || !device->ZeroTimeouts()) return -1;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count), 0x5A);
  const std::size_t sent = device->Write(bytes.data(), bytes.size());
  // Waits for the bytes really written, which may be fewer than count.
  device->AwaitInput(sent, 10000);
  const std::size_t read = device->Read(bytes.data(), bytes.size());
  device->Close();
  return static_cast<int>(read);
}
