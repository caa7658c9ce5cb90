// Status of a link operation: 0 or the failure number of the serial port or the frame protocol.
// The layers above turn every failure into the result "Communication failed!", except where the
// baud negotiation and the port itself have results of their own.
#pragma once

namespace veldor::link {

enum class LinkStatus : int {
  kOk = 0,
  kExchangeFailed = 1,     // five attempts gave no valid answer
  kPortOpenFailed = 2,     // the port could not be opened or prepared
  kSettingsRefused = 3,    // the port settings could not be applied
  kSyncFailed = 4,         // the adapter did not answer a sync request
  kBaudChangeRefused = 5,  // the adapter did not accept a baud-rate change
  kTimeout = 6,            // no byte arrived within the time-out
  kRepeatFailed = 7,       // the adapter kept asking for the frame and the retransmissions failed
  kAdapterBusy = 8,        // the adapter kept reporting that it was busy with the command
  kAdapterError = 9,       // the adapter refused the command with its error byte
  kCloseFailed = 10,       // the port could not be closed
  kInterrupted = 11,       // an interrupt request (Ctrl-C, a termination signal) ended the exchange
  kLineDead = 12,          // the port hung up: the cable, the converter or the adapter has gone
  kShortReply = 13,        // a read was answered with fewer data bytes than it asked for
};

constexpr int ToInt(LinkStatus s) { return static_cast<int>(s); }

}  // namespace veldor::link
