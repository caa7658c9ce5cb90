#!/usr/bin/env python3
"""Programs an image file into a ZORA16 chip and verifies it, with the veldor package.

    program_and_verify.py [--port PORT] [--device NAME] [--vcc MILLIVOLTS] [IMAGE]

With --port (a device path such as /dev/ttyUSB0, or COMn) it uses the adapter on that port;
without, it starts zora-sim (the one beside the library, else the one on the PATH) with a
simulated chip and uses that. IMAGE defaults to the sample image of examples/images. The
package finds libveldor through $VELDOR_LIBRARY or in its installed place:

    pip install ./python
    VELDOR_LIBRARY=build/release/app python3 examples/python/program_and_verify.py
"""
import argparse
import contextlib
import os
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import veldor

SAMPLE_IMAGE = Path(__file__).resolve().parent.parent / "images" / "blink-zora16f216.txt"


class ProgressLine:
    """One line per step of the library; on a terminal the line shows the percentage too."""

    def __init__(self):
        self.step = None
        self.terminal = sys.stdout.isatty()

    def __call__(self, progress):
        if progress.code == 0 or not progress.text:
            return
        if progress.code != self.step:
            if self.step is not None:
                print()
            self.step = progress.code
            print(progress.text, end="", flush=True)
        if self.terminal and progress.percent is not None:
            print("\r%-50s %3d %%" % (progress.text, progress.percent), end="", flush=True)

    def end(self):
        if self.step is not None:
            print()
        self.step = None


def start_simulator(library, device, work):
    beside = library.path.parent / "zora-sim"
    simulator = str(beside) if beside.is_file() else shutil.which("zora-sim") or "zora-sim"
    link = os.path.join(work, "port")
    process = subprocess.Popen([simulator, "--link", link, "--chip", device],
                               stdout=subprocess.DEVNULL)
    for _ in range(400):
        if os.path.exists(link) or process.poll() is not None:
            break
        time.sleep(0.01)
    if not os.path.exists(link):
        sys.exit("zora-sim did not start")
    print("zora-sim serves a simulated adapter with a %s on %s" % (device, link))
    return process, link


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("image", nargs="?", default=str(SAMPLE_IMAGE))
    parser.add_argument("--port", help="the adapter's port (default: a simulated adapter)")
    parser.add_argument("--device", default="ZORA16F216")
    parser.add_argument("--vcc", type=int, default=3000, help="supply voltage in millivolts")
    parser.add_argument("--baud", type=int, default=115200, choices=veldor.BAUD_RATES)
    args = parser.parse_args()

    library = veldor.Library()
    progress = ProgressLine()
    library.set_progress_callback(progress)
    with tempfile.TemporaryDirectory() as work:
        simulator = None
        port = args.port
        if port is None:
            simulator, port = start_simulator(library, args.device, work)
        try:
            library.init_com(port, args.baud)
            try:
                library.set_device_type(args.device)
                library.set_vcc(args.vcc)
                library.init_target(args.device)
                library.program_file(args.image, flags=veldor.PROGRAM_VERIFY)
                library.verify_file(args.image)
                library.release_target()
            finally:
                # Switch the target off and let the adapter go, also after a failure (when
                # these may fail too: the first failure is the one to report).
                with contextlib.suppress(veldor.VeldorError):
                    library.set_vcc(0)
                with contextlib.suppress(veldor.VeldorError):
                    library.release_com()
        except veldor.VeldorError as error:
            progress.end()
            print("failed with result %d: %s" % (error.code, error.text))
            return 1
        finally:
            if simulator is not None:
                simulator.terminate()
                simulator.wait()
    progress.end()
    print("%s programmed and verified" % args.image)
    return 0


if __name__ == "__main__":
    sys.exit(main())
