// The exports of platform_peer.dll: a DLL with a copy of the platform layer of its own, as
// VELDOR.DLL has beside the program's, for the tests of what the copies share.
#pragma once

#include <cstdint>

extern "C" {
void PeerRequestInterrupt();
int PeerTakeInterrupt();
std::uint64_t PeerSerialBytesTransferred();
// Sends `count` bytes on the port through the DLL's serial code and reads as many back (the
// port's far end returns them); the number read, or -1 when the port does not open.
int PeerEcho(const char* port, int count);
}
