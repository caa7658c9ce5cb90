// Out-of-line destructors: they anchor the vtables and type information of the interfaces in
// this library, so every user of the headers shares one copy.
#include "veldor/platform/clock.h"
#include "veldor/platform/serial.h"

namespace veldor::platform {

SerialDevice::~SerialDevice() = default;
SerialSystem::~SerialSystem() = default;
Clock::~Clock() = default;

}  // namespace veldor::platform
