"""Finding and loading libveldor, and the C types of its functions and of the window messages
that carry its progress notifications (veldor.h and veldor/platform/messages.h)."""
import ctypes
import os
from pathlib import Path

LIBRARY_VARIABLE = "VELDOR_LIBRARY"
LIBRARY_NAMES = ("libveldor.so.0", "libveldor.so")
PLATFORM_NAME = "libveldor_platform.so"
# The application folders of an installed copy: the Debian package's, then cmake --install's
# default prefix.
INSTALLED_FOLDERS = (Path("/usr/lib/veldor"), Path("/usr/local/lib/veldor"))

_c = ctypes
_int = _c.c_int32
_text = _c.c_char_p
_bytes_in = _c.c_void_p   # const uint8_t*: a buffer the library only reads
_bytes_out = _c.c_void_p  # uint8_t* or void*: a buffer the library fills

# Every export of veldor.h: name, argument types, result type (all answer a result code).
EXPORTS = {
    "InitCom": [_text, _int],
    "ReleaseCom": [],
    "SetNotificationWnd": [_c.c_void_p, _c.c_uint32],
    "SetDeviceType": [_text],
    "GetDeviceCfgInfo": [_int, _int, _bytes_out],
    "InitTarget": [_text],
    "ReleaseTarget": [],
    "SetVcc": [_int],
    "ReadOutFile": [_int, _int, _text, _int],
    "ReadOutData": [_int, _int, _bytes_out],
    "VerifyData": [_int, _int, _bytes_in],
    "VerifyFile": [_text, _int],
    "VerifyFileRange": [_text, _int, _int, _int],
    "EraseCheck": [_int, _int],
    "EraseCheckFile": [_text, _int],
    "PatternCheck": [_int, _int, _int],
    "Erase": [_int, _int, _int],
    "EraseFile": [_text, _int, _int, _text],
    "ProgramFile": [_text, _int, _int, _text],
    "ProgramData": [_int, _int, _bytes_in],
    "SendSSP_Command": [_int, _int, _bytes_in, _int, _bytes_out],
    "BlowFuse": [],
    "Reset": [_int],
    "AccessSFR": [_int, _bytes_out, _int],
}

# intptr_t (*)(VeldorWindowHandle window, unsigned message, uintptr_t wparam, intptr_t lparam,
#              void* user)
WINDOW_PROC = _c.CFUNCTYPE(_c.c_ssize_t, _c.c_void_p, _c.c_uint, _c.c_size_t, _c.c_ssize_t,
                           _c.c_void_p)
PLATFORM_FUNCTIONS = {
    "VeldorRegisterWindowMessage": ([_text], _c.c_uint),
    "VeldorCreateWindow": ([WINDOW_PROC, _c.c_void_p], _c.c_void_p),
    "VeldorDestroyWindow": ([_c.c_void_p], None),
}
# The platform library's interrupt request (C++: veldor::platform::RequestInterrupt() and
# TakeInterrupt()), which stops the running library call at its next exchange with the adapter.
INTERRUPT_FUNCTIONS = {
    "request_interrupt": ("_ZN6veldor8platform16RequestInterruptEv", None),
    "take_interrupt": ("_ZN6veldor8platform13TakeInterruptEv", _c.c_bool),
}


class LibraryNotFound(OSError):
    """libveldor is in none of the places searched."""


def _library_in(folder):
    for name in LIBRARY_NAMES:
        if (folder / name).is_file():
            return folder / name
    return None


def _installed_with_module():
    """The application folder of the install that this module belongs to: a module under
    PREFIX/lib/python3/dist-packages/veldor (as the Debian package installs it) belongs to
    PREFIX/lib/veldor."""
    package = Path(__file__).resolve().parent
    for parent in package.parents:
        if parent.name == "lib":
            return parent / "veldor"
    return None


def candidate_places(explicit=None):
    """The places searched for libveldor, in order, each with the reason it is searched."""
    places = []
    if explicit is not None:
        places.append((Path(explicit), "given"))
    else:
        variable = os.environ.get(LIBRARY_VARIABLE)
        if variable:
            places.append((Path(variable), "$" + LIBRARY_VARIABLE))
        places.append((Path(__file__).resolve().parent, "the package's folder"))
        beside = _installed_with_module()
        if beside is not None:
            places.append((beside, "the install of the package"))
        places += [(folder, "the installed copy") for folder in INSTALLED_FOLDERS]
    return places


def find_library(explicit=None):
    """The path of libveldor: `explicit` (a file or the folder holding it) when given; else the
    file or folder named by $VELDOR_LIBRARY; else a copy beside this package, in the install
    it belongs to, or in /usr/lib/veldor or /usr/local/lib/veldor. An explicit path or the
    variable that names no library is an error, not a reason to look elsewhere."""
    tried = []
    for place, why in candidate_places(explicit):
        if place.is_file():
            return place
        found = _library_in(place) if place.is_dir() else None
        if found is not None:
            return found
        tried.append("%s (%s)" % (place, why))
        if why in ("given", "$" + LIBRARY_VARIABLE):
            break
    raise LibraryNotFound("libveldor not found; looked in: " + "; ".join(tried) +
                          ". Name its folder with %s=FOLDER." % LIBRARY_VARIABLE)


def load(path):
    """Loads libveldor from path and its platform library from the same folder, with the C
    types of every function set. Returns (library, platform)."""
    library = _c.CDLL(str(path))
    # The platform library beside it is the one libveldor itself uses (its run path is its own
    # folder), so the windows created here are the ones it sends its notifications to.
    platform = _c.CDLL(str(Path(path).parent / PLATFORM_NAME))
    for name, arguments in EXPORTS.items():
        function = getattr(library, name)
        function.argtypes = arguments
        function.restype = _int
    for name, (arguments, result) in PLATFORM_FUNCTIONS.items():
        function = getattr(platform, name)
        function.argtypes = arguments
        function.restype = result
    for name, (symbol, result) in INTERRUPT_FUNCTIONS.items():
        try:
            function = getattr(platform, symbol)
        except AttributeError:
            # A library from before interrupt requests: a call then runs to its end.
            setattr(platform, name, lambda: False)
            continue
        function.argtypes = []
        function.restype = result
        setattr(platform, name, function)
    return library, platform
