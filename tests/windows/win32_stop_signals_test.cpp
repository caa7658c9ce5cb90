// The console's stop events reach the running operation as an interrupt request, taken by the
// DLL's copy of the platform layer, and a closing console waits for the program's clean-up
// (stop_signals_child.cpp, each case in a process of its own on this program's console).
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// This program receives the Ctrl-C that a child raises on the console they share, and stays.
BOOL WINAPI StayOnCtrlC(DWORD event) { return event == CTRL_C_EVENT ? TRUE : FALSE; }

DWORD RunChild(const std::string& mode) {
  char self[MAX_PATH];
  const DWORD n = ::GetModuleFileNameA(nullptr, self, MAX_PATH);
  std::string folder(self, n);
  folder.erase(folder.find_last_of("\\/") + 1);
  std::string command = "\"" + folder + "stop_signals_child.exe\" " + mode;
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!::CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
    ADD_FAILURE() << "cannot start " << command << ": " << ::GetLastError();
    return 0;
  }
  ::WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  ::GetExitCodeProcess(process.hProcess, &code);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  return code;
}

class ConsoleStop : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(::SetConsoleCtrlHandler(StayOnCtrlC, TRUE)); }
  void TearDown() override { ::SetConsoleCtrlHandler(StayOnCtrlC, FALSE); }
};

TEST_F(ConsoleStop, CtrlCAsksTheDllToStopAndTheProgramEndsItself) {
  EXPECT_EQ(RunChild("ctrl-c"), 130u);
}

TEST_F(ConsoleStop, ASecondCtrlCEndsTheProgramAtOnce) {
  // The child waits for ever after the second one; the system's default handler ends it, with
  // the code of an ended console program (0 under Wine 8), none of the child's own.
  const DWORD code = RunChild("ctrl-c-twice");
  EXPECT_TRUE(code == static_cast<DWORD>(STATUS_CONTROL_C_EXIT) || code == 0) << code;
}

TEST_F(ConsoleStop, AClosingConsoleWaitsForTheProgramsCleanUp) {
  EXPECT_EQ(RunChild("close"), 143u);
}

}  // namespace
