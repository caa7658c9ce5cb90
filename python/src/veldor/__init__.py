"""Python binding of libveldor, the library that programs ZORA16 microcontrollers through the
ZORA-VELDOR adapter on a serial port.

    import veldor

    lib = veldor.Library()          # $VELDOR_LIBRARY, else the installed copy
    lib.set_progress_callback(lambda p: print(p.code, p.percent, p.text))
    lib.init_com("/dev/ttyUSB0", 115200)
    lib.set_device_type("ZORA16F216")
    lib.set_vcc(3000)
    lib.init_target("ZORA16F216")
    lib.program_file("image.txt", flags=veldor.PROGRAM_VERIFY)
    lib.release_target()
    lib.release_com()

A failure raises veldor.VeldorError with the result code (`code`) and its text (`text`).
"""
from ._native import LIBRARY_VARIABLE, LibraryNotFound, find_library
from .errors import *  # noqa: F401,F403
from .library import *  # noqa: F401,F403

__version__ = "0.1.0"
