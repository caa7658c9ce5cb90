// How much of its answer each command's reader uses. A read answered with a bare
// acknowledgement, or with fewer data bytes than it asked for, has read nothing: the link
// reports that as a failure (kShortReply) instead of handing on bytes the adapter never sent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace veldor::link {

// The reply data bytes that the library reads from the answer to a command frame with this code
// and data; 0 for the commands whose answer is an acknowledgement, and for a continuation frame,
// whose reader knows what it still wants (TargetCommands).
std::size_t RequiredReplyBytes(std::uint8_t code, std::span<const std::uint8_t> data);

}  // namespace veldor::link
