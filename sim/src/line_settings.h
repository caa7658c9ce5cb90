// Line settings of a pseudo-terminal, through termios2 so that any rate reads back exactly.
// Kept apart because the kernel's termios2 header cannot share a file with <termios.h>.
#pragma once

#include <cstdint>
#include <optional>

namespace zora::sim {

// The rate the terminal on `fd` is configured to; on a pty master, Linux reports the slave's
// settings, so this is the rate the host set on its port.
std::optional<std::uint32_t> ReadLineRate(int fd);

// Raw 8E1 at `baud`, no echo, no flow control: a quiet starting point before the host
// configures its side.
bool MakeRaw(int fd, std::uint32_t baud);

}  // namespace zora::sim
