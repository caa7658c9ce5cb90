/* A production-line tool as Windows users write one: it loads VELDOR.DLL at run time, finds the
 * exports by their plain names, receives the progress notifications in a window of its own,
 * and programs, verifies and reads back a chip.
 *
 *   dll_caller.exe DLL PORT DEVICE WORKDIR
 *
 * DLL is the library's path, PORT the COM port with the adapter on it, DEVICE the chip's type,
 * WORKDIR a folder for the image and the read-out files. Prints each step with its result and
 * exits with 0 when every step gave what a working library gives. */
#include <windows.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef int32_t(__stdcall* InitComFn)(const char*, int32_t);
typedef int32_t(__stdcall* NoArgFn)(void);
typedef int32_t(__stdcall* TextFn)(const char*);
typedef int32_t(__stdcall* IntFn)(int32_t);
typedef int32_t(__stdcall* SetNotificationWndFn)(HWND, uint32_t);
typedef int32_t(__stdcall* GetDeviceCfgInfoFn)(int32_t, int32_t, void*);
typedef int32_t(__stdcall* FileOpFn)(const char*, int32_t, int32_t, const char*);
typedef int32_t(__stdcall* VerifyFileFn)(const char*, int32_t);
typedef int32_t(__stdcall* ReadOutDataFn)(int32_t, int32_t, uint8_t*);
typedef int32_t(__stdcall* ReadOutFileFn)(int32_t, int32_t, const char*, int32_t);

static const char* const kExports[] = {
    "InitCom",     "ReleaseCom",      "SetNotificationWnd", "SetDeviceType", "GetDeviceCfgInfo",
    "InitTarget",  "ReleaseTarget",   "SetVcc",             "ReadOutFile",   "ReadOutData",
    "VerifyData",  "VerifyFile",      "VerifyFileRange",    "EraseCheck",    "EraseCheckFile",
    "PatternCheck", "Erase",          "EraseFile",          "ProgramFile",   "ProgramData",
    "SendSSP_Command", "BlowFuse",    "Reset",              "AccessSFR"};

enum { kImageStart = 0xF000, kImageLength = 48, kProgramVerify = 0x10, kIntelHex = 2 };
enum { kMaxNotifications = 4096 };

static struct {
  UINT message;
  int count;
  int codes_seen[26];
  int progress_above_zero; /* a programming, verifying or reading code with 0 < percent */
  int out_of_range;        /* a code or percentage no notification may carry */
} notes;

static LRESULT CALLBACK NotifyProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == notes.message && notes.message != 0) {
    const int code = (int)(wparam & 0xFFFF);
    const int percent = (int)lparam;
    ++notes.count;
    if (code < 0 || code > 25 || percent < -1 || percent > 100) {
      ++notes.out_of_range;
    } else {
      notes.codes_seen[code] = 1;
      if ((code == 17 || code == 19 || code == 21 || code == 25) && percent > 0) {
        notes.progress_above_zero = 1;
      }
    }
    return 0;
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

static int failures;

static void Step(const char* name, int32_t result, int32_t expected) {
  printf("%-22s %6ld %s\n", name, (long)result, result == expected ? "ok" : "UNEXPECTED");
  if (result != expected) ++failures;
}

static void Check(const char* what, int ok) {
  printf("%-29s %s\n", what, ok ? "ok" : "FAILED");
  if (!ok) ++failures;
}

/* The image: kImageLength bytes at kImageStart and the reset vector, in QX-Text. */
static int WriteImage(const char* path, uint8_t* data) {
  FILE* f = fopen(path, "wb");
  int i;
  if (f == NULL) return 0;
  fprintf(f, "@%04X\r\n", kImageStart);
  for (i = 0; i < kImageLength; ++i) {
    data[i] = (uint8_t)(0xA5 ^ (i * 7));
    fprintf(f, "%02X%s", data[i], (i % 16 == 15) ? "\r\n" : " ");
  }
  fprintf(f, "@FFFE\r\n00 F0\r\nq\r\n");
  return fclose(f) == 0;
}

/* Whether the file holds the text (within its first 64 KiB). */
static int FileHolds(const char* path, const char* text) {
  static char content[64 * 1024];
  FILE* f = fopen(path, "rb");
  size_t n;
  if (f == NULL) return 0;
  n = fread(content, 1, sizeof content - 1, f);
  fclose(f);
  content[n] = '\0';
  return strstr(content, text) != NULL;
}

int main(int argc, char** argv) {
  HMODULE dll;
  FARPROC found[sizeof kExports / sizeof kExports[0]];
  size_t i;
  char image[MAX_PATH];
  char readout[MAX_PATH];
  uint8_t data[kImageLength];
  uint8_t back[kImageLength];
  WNDCLASSA window_class;
  HWND window;

  if (argc != 5) {
    fprintf(stderr, "usage: dll_caller DLL PORT DEVICE WORKDIR\n");
    return 2;
  }
  const char* port = argv[2];
  const char* device = argv[3];
  /* The read-out file's name has a letter beyond ASCII, written in the system's 8-bit code
   * page as Windows callers pass names: E9 is e with an acute accent in code page 1252. */
  snprintf(image, sizeof image, "%s\\image.txt", argv[4]);
  snprintf(readout, sizeof readout, "%s\\readout-\xE9.hex", argv[4]);

  dll = LoadLibraryA(argv[1]);
  if (dll == NULL) {
    printf("LoadLibrary(%s) failed: %lu\n", argv[1], (unsigned long)GetLastError());
    return 1;
  }
  for (i = 0; i < sizeof kExports / sizeof kExports[0]; ++i) {
    found[i] = GetProcAddress(dll, kExports[i]);
    if (found[i] == NULL) {
      printf("export %s missing\n", kExports[i]);
      ++failures;
    }
  }
  /* Only the plain names: no decorated twin of a 32-bit __stdcall export. */
  Check("no decorated export names",
        GetProcAddress(dll, "InitCom@8") == NULL && GetProcAddress(dll, "_InitCom@8") == NULL);
  if (failures != 0) return 1;

#define EXPORT(type, name) ((type)(void*)GetProcAddress(dll, name))
  InitComFn InitCom = EXPORT(InitComFn, "InitCom");
  NoArgFn ReleaseCom = EXPORT(NoArgFn, "ReleaseCom");
  SetNotificationWndFn SetNotificationWnd = EXPORT(SetNotificationWndFn, "SetNotificationWnd");
  TextFn SetDeviceType = EXPORT(TextFn, "SetDeviceType");
  GetDeviceCfgInfoFn GetDeviceCfgInfo = EXPORT(GetDeviceCfgInfoFn, "GetDeviceCfgInfo");
  TextFn InitTarget = EXPORT(TextFn, "InitTarget");
  NoArgFn ReleaseTarget = EXPORT(NoArgFn, "ReleaseTarget");
  IntFn SetVcc = EXPORT(IntFn, "SetVcc");
  FileOpFn ProgramFile = EXPORT(FileOpFn, "ProgramFile");
  VerifyFileFn VerifyFile = EXPORT(VerifyFileFn, "VerifyFile");
  ReadOutDataFn ReadOutData = EXPORT(ReadOutDataFn, "ReadOutData");
  ReadOutFileFn ReadOutFile = EXPORT(ReadOutFileFn, "ReadOutFile");
#undef EXPORT

  memset(&window_class, 0, sizeof window_class);
  window_class.lpfnWndProc = NotifyProc;
  window_class.hInstance = GetModuleHandleA(NULL);
  window_class.lpszClassName = "DllCallerNotifications";
  RegisterClassA(&window_class);
  window = CreateWindowExA(0, "DllCallerNotifications", "", 0, 0, 0, 0, 0, HWND_MESSAGE, NULL,
                           window_class.hInstance, NULL);
  notes.message = RegisterWindowMessageA("VELDORNOTIFY");
  Check("notification window", window != NULL && notes.message >= 0xC000);
  if (!WriteImage(image, data)) {
    printf("cannot write %s\n", image);
    return 1;
  }

  Step("SetNotificationWnd", SetNotificationWnd(window, notes.message), 0);
  Step("InitCom 4800", InitCom(port, 4800), -16);
  Step("InitCom 115200", InitCom(port, 115200), 0);
  /* With VELDOR_TRACE set, the trace is in the file line by line, while the port is open. */
  if (getenv("VELDOR_TRACE") != NULL) {
    Check("line trace written as it goes", FileHolds(getenv("VELDOR_TRACE"), " rate 115200 baud"));
  }
  Check("DEVICE.CFG beside the DLL", GetDeviceCfgInfo(1, 0, NULL) > 0);
  Step("SetDeviceType", SetDeviceType(device), 0);
  Step("SetVcc", SetVcc(3000), 0);
  Step("InitTarget", InitTarget(device), 0);
  Step("ProgramFile", ProgramFile(image, 0, kProgramVerify, NULL), -1);
  Step("VerifyFile", VerifyFile(image, 0), -1);
  memset(back, 0, sizeof back);
  Step("ReadOutData", ReadOutData(kImageStart, kImageLength, back), 0);
  Check("read back as programmed", memcmp(back, data, sizeof data) == 0);
  Step("ReadOutFile", ReadOutFile(kImageStart, kImageLength, readout, kIntelHex), 0);
  Step("VerifyFile read-out file", VerifyFile(readout, 0), -1);
  Step("ReleaseTarget", ReleaseTarget(), 0);
  Step("SetVcc off", SetVcc(0), 0);
  Step("ReleaseCom", ReleaseCom(), 0);

  printf("%d notifications\n", notes.count);
  Check("notifications in range", notes.count > 0 && notes.out_of_range == 0);
  Check("connection steps notified", notes.codes_seen[1] && notes.codes_seen[2] &&
                                         notes.codes_seen[3] && notes.codes_seen[4] &&
                                         notes.codes_seen[7] && notes.codes_seen[8]);
  Check("programming progress notified",
        (notes.codes_seen[19] || notes.codes_seen[25]) && notes.codes_seen[21] &&
            notes.progress_above_zero);

  DestroyWindow(window);
  FreeLibrary(dll);
  printf("%s\n", failures == 0 ? "programmed, verified and read back" : "FAILED");
  return failures == 0 ? 0 : 1;
}
