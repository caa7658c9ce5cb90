/* veldor.h: the programming interface of libveldor, the library that drives the ZORA-VELDOR
 * adapter and the ZORA16 target behind it.
 *
 * Every function runs to completion on the calling thread and answers with one signed 32-bit
 * result code:
 *    0   success
 *   -1   success of a comparing operation that found no difference
 *   -2 .. -28  errors (VELDOR_E_* below, each with the text that callers show for it)
 *   > 0  data: 0x10000 + line (an image file could not be read at that line), 0x30000 + line
 *        (an invalid target address in the image file at that line), or up to 0xFFFF the target
 *        address of the first difference found by a verify or erase check.
 *
 * Any failure below -1 drops the target connection: call InitTarget again before the next
 * operation. While a function waits for the adapter it dispatches the calling thread's pending
 * window messages, and it reports progress by sending the message given to SetNotificationWnd
 * (see veldor/platform/messages.h): the first parameter is a step code 0 to 25, the second a
 * percentage 0 to 100, or -1 for none. Window procedures must not call back into the library
 * while one of its functions runs.
 *
 * Text arguments are zero-terminated 8-bit strings; buffers belong to the caller and are only
 * read or filled during the call. */
#ifndef VELDOR_H
#define VELDOR_H

#include <stdint.h>

#if defined(_WIN32)
/* The notification window is a window of the caller's, as HWND names it in <windows.h>. */
typedef struct HWND__* VeldorNotifyWindow;
#define VELDOR_CALL __stdcall
#if defined(VELDOR_LIBRARY_BUILD)
#define VELDOR_EXPORT __declspec(dllexport)
#else
#define VELDOR_EXPORT __declspec(dllimport)
#endif
#else
/* A window made with veldor/platform/messages.h. */
typedef struct VeldorWindow* VeldorNotifyWindow;
#define VELDOR_CALL
#define VELDOR_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Result codes. */
enum {
  VELDOR_OK = 0,
  VELDOR_NO_DIFFERENCE = -1,
  VELDOR_E_COMMUNICATION = -2,          /* "Communication failed!" */
  VELDOR_E_TARGET_NOT_CONNECTED = -3,   /* "Target not connected!" */
  VELDOR_E_ADAPTER_NOT_CONNECTED = -4,  /* "Adapter not connected!" */
  VELDOR_E_JTAG_VERSION = -5,           /* "Wrong JTAG version!" */
  VELDOR_E_PUC_FAILED = -6,             /* "PUC failed!" */
  VELDOR_E_SYNCHRONIZATION = -7,        /* "Synchronization with adapter failed!" */
  VELDOR_E_WRONG_ADAPTER = -8,          /* "The present adapter is not a ZORA-VELDOR!" */
  VELDOR_E_UNKNOWN_TARGET = -9,         /* "Unknown target!" */
  VELDOR_E_WRONG_TARGET = -10,          /* "Wrong target!" */
  VELDOR_E_NO_TARGET_SELECTED = -11,    /* "No target selected!" */
  VELDOR_E_FUSE_BLOWN = -12,            /* "Target fuse is blown!" */
  VELDOR_E_BLOW_FUSE_FAILED = -13,      /* "Blow fuse failed!" */
  VELDOR_E_VCC_MISSING = -14,           /* "Missing setting of Vcc!" */
  VELDOR_E_WRONG_VCC = -15,             /* "Wrong Vcc selected!" */
  VELDOR_E_WRONG_BAUDRATE = -16,        /* "Wrong baudrate!" */
  VELDOR_E_PORT = -17,                  /* "Communication port error!" */
  VELDOR_E_DEVICE_CFG = -18,            /* "DEVICE.CFG corrupted!" */
  VELDOR_E_GENERAL = -19,               /* "General error!" */
  VELDOR_E_RANGE = -20,                 /* "The selected range is invalid!" */
  VELDOR_E_ARGUMENT = -21,              /* "Wrong argument!" */
  VELDOR_E_FILE_IO = -22,               /* "Error during file I/O." */
  VELDOR_E_FILE_TYPE = -23,             /* "File type could not be detected!" */
  VELDOR_E_END_OF_FILE = -24,           /* "Unexpected end of file!" */
  VELDOR_E_PROJECT_INI = -25,           /* "PROJECT.INI corrupted!" */
  VELDOR_E_VCC_TOO_LOW = -26,           /* "Selected Vcc too low for programming!" */
  VELDOR_E_FUSE_NOT_RELEASED = -27,     /* "Fuse not released for this device!" */
  VELDOR_E_READ_OUT_PROHIBITED = -28    /* "Read-out and Verify without Programming prohibited for this device!" */
};

/* Image file types: 0 detects the type from the file's contents. */
enum { VELDOR_FILE_DETECT = 0, VELDOR_FILE_QXTEXT = 1, VELDOR_FILE_INTELHEX = 2 };

/* Options of ProgramFile (and the 0x01 override of Erase and EraseFile). */
enum {
  VELDOR_PROGRAM_OVERRIDE_PROTECTION = 0x01, /* write device-protected ranges too */
  VELDOR_PROGRAM_ERASE_MAIN = 0x02,          /* erase the main memory first (no automatic erase) */
  VELDOR_PROGRAM_ERASE_INFO = 0x04,          /* with 0x02: erase the information memory as well */
  VELDOR_PROGRAM_ERASE_CHECK = 0x08,         /* check the erased words before writing */
  VELDOR_PROGRAM_VERIFY = 0x10               /* verify after writing */
};

/* Options of Reset. 0x01 and 0x02 exclude each other. */
enum {
  VELDOR_RESET_JTAG = 0x01,    /* power-up clear through JTAG */
  VELDOR_RESET_PIN = 0x02,     /* a pulse on the RST/NMI line */
  VELDOR_RESET_RELEASE = 0x04  /* release the target from JTAG afterwards, so that it runs */
};

struct VeldorWindow; /* a window of veldor/platform/messages.h (on Windows: an HWND) */

/* ---- Adapter link ------------------------------------------------------------------------ */

/* Opens the serial port (a device path, or "COMn"), finds the adapter's rate, negotiates baud
 * (9600, 19200, 38400, 57600 or 115200; 57600 runs the line at 56000), synchronises with the
 * adapter, checks that it is a ZORA-VELDOR and sets its programming voltage channel.
 * A second call with the same port and rate keeps the link and only checks the adapter.
 * Results: 0; -16 for another rate (the port is not touched); -17 when the port cannot be opened
 * or the name is longer than 255 characters; -7 when no rate answers; -8 for another adapter
 * model; -2 for a link failure or an unknown adapter. On failure the port is closed again.
 * Notifies 1 at the start and 2 on success. */
VELDOR_EXPORT int32_t VELDOR_CALL InitCom(const char* port, int32_t baud);

/* Puts the adapter to rest and closes the port. Results: 0; -17 when no port was open (-4 is then
 * pending inside the library). Notifies 7 and 8. */
VELDOR_EXPORT int32_t VELDOR_CALL ReleaseCom(void);

/* Names the window that receives progress notifications and the message it is sent (the
 * front end registers "VELDORNOTIFY"). A null window switches notifications off. Returns 0. */
VELDOR_EXPORT int32_t VELDOR_CALL SetNotificationWnd(VeldorNotifyWindow window, uint32_t message);

/* ---- Device descriptions ----------------------------------------------------------------- */

/* Selectors of GetDeviceCfgInfo. */
enum {
  VELDOR_CFG_LOAD = 1,            /* load DEVICE.CFG afresh */
  VELDOR_CFG_SELECT = 2,          /* select description `index` */
  VELDOR_CFG_NAME = 3,            /* from here on about the selected description */
  VELDOR_CFG_IDENTIFICATION = 4,
  VELDOR_CFG_DEFAULT_OPTIONS = 5,
  VELDOR_CFG_AREA_COUNT = 6,
  VELDOR_CFG_AREA = 7,
  VELDOR_CFG_RANGE_COUNT = 8,
  VELDOR_CFG_RANGE = 9,
  VELDOR_CFG_VCC = 10,
  VELDOR_CFG_VPROG = 11,
  VELDOR_CFG_VFUSE = 12,
  VELDOR_CFG_PMODE = 13
};

/* Loads DEVICE.CFG afresh from the library's own folder (never from the current directory) and
 * selects the device type of that name (exact, case-sensitive), whose voltage limits SetVcc and
 * InitTarget then use. Results: 0; -18 when DEVICE.CFG is missing, unreadable or malformed
 * anywhere (one bad line refuses the whole file); -10 for a name that it does not hold. */
VELDOR_EXPORT int32_t VELDOR_CALL SetDeviceType(const char* name);

/* Answers questions about the device descriptions of DEVICE.CFG, in file order from index 0.
 *   1  load DEVICE.CFG afresh: the number of descriptions, 0 when the file cannot be loaded.
 *      Loading drops the selected description.
 *   2  select description `index`: 0, or -19 when index is not below the count (a negative
 *      index too), which leaves no description selected.
 * The rest need a selected description and answer -19 without one:
 *   3  its name with the terminating zero into out (room for 256 characters); 0
 *   4  its 12 identification words into out (24 bytes, words little-endian); 0
 *   5  its 14 default options into out (int32 each, in file order); 0
 *   6  the number of memory areas
 *   7  area `index` into out (4 int32: kind index 0-5 for R E F I C P, start, length in bytes,
 *      count of sections); 0, or -19 when index is negative or not below the number of areas
 *   8  the number of protected ranges
 *   9  range `index` into out (2 int32: start, length); 0, or -19 as for 7
 *  10  Vcc minimum, maximum and minimum for programming in mV into out (3 int32); 0
 *  11  VPROG in mV (0: none)
 *  12  VFUSE in mV (0: the fuse may not be blown)
 *  13  the flash programming mode 0, 1 or 2
 * Any other selector, and a null out where one is written, answers -19. */
VELDOR_EXPORT int32_t VELDOR_CALL GetDeviceCfgInfo(int32_t selector, int32_t index, void* out);

/* ---- Target connection ------------------------------------------------------------------- */

/* Powers the target with the selected Vcc, resets it, takes its CPU under JTAG control and
 * identifies it against the description `name`. Results: 0; -18, -10, -11, -14, -15 for the
 * selection; -3 no target; -5 wrong JTAG version; -9 unknown target; -10 wrong target; -12 blown
 * fuse; -6 reset failed; -2, -4 link. Notifies 3 and 4. */
VELDOR_EXPORT int32_t VELDOR_CALL InitTarget(const char* name);

/* Releases the target from JTAG so that it runs from its reset vector. Results: 0; -3 when no
 * target is connected. Notifies 5 and 6. */
VELDOR_EXPORT int32_t VELDOR_CALL ReleaseTarget(void);

/* Selects the supply voltage in millivolts for the next connection; 0 switches the supply off.
 * Results: 0; -11 no device type selected; -15 outside the device's range; -2 link. */
VELDOR_EXPORT int32_t VELDOR_CALL SetVcc(int32_t millivolts);

/* ---- Read out ---------------------------------------------------------------------------- */

/* Reads target memory into a file (created or overwritten): format 1 QX-Text, 2 Intel-Hex.
 * start 0 and length 0 read every memory section of the device, RAM and ROM included; otherwise
 * the even range from start on, which must lie in the device's memory. Results: 0; -28 when
 * read-out is prohibited for this device (before any argument is looked at); -21 start or length
 * above 0xFFFF (or negative), another format, no file name; -20 odd start or length, length 0
 * with start not 0, a range outside the memory; -4, -3, -10 not ready; -22 the file cannot be
 * created. A block that cannot be read (-2) or written (-22) costs only the rest of its memory
 * section: the read-out goes on, the file keeps every block that was read, and the last such
 * failure is returned. Notifies 21 for each block of 24 words and 0 at the end. */
VELDOR_EXPORT int32_t VELDOR_CALL ReadOutFile(int32_t start, int32_t length, const char* file,
                                              int32_t format);

/* Reads length bytes of target memory from start on into buffer (which holds length bytes), in
 * address order, lowest address first. Results as ReadOutFile; -20 for start 0 and length 0 (the
 * whole device cannot be read into a buffer), -21 for a null buffer. Bytes of a section that
 * could not be read are left as they were. */
VELDOR_EXPORT int32_t VELDOR_CALL ReadOutData(int32_t start, int32_t length, uint8_t* buffer);

/* ---- Verify, erase check, pattern check -------------------------------------------------- */

/* Compares length bytes of data with the target from start on; start and length may be odd: a
 * word given by one byte only is completed with the target's other byte. Results: -1 when equal;
 * the (even) address of the first word that differs; -28 read-out prohibited; -21 start or length
 * above 0xFFFF, or no data; -20 no bytes, or bytes outside the device's memory; -4, -3, -10 not
 * ready; -2 link. Notifies 17 for each block of 16 words and 0 at the end. */
VELDOR_EXPORT int32_t VELDOR_CALL VerifyData(int32_t start, int32_t length, const uint8_t* data);

/* Compares the target with every byte an image file holds (type 1 QX-Text, 2 Intel-Hex, 0
 * detect), protected ranges included. Results: -1 when equal; the first differing address; -28
 * read-out prohibited (the file is not opened); -21 another type or no file name; -22 the file
 * cannot be read, -23 its type not detected, -24 it ends early; 0x10000 + line for a malformed
 * line, 0x30000 + line for a line with an address outside the device's memory; readiness and
 * link errors. Notifies 17 and 0. */
VELDOR_EXPORT int32_t VELDOR_CALL VerifyFile(const char* file, int32_t type);

/* As VerifyFile, comparing only the file's bytes from start to start + length - 1; start 0 and
 * length 0 compare the whole file. -20 for an odd start or length, length 0 with start not 0,
 * or a range outside the device's memory; -21 for start or length above 0xFFFF. */
VELDOR_EXPORT int32_t VELDOR_CALL VerifyFileRange(const char* file, int32_t type, int32_t start,
                                                  int32_t length);

/* Checks that target memory is erased (every word 0xFFFF) from start to start + length - 1, or
 * all memory but RAM for start 0 and length 0. Results: 0 when erased; the address of the first
 * word that is not; -21 start or length above 0xFFFF; -20 odd start or length, length 0 with
 * start not 0, a range outside the memory other than RAM; readiness and link errors. Notifies
 * 13 for each block of 256 words and 0 at the end. */
VELDOR_EXPORT int32_t VELDOR_CALL EraseCheck(int32_t start, int32_t length);

/* Checks that the bytes an image file defines are erased (0xFF); the other byte of a word that
 * the file covers by half may hold anything, and data below 0x1000 (RAM, registers) is passed
 * over. Results as EraseCheck, with the file results of VerifyFile; -21 for no file name. */
VELDOR_EXPORT int32_t VELDOR_CALL EraseCheckFile(const char* file, int32_t type);

/* Checks that every word from start to start + length - 1 (all memory but RAM for 0 and 0) holds
 * the low 16 bits of pattern. Results as EraseCheck. Notifies 15 (13 for the pattern 0xFFFF). */
VELDOR_EXPORT int32_t VELDOR_CALL PatternCheck(int32_t start, int32_t length, int32_t pattern);

/* ---- Erase ------------------------------------------------------------------------------- */

/* Erases flash (main and information memory) from start to start + length - 1, or all flash of
 * the device for start 0 and length 0. Flash erases in whole segments: every word of a touched
 * segment outside the range is read first and written back afterwards. flags: 0x01 lifts the
 * device's protection (VELDOR_PROGRAM_OVERRIDE_PROTECTION); 0x10 verifies the written-back
 * words while they are written on devices that program flash by a routine in target RAM.
 * Results: 0; -21 start or length above 0xFFFF; -20 odd start or length, length 0 with start not
 * 0, a range outside the flash; -4, -3, -10 not ready; -26 supply below the device's minimum for
 * programming; -2 link; with 0x10, the address of a written-back word that did not verify.
 * Notifies 21 (reading back), 11 (erasing) and 19 (writing back; 25 with 0x10 on devices that
 * write flash by a routine in target RAM) over three phases of one percentage run, and 0 at the
 * end. */
VELDOR_EXPORT int32_t VELDOR_CALL Erase(int32_t start, int32_t length, int32_t flags);

/* Erases the flash bytes that an image file covers (type 1 QX-Text, 2 Intel-Hex, 0 detect), as
 * Erase does for a range; the file's data below 0x1000 (RAM, registers) is passed over.
 * project_file: the project settings file, or null. Results as Erase; -21 another type or no
 * file name; -22, -23, -24 and 0x10000 + line as VerifyFile, 0x30000 + line for data at 0x1000
 * or above outside the flash; -25 a project settings file that cannot be read as one. */
VELDOR_EXPORT int32_t VELDOR_CALL EraseFile(const char* file, int32_t type, int32_t flags,
                                            const char* project_file);

/* ---- Program ----------------------------------------------------------------------------- */

/* Programs the target from an image file (type 1 QX-Text, 2 Intel-Hex, 0 detect) with the
 * VELDOR_PROGRAM_* options. Without VELDOR_PROGRAM_ERASE_MAIN only the flash segments that need
 * it are erased (a bit that must go from 0 to 1), and their other words are written back.
 * Protected ranges (the device's, unless lifted with 0x01, and the project settings file's) are
 * never written with the image's data: an automatic erase keeps their contents, an explicit one
 * (0x02) erases them with the rest of the memory. The verify compares the words that were
 * written. project_file: the project settings file (section [PROGRAMDEVICE]: keys
 * USERMEMPROTECT, USERMEMPROTECT2, ... = start, length, and DISABLEQXMEMPROTECT = 0 or 1), or
 * null. Results: -1 on success (never 0); with VELDOR_PROGRAM_VERIFY or ERASE_CHECK the address
 * of the first word that differs; -21 another type or no file name; -22, -23, -24, 0x10000 +
 * line, 0x30000 + line for the file as VerifyFile; -25 a project settings file that cannot be
 * read as one; -4, -3, -10 not ready; -26 supply below the device's minimum for programming; -2
 * link. Notifies 21 (reading back), 11, 13, 19 (or 25 when flash is programmed and verified in
 * one pass), 17, one run of the percentage over all phases, and 0 at the end. A difference
 * found while programming in one pass is preceded by notification 17. */
VELDOR_EXPORT int32_t VELDOR_CALL ProgramFile(const char* file, int32_t type, int32_t flags,
                                              const char* project_file);

/* Writes length bytes of data to the target from start on, as ProgramFile with flags 0 (no
 * verify) does for a file. Results: -1 on success; -21 start or length above 0xFFFF, or no data;
 * -20 odd start or length, length 0, bytes outside the device's memory or in ROM; readiness and
 * link errors as ProgramFile. */
VELDOR_EXPORT int32_t VELDOR_CALL ProgramData(int32_t start, int32_t length, const uint8_t* data);

/* ---- Fuse, reset, registers, raw commands ------------------------------------------------ */

/* Sends one raw command frame (command 0 to 255, at most 58 data bytes) and copies at most
 * capacity bytes of the reply's data into reply. Results: the number of bytes copied (0 for an
 * acknowledgement); -21 bad command or length; -4 no adapter; -2 link. */
VELDOR_EXPORT int32_t VELDOR_CALL SendSSP_Command(int32_t command, int32_t length,
                                                  const uint8_t* data, int32_t capacity,
                                                  uint8_t* reply);

/* Blows the target's security fuse, which closes its JTAG port for good. Results: 0; -27 no fuse
 * voltage for this device; -13 the fuse survived; readiness and link errors. */
VELDOR_EXPORT int32_t VELDOR_CALL BlowFuse(void);

/* Resets the target with the VELDOR_RESET_* options. Results: 0; -4 no adapter; -21 0x01 and
 * 0x02 together; -12 blown fuse; -6 no reset vector; -2 link. */
VELDOR_EXPORT int32_t VELDOR_CALL Reset(int32_t options);

/* Reads (direction 0) or writes (1) one register: a byte at 0x000 to 0x0FF, a 16-bit word at even
 * addresses 0x100 to 0x1FE. Results: 0; -20 address 0x200 or above; -21 odd word address or bad
 * direction; -2 link. */
VELDOR_EXPORT int32_t VELDOR_CALL AccessSFR(int32_t address, void* value, int32_t direction);

#ifdef __cplusplus
}
#endif

#endif
