"""libveldor's 24 functions as typed Python functions.

Each function of the library is a method with the C function's name in lower case with
underscores and its arguments in the same order; buffers become bytes. A result that is not a
success raises a VeldorError (or an ImageFileError or DifferenceError) with the result code and
its text; successes return None or the data the function gives.

The library has one connection state in the process (one port, one adapter, one target), so
every Library object in the process drives the same adapter. Every call runs to completion on
the calling thread; progress arrives meanwhile through the callback set with
set_progress_callback, on the same thread.
"""
import contextlib
import ctypes
import signal
import threading
from dataclasses import dataclass
from typing import Callable, NamedTuple, Optional

from . import _native
from .errors import NO_DIFFERENCE, OK, error_for

__all__ = [
    "Library", "Progress", "MemoryArea", "DeviceDescription", "STEP_TEXTS", "BAUD_RATES",
    "MEMORY_KINDS", "FILE_DETECT", "FILE_QXTEXT", "FILE_INTELHEX", "PROGRAM_OVERRIDE_PROTECTION",
    "PROGRAM_ERASE_MAIN", "PROGRAM_ERASE_INFO", "PROGRAM_ERASE_CHECK", "PROGRAM_VERIFY",
    "RESET_JTAG", "RESET_PIN", "RESET_RELEASE", "SFR_READ", "SFR_WRITE",
]

FILE_DETECT = 0
FILE_QXTEXT = 1
FILE_INTELHEX = 2

PROGRAM_OVERRIDE_PROTECTION = 0x01
PROGRAM_ERASE_MAIN = 0x02
PROGRAM_ERASE_INFO = 0x04
PROGRAM_ERASE_CHECK = 0x08
PROGRAM_VERIFY = 0x10

RESET_JTAG = 0x01
RESET_PIN = 0x02
RESET_RELEASE = 0x04

SFR_READ = 0
SFR_WRITE = 1

BAUD_RATES = (9600, 19200, 38400, 57600, 115200)
MEMORY_KINDS = ("RAM", "EPROM", "main flash", "information flash", "ROM", "OTP")

# The texts of the progress steps; the even steps from 12 to 24 have none.
STEP_TEXTS = {
    1: "Connecting to adapter...",
    2: "Adapter connected.",
    3: "Connecting to target...",
    4: "Target connected.",
    5: "Releasing target...",
    6: "Target released.",
    7: "Releasing adapter...",
    8: "Adapter released.",
    9: "Resetting target...",
    10: "Target resetted.",
    11: "Erasing sections...",
    13: "Erase check in progress...",
    15: "Pattern check in progress...",
    17: "Verification in progress...",
    19: "Programming sections...",
    21: "Reading target...",
    23: "Blowing fuse...",
    25: "Programming and verifying sections (one pass)...",
}

_NOTIFY_MESSAGE_NAME = b"VELDORNOTIFY"
_NAME_BUFFER = 256
_IDENTIFICATION_BYTES = 24
_DEFAULT_OPTIONS = 14
_SSP_REPLY_CAPACITY = 256


class Progress(NamedTuple):
    """One progress notification: the step code (0 at the end of an operation), the
    percentage 0 to 100 (None when the step has none) and the step's text ("" for none)."""
    code: int
    percent: Optional[int]
    text: str


@dataclass(frozen=True)
class MemoryArea:
    """A memory area of a device: `sections` sections of `section_length` bytes from start
    on (the segments of a flash memory)."""
    kind: str           # one of MEMORY_KINDS
    start: int
    section_length: int
    sections: int

    @property
    def length(self) -> int:
        return self.section_length * self.sections


@dataclass(frozen=True)
class DeviceDescription:
    """A device type of DEVICE.CFG, as GetDeviceCfgInfo tells it."""
    name: str
    identification: bytes            # the 12 identification words, little-endian
    default_options: tuple
    areas: tuple                     # MemoryArea
    protected_ranges: tuple          # (start, length)
    vcc_min: int                     # millivolts
    vcc_max: int
    vcc_program_min: int
    vprog: int                       # 0: none
    vfuse: int                       # 0: the fuse may not be blown
    programming_mode: int


def _text(value):
    if value is None:
        return None
    if isinstance(value, bytes):
        return value
    return str(value).encode()


class _Notifications:
    """The one window of a loaded library that receives its notifications. It lives as long as
    the process, like the library's own state: it remembers the last step (which names the
    check behind a difference) and passes every notification to the progress callback."""

    def __init__(self, lib, platform):
        self.platform = platform
        self.callback = None
        self.error = None
        self.last_code = 0
        self.message = platform.VeldorRegisterWindowMessage(_NOTIFY_MESSAGE_NAME)
        self._proc = _native.WINDOW_PROC(self._on_message)
        self.window = platform.VeldorCreateWindow(self._proc, None)
        lib.SetNotificationWnd(self.window, self.message)

    def _on_message(self, window, message, wparam, lparam, user):
        if message != self.message:
            return 0
        code = wparam & 0xFFFF
        # The end of an operation (0) keeps the step before it, which names the check behind
        # a difference.
        if code != 0:
            self.last_code = code
        if self.callback is not None and self.error is None:
            try:
                self.callback(Progress(code, None if lparam < 0 else lparam,
                                       STEP_TEXTS.get(code, "")))
            except BaseException as error:  # handed back to the caller when the call returns
                self.error = error
                self.platform.request_interrupt()
        return 0


_loaded = {}


class _CtrlC:
    requested = False


@contextlib.contextmanager
def _ctrl_c_stops_the_call(platform):
    """While a call runs, Ctrl-C asks the library to stop at its next exchange, and the call
    raises KeyboardInterrupt when it returns. Python runs its signal handlers only between
    Python steps, which a running call reaches in its progress notifications, where a
    KeyboardInterrupt could not be caught reliably: so the handler only records the request.
    Only where Ctrl-C has Python's default meaning, and in the main thread."""
    state = _CtrlC()
    if (threading.current_thread() is not threading.main_thread()
            or signal.getsignal(signal.SIGINT) is not signal.default_int_handler):
        yield state
        return

    def on_ctrl_c(signum, frame):
        state.requested = True
        platform.request_interrupt()

    previous = signal.signal(signal.SIGINT, on_ctrl_c)
    try:
        yield state
    finally:
        signal.signal(signal.SIGINT, previous)


class Library:
    """libveldor, loaded from `path` (a file or its folder) or found as find_library says.

    The library keeps one connection state for the whole process, so objects for the same
    library share it, and share one progress callback too."""

    def __init__(self, path=None):
        self.path = _native.find_library(path)
        key = str(self.path.resolve())
        if key not in _loaded:
            lib, platform = _native.load(self.path)
            _loaded[key] = (lib, platform, _Notifications(lib, platform))
        self._lib, self._platform, self._notifications = _loaded[key]

    @property
    def raw(self):
        """The ctypes library itself, with the C types of all 24 functions set: its functions
        answer the plain result codes."""
        return self._lib

    @property
    def last_notify_code(self) -> int:
        """The step code of the last progress notification but the end of an operation."""
        return self._notifications.last_code

    # ---- progress ---------------------------------------------------------------------------

    def set_progress_callback(self, callback: Optional[Callable[[Progress], None]]):
        """Calls callback(Progress) for every notification, during the library's calls and on
        their thread; None stops it. The callback must not call the library.

        An exception that the callback raises stops the running call at its next exchange
        with the adapter, and the call raises it when it returns; so does Ctrl-C, with
        KeyboardInterrupt. The target is then disconnected, as after any failure: connect
        again (init_com, init_target) before the next operation."""
        self._notifications.callback = callback

    def _call(self, name, *arguments, data_result=False):
        notifications = self._notifications
        notifications.error = None
        with _ctrl_c_stops_the_call(self._platform) as ctrl_c:
            result = getattr(self._lib, name)(*arguments)
        error, notifications.error = notifications.error, None
        if error is None and ctrl_c.requested:
            error = KeyboardInterrupt()
        if error is not None:
            # A request that no exchange took (the callback failed at the operation's last
            # notification) must not stop the next call.
            self._platform.take_interrupt()
            raise error
        if result in (OK, NO_DIFFERENCE) or (data_result and result > 0):
            return result
        raise error_for(result, notifications.last_code, name)

    # ---- adapter link -----------------------------------------------------------------------

    def init_com(self, port: str, baud: int = 115200) -> None:
        """Opens the port (a device path, or COMn) and attaches the adapter at baud."""
        self._call("InitCom", _text(port), baud)

    def release_com(self) -> None:
        self._call("ReleaseCom")

    def set_notification_wnd(self, window, message: int) -> None:
        """Names another window of veldor/platform/messages.h for the notifications (None for
        none); the progress callback then hears nothing until restore_notifications()."""
        self._call("SetNotificationWnd", window, message)

    def restore_notifications(self) -> None:
        """Sends the notifications to the progress callback again."""
        self.set_notification_wnd(self._notifications.window, self._notifications.message)

    # ---- device descriptions ----------------------------------------------------------------

    def set_device_type(self, name: str) -> None:
        self._call("SetDeviceType", _text(name))

    def get_device_cfg_info(self, selector: int, index: int = 0, out=None) -> int:
        """The value of a GetDeviceCfgInfo request (out: a ctypes buffer for the requests that
        fill one); see devices() for all of it at once."""
        return self._call("GetDeviceCfgInfo", selector, index, out, data_result=True)

    def device_count(self) -> int:
        """Loads DEVICE.CFG afresh and answers the number of device types it holds."""
        count = self._lib.GetDeviceCfgInfo(1, 0, None)
        if count < 1:
            raise error_for(-18, None, "GetDeviceCfgInfo")
        return count

    def devices(self):
        """Every device type of DEVICE.CFG, in file order (loads the file afresh)."""
        return [self._device(i) for i in range(self.device_count())]

    def _device(self, index):
        info = self.get_device_cfg_info
        info(2, index)
        name = ctypes.create_string_buffer(_NAME_BUFFER)
        info(3, 0, name)
        identification = ctypes.create_string_buffer(_IDENTIFICATION_BYTES)
        info(4, 0, identification)
        options = (ctypes.c_int32 * _DEFAULT_OPTIONS)()
        info(5, 0, options)
        areas = []
        for i in range(info(6)):
            area = (ctypes.c_int32 * 4)()
            info(7, i, area)
            areas.append(MemoryArea(MEMORY_KINDS[area[0]], area[1], area[2], area[3]))
        ranges = []
        for i in range(info(8)):
            pair = (ctypes.c_int32 * 2)()
            info(9, i, pair)
            ranges.append((pair[0], pair[1]))
        vcc = (ctypes.c_int32 * 3)()
        info(10, 0, vcc)
        return DeviceDescription(name.value.decode("latin-1"), identification.raw,
                                 tuple(options), tuple(areas), tuple(ranges), vcc[0], vcc[1],
                                 vcc[2], info(11), info(12), info(13))

    # ---- target connection ------------------------------------------------------------------

    def init_target(self, name: str) -> None:
        self._call("InitTarget", _text(name))

    def release_target(self) -> None:
        self._call("ReleaseTarget")

    def set_vcc(self, millivolts: int) -> None:
        self._call("SetVcc", millivolts)

    # ---- read out ---------------------------------------------------------------------------

    def read_out_file(self, start: int, length: int, file: str,
                      file_format: int = FILE_QXTEXT) -> None:
        """Reads target memory into file (start 0, length 0: the whole device)."""
        self._call("ReadOutFile", start, length, _text(file), file_format)

    def read_out_data(self, start: int, length: int) -> bytes:
        buffer = ctypes.create_string_buffer(length)
        self._call("ReadOutData", start, length, buffer)
        return buffer.raw

    # ---- verify, erase check, pattern check -------------------------------------------------

    def verify_data(self, start: int, data: bytes) -> None:
        """Raises DifferenceError with the address of the first word that differs."""
        self._call("VerifyData", start, len(data), bytes(data))

    def verify_file(self, file: str, file_type: int = FILE_DETECT) -> None:
        self._call("VerifyFile", _text(file), file_type)

    def verify_file_range(self, file: str, file_type: int, start: int, length: int) -> None:
        self._call("VerifyFileRange", _text(file), file_type, start, length)

    def erase_check(self, start: int = 0, length: int = 0) -> None:
        self._call("EraseCheck", start, length)

    def erase_check_file(self, file: str, file_type: int = FILE_DETECT) -> None:
        self._call("EraseCheckFile", _text(file), file_type)

    def pattern_check(self, start: int, length: int, pattern: int) -> None:
        self._call("PatternCheck", start, length, pattern)

    # ---- erase and program ------------------------------------------------------------------

    def erase(self, start: int = 0, length: int = 0, flags: int = 0) -> None:
        self._call("Erase", start, length, flags)

    def erase_file(self, file: str, file_type: int = FILE_DETECT, flags: int = 0,
                   project_file: Optional[str] = None) -> None:
        self._call("EraseFile", _text(file), file_type, flags, _text(project_file))

    def program_file(self, file: str, file_type: int = FILE_DETECT, flags: int = PROGRAM_VERIFY,
                     project_file: Optional[str] = None) -> None:
        self._call("ProgramFile", _text(file), file_type, flags, _text(project_file))

    def program_data(self, start: int, data: bytes) -> None:
        self._call("ProgramData", start, len(data), bytes(data))

    # ---- fuse, reset, registers, raw commands -----------------------------------------------

    def send_ssp_command(self, command: int, data: bytes = b"",
                         capacity: int = _SSP_REPLY_CAPACITY) -> bytes:
        """Sends one raw command frame; answers the reply's data (b"" for an
        acknowledgement)."""
        reply = ctypes.create_string_buffer(max(capacity, 1))
        length = self._call("SendSSP_Command", command, len(data), bytes(data), capacity, reply,
                            data_result=True)
        return reply.raw[:length]

    def blow_fuse(self) -> None:
        self._call("BlowFuse")

    def reset(self, options: int = RESET_JTAG) -> None:
        self._call("Reset", options)

    def access_sfr(self, address: int, value: int = 0, direction: int = SFR_READ) -> int:
        """Reads (SFR_READ) or writes (SFR_WRITE) a register: a byte below 0x100, a word from
        0x100 to 0x1FE. Answers the register's value (the value written, for a write)."""
        word = address >= 0x100
        if not 0 <= value <= (0xFFFF if word else 0xFF):
            raise ValueError("register value %r does not fit the register at 0x%X" % (value, address))
        buffer = ctypes.c_uint16(value) if word else ctypes.c_uint8(value)
        self._call("AccessSFR", address, ctypes.byref(buffer), direction)
        return buffer.value
