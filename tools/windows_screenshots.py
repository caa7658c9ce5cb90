#!/usr/bin/env python3
"""windows_screenshots.py ZORA_SIM SHIMS APP_FOLDER OUTDIR COM_NUMBER

Takes the pictures of VELDOR.EXE's windows for the user manual: the real program under Wine
on Xvfb with openbox, against zora-sim on COM<COM_NUMBER>, driven with the keys a user presses
. Into OUTDIR:
main-program.png, main-erase-verify.png, main-read-out.png, about.png, command-window.png and
status-window.png, each window with its frame. tools/screenshots-windows.sh builds what this
needs and runs it.
"""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests",
                                "windows"))
import wine_bench as bench  # noqa: E402

SAMPLE = os.path.join(bench.ROOT, "examples", "images", "blink-zora16f216.txt")
MAIN = "^ZORA16 Programmer$"
# What a picture waits for the program to finish drawing (a script, not a test: no bound).
SETTLE = 1.5


def capture(desktop, window, path):
    """The window with the frame that the window manager gave it, cut from the screen."""
    info = subprocess.run(["xwininfo", "-id", str(window)], env=desktop.env,
                          stdout=subprocess.PIPE, timeout=bench.HANG_LIMIT).stdout.decode()
    value = dict(line.strip().split(": ", 1) for line in info.splitlines() if ": " in line)
    x, y = int(value["Absolute upper-left X"]), int(value["Absolute upper-left Y"])
    width, height = int(value["Width"]), int(value["Height"])
    extents = subprocess.run(["xprop", "-id", str(window), "_NET_FRAME_EXTENTS"], env=desktop.env,
                             stdout=subprocess.PIPE, timeout=bench.HANG_LIMIT).stdout.decode()
    left, right, top, bottom = ([int(v) for v in extents.split("=")[1].split(",")]
                                if "=" in extents else (0, 0, 0, 0))
    subprocess.run(["import", "-window", "root", "-crop", "%dx%d+%d+%d" % (
        width + left + right, height + top + bottom, x - left, y - top), "+repage", path],
        env=desktop.env, check=True, timeout=bench.HANG_LIMIT)
    print(path)


def settle():
    time.sleep(SETTLE)


def main():
    if len(sys.argv) != 6 or not sys.argv[5].isdigit():
        sys.exit(__doc__)
    sim, shims, build_app, out, com = sys.argv[1:6]
    com = int(com)
    os.makedirs(out, exist_ok=True)
    root = bench.scratch("windows-screenshots")
    # The image in a folder of drive C:, as on a Windows machine.
    work = os.path.join(bench.x11_prefix(), "drive_c", "ZORA16 Projects")
    os.makedirs(work, exist_ok=True)
    image_file = os.path.join(work, "blink.txt")
    with open(SAMPLE) as source, open(image_file, "w", newline="") as copy:
        copy.write(source.read())
    app = bench.AppFolder(build_app, os.path.join(root, "app"))
    app.write_ini("[Program Device System]\nPort=COM%d\nLastDevice=ZORA16F216\nSupplyVoltage=3.0\n"
                  "FileName=C:\\ZORA16 Projects\\blink.txt\nProgramBlowFuse=0\nEraseBy=2\n"
                  "[Options]\n\\Test=1\n" % com)
    image = bench.read_qx_text(open(SAMPLE).read())

    lock = bench.com_lock(com)
    desktop = bench.Desktop(root)
    try:
        chip = bench.Chip(sim, root, image)
        try:
            program = bench.WindowsProgram(desktop, shims, com, chip.link, app.exe)
            main_window = desktop.await_window(MAIN)
            if main_window is None:
                sys.exit("the main dialog did not show")
            # (The dialog connects to the adapter as it first shows, and takes no keys meanwhile.)
            settle()
            # The focus on the device list: the file name shows as a name, its folder below it.
            desktop.keys("alt+d")
            settle()
            capture(desktop, main_window, os.path.join(out, "main-program.png"))
            for keys, name in (("alt+2", "main-erase-verify.png"),
                               ("alt+3", "main-read-out.png")):
                desktop.keys(keys)
                settle()
                capture(desktop, main_window, os.path.join(out, name))
            desktop.keys("alt+1")

            # The about box from the system menu, whose last two entries are the program's
            # (Wine has an "About Wine" of its own under the same letter).
            desktop.keys("alt+space", "Up", "Up", "Return")
            about = desktop.await_window("About", [main_window])
            if about is None:
                sys.exit("the about box did not show")
            settle()
            capture(desktop, about, os.path.join(out, "about.png"))
            desktop.keys("Return")

            # The command window's button follows the pages in the keyboard's order: back from
            # the reset kind past the JTAG box and the Reset button.
            desktop.keys("alt+u", "shift+Tab", "shift+Tab", "shift+Tab", "space")
            command = desktop.await_window("^Command Window", [main_window])
            if command is None:
                sys.exit("the command window did not show")
            # The adapter's identification: command 1 with the model's ten characters.
            desktop.type("0x01")
            desktop.keys("Tab")
            desktop.type(" ".join("0x%02X" % ord(c) for c in "ZRA-NUV610"))
            desktop.keys("alt+s")
            settle()
            capture(desktop, command, os.path.join(out, "command-window.png"))
            desktop.keys("Escape")
            if desktop.await_window(MAIN) != main_window:
                sys.exit("the command window did not close")
            desktop.keys("alt+F4")
            if program.wait() != 0:
                sys.exit("the main dialog did not close")
        finally:
            chip.stop()

        # The status window of a batch run while it reads, at the speed of a real line at 19200
        # baud (some seconds for the whole chip).
        chip = bench.Chip(sim, root, image, extra=["--pace"])
        try:
            read_out = bench.windows_path(os.path.join(root, "read.txt"))
            program = bench.WindowsProgram(desktop, shims, com, chip.link, app.exe,
                                           ["/CMD:READ", "/BR:19200", "/RO:1",
                                            "/RFILE:%s,1" % read_out])
            found = []

            def shown():
                found[:] = desktop.xdotool("search", "--onlyvisible", "--classname",
                                           "veldor.exe").stdout.split()
                return bool(found)
            if not desktop.wait(shown):
                sys.exit("the status window did not show")
            time.sleep(2 * SETTLE)
            capture(desktop, int(found[0]), os.path.join(out, "status-window.png"))
            if program.wait() != 0:
                sys.exit("the batch run failed")
        finally:
            chip.stop()
    finally:
        desktop.stop()
        lock.close()
    bench.shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
