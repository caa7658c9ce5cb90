// A DLL with a copy of the platform layer of its own, as VELDOR.DLL has beside the program's.
#include "veldor/platform/interrupt.h"

extern "C" __declspec(dllexport) void PeerRequestInterrupt() {
  veldor::platform::RequestInterrupt();
}

extern "C" __declspec(dllexport) int PeerTakeInterrupt() {
  return veldor::platform::TakeInterrupt() ? 1 : 0;
}
