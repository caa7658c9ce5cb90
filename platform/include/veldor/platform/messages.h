/* Window messages: the small part of a windowing system that the library needs to report
 * progress and to keep its caller's windows alive while it waits.
 *
 * A window is an object with a procedure. VeldorSendMessage calls the procedure at once, on the
 * calling thread. Each thread has a message pump: VeldorPumpOne removes and dispatches one
 * pending message. By default the pump serves the thread's own queue of posted messages: a
 * message posted to a window (from any thread) waits in the queue of the thread that created
 * the window; a program with its own event loop installs a pump that processes that
 * loop's pending events instead. This header is C, so any caller of the library can create a
 * window to receive progress notifications.
 *
 * On Windows these are the system's own window messages: a handle is an HWND (any window of
 * the caller's may receive the library's notifications), a window made here is a message-only
 * window, and the default pump peeks, translates and dispatches the thread's queue. Such a
 * window's procedure gets the messages from 0x400 (WM_USER) up, the registered ones among
 * them; the system's own messages below stay with the system. */
#ifndef VELDOR_PLATFORM_MESSAGES_H
#define VELDOR_PLATFORM_MESSAGES_H

#include <stdint.h>

#include "veldor/platform/export.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VeldorWindow* VeldorWindowHandle;

/* A window procedure: receives the window, the message id and the two parameters, and the
 * user pointer given when the window was created. */
typedef intptr_t (*VeldorWindowProc)(VeldorWindowHandle window, unsigned int message,
                                     uintptr_t wparam, intptr_t lparam, void* user);

/* Returns the id registered for the name, the same for the same name (compared
 * case-insensitively) everywhere in the process, from 0xC000 up; 0 for a null or empty name. */
VELDOR_PLATFORM_API unsigned int VeldorRegisterWindowMessage(const char* name);

/* Creates a window with the given procedure; null when proc is null. */
VELDOR_PLATFORM_API VeldorWindowHandle VeldorCreateWindow(VeldorWindowProc proc, void* user);

/* Destroys a window; messages still queued for it are dropped. */
VELDOR_PLATFORM_API void VeldorDestroyWindow(VeldorWindowHandle window);

/* Calls the window's procedure synchronously and returns its result; 0 for a window that does
 * not exist. */
VELDOR_PLATFORM_API intptr_t VeldorSendMessage(VeldorWindowHandle window, unsigned int message,
                                               uintptr_t wparam, intptr_t lparam);

/* Appends a message to the queue of the thread that created the window; any thread may post.
 * Returns 0 when the window (or its thread) does not exist. */
VELDOR_PLATFORM_API int VeldorPostMessage(VeldorWindowHandle window, unsigned int message,
                                          uintptr_t wparam, intptr_t lparam);

/* A pump dispatches at most one pending message and returns nonzero when it dispatched one. */
typedef int (*VeldorMessagePump)(void* user);

/* Installs the calling thread's pump; null restores the default (the thread's posted
 * messages). */
VELDOR_PLATFORM_API void VeldorSetMessagePump(VeldorMessagePump pump, void* user);

/* Removes and dispatches one pending message of the calling thread through its pump (peek with
 * removal, translate, dispatch). Returns nonzero when a message was dispatched. */
VELDOR_PLATFORM_API int VeldorPumpOne(void);

#ifdef __cplusplus
}
#endif

#endif
