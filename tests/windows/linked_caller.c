/* A program that links VELDOR.DLL through its import library and the public header, as
 * VELDOR.EXE does: on 32-bit Windows the import library must name the __stdcall symbols the
 * header makes the compiler ask for, and SetNotificationWnd takes the caller's HWND as it is. */
#include <windows.h>

#include <stdio.h>

#include "veldor.h"

int main(void) {
  HWND window = CreateWindowExA(0, "STATIC", "", 0, 0, 0, 0, 0, HWND_MESSAGE, NULL, NULL, NULL);
  int failures = 0;
  if (window == NULL) return 2;
  if (SetNotificationWnd(window, RegisterWindowMessageA("VELDORNOTIFY")) != VELDOR_OK) ++failures;
  /* No port is touched for a rate the adapter does not know. */
  if (InitCom("COM1", 4800) != VELDOR_E_WRONG_BAUDRATE) ++failures;
  /* Nothing is connected yet. */
  if (ReleaseCom() != VELDOR_E_PORT) ++failures;
  if (GetDeviceCfgInfo(VELDOR_CFG_LOAD, 0, NULL) <= 0) ++failures;
  DestroyWindow(window);
  printf("%s\n", failures == 0 ? "linked and called" : "FAILED");
  return failures == 0 ? 0 : 1;
}
