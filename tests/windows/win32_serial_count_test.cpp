// The count of the bytes that the serial devices moved is one of the process: the program's copy
// of the platform layer sees what the DLL's copy moves (VELDOR.EXE shows the rate of VELDOR.DLL's
// transfer), and the other way round. The port's far end returns every byte (with_port.py).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform_peer.h"
#include "veldor/platform/serial.h"

namespace {

using veldor::platform::SerialBytesTransferred;

std::string TestPort() {
  const char* port = std::getenv("VELDOR_TEST_PORT");
  return port != nullptr ? port : "";
}

// The same as the DLL's PeerEcho, through this program's copy.
int Echo(const std::string& port, int count) {
  auto device = veldor::platform::HostSerialSystem().Open(port);
  if (!device || !device->ZeroTimeouts()) return -1;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count), 0xA5);
  const std::size_t sent = device->Write(bytes.data(), bytes.size());
  device->AwaitInput(sent, 10000);
  const std::size_t read = device->Read(bytes.data(), bytes.size());
  device->Close();
  return static_cast<int>(read);
}

TEST(SerialByteCount, EitherCopySeesTheBytesTheOtherMoved) {
  const std::string port = TestPort();
  ASSERT_FALSE(port.empty()) << "VELDOR_TEST_PORT is not set";
  const std::uint64_t start = SerialBytesTransferred();
  EXPECT_EQ(PeerSerialBytesTransferred(), start);

  // 5 bytes out and 5 back through the DLL's serial code.
  ASSERT_EQ(PeerEcho(port.c_str(), 5), 5);
  EXPECT_EQ(SerialBytesTransferred(), start + 10);
  EXPECT_EQ(PeerSerialBytesTransferred(), start + 10);

  // 300 each way through the program's own.
  ASSERT_EQ(Echo(port, 300), 300);
  EXPECT_EQ(PeerSerialBytesTransferred(), start + 610);
  EXPECT_EQ(SerialBytesTransferred(), start + 610);
}

}  // namespace
