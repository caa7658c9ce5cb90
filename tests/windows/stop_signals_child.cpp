// A program that catches the console's stop events as VELDOR.EXE's batch mode does, with a DLL
// beside it whose copy of the platform layer runs the operation (platform_peer.dll, as
// VELDOR.DLL). Started by win32_stop_signals_test.cpp:
//
//   stop_signals_child ctrl-c        raises Ctrl-C on its console; the DLL's copy must take the
//                                    interrupt, and the program ends with 130
//   stop_signals_child ctrl-c-twice  raises Ctrl-C twice; the second ends the process
//   stop_signals_child close         a thread plays the system: it calls the handler with the
//                                    console's close event and ends the process (with 99) as
//                                    soon as the handler returns; the program's clean-up must
//                                    finish first and end it with 143
//
// Any other outcome ends it with 1 and says why.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <thread>

#include "console_events_win32.h"
#include "platform_peer.h"
#include "veldor/platform/interrupt.h"
#include "veldor/platform/stop_signals.h"

namespace {

namespace platform = veldor::platform;

constexpr UINT kEndedByTheSystem = 99;

int Fail(const char* why) {
  std::printf("stop_signals_child: %s\n", why);
  return 1;
}

void AwaitCaught() {
  while (platform::CaughtStopSignal() == platform::StopSignal::kNone) ::Sleep(1);
}

// The library's link, inside the DLL: it takes the request at its next exchange.
void AwaitTakenByTheDll() {
  while (PeerTakeInterrupt() == 0) ::Sleep(1);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return Fail("usage: stop_signals_child ctrl-c|ctrl-c-twice|close");
  const char* mode = argv[1];
  if (!platform::CatchStopSignals()) return Fail("CatchStopSignals failed");

  if (std::strcmp(mode, "ctrl-c") == 0 || std::strcmp(mode, "ctrl-c-twice") == 0) {
    if (!::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) return Fail("no console to raise Ctrl-C on");
    AwaitCaught();
    if (platform::CaughtStopSignal() != platform::StopSignal::kInterrupt) {
      return Fail("Ctrl-C was not caught as an interrupt");
    }
    if (PeerTakeInterrupt() != 1) return Fail("the DLL's copy found no interrupt request");
    if (PeerTakeInterrupt() != 0 || platform::TakeInterrupt()) return Fail("taken twice");
    if (std::strcmp(mode, "ctrl-c-twice") == 0) {
      ::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
      // The second one ends the process while it waits here.
      ::Sleep(INFINITE);
    }
    return platform::ExitCodeOfStopSignal(platform::CaughtStopSignal());
  }

  if (std::strcmp(mode, "close") == 0) {
    std::thread system([] {
      platform::OnConsoleEvent(CTRL_CLOSE_EVENT);
      ::ExitProcess(kEndedByTheSystem);
    });
    system.detach();
    AwaitTakenByTheDll();
    // The clean-up exchanges: the target released, its supply switched off, the log written.
    ::Sleep(300);
    if (platform::CaughtStopSignal() != platform::StopSignal::kTerminate) {
      return Fail("the close was not caught as a termination");
    }
    std::printf("cleaned up\n");
    std::fflush(stdout);
    ::ExitProcess(static_cast<UINT>(platform::ExitCodeOfStopSignal(platform::CaughtStopSignal())));
  }
  return Fail("unknown mode");
}
