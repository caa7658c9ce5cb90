// The device number that the library derives from a device type's name.
#pragma once

#include <cstdint>
#include <string_view>

namespace veldor::data {

// The name's 10th, 9th and 8th characters (counting from 1), in that order, read as a
// three-digit hexadecimal number: "ZORA16F114" gives 0x411. 0 when the name is shorter than
// 10 characters or any of the three is not a hexadecimal digit.
//
// The number keys the scrambling of the identification words in DEVICE.CFG, and the target
// steps read properties of the chip from it: a low byte of 0x11 or 0x21 routes the programming
// voltage onto TDI (packages without a TEST pin), low four bits of 3 select the other EPROM/OTP
// write sequence. Device type names are chosen to give the right number.
std::uint16_t DeviceNumber(std::string_view name);

}  // namespace veldor::data
