/* A program outside the project's tree that uses the installed library. */
#include <stdio.h>

#include "veldor.h"

int main(void) {
  /* No adapter on a port that does not exist: the library answers without touching anything. */
  const int32_t rate = InitCom("/dev/veldor-consumer-none", 4800);
  const int32_t port = InitCom("/dev/veldor-consumer-none", 9600);
  const int32_t devices = GetDeviceCfgInfo(VELDOR_CFG_LOAD, 0, NULL);
  printf("InitCom %d %d, %d device types\n", (int)rate, (int)port, (int)devices);
  return rate == VELDOR_E_WRONG_BAUDRATE && port == VELDOR_E_PORT && devices > 0 ? 0 : 1;
}
