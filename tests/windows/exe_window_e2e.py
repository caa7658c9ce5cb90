#!/usr/bin/env python3
"""exe_window_e2e.py ZORA_SIM SHIMS APP_FOLDER COM_NUMBER

VELDOR.EXE's main dialog under Wine on a real X server (Xvfb with openbox), driven with real
key presses (xdotool) as a user at the keyboard drives it, against zora-sim: Tab through the
main dialog into the Program page and Enter on its button, once; Alt+2 and the Verify button's
mnemonic; Alt+3, the Read Out button and a file name typed into the save dialog; Alt+2 and
Erase Flash, answered Yes; Escape and Enter on the way, which must not close the dialog; then
Alt+F4. What happened is read from VELDOR.LOG (one line per run, appended), the read-out file,
the chip's memory that the simulator saves, and VELDOR.INI, which the closing dialog writes.

The adapter is plugged in only once the dialog shows: the connection that the first paint
opens then fails at once and leaves the dialog idle, instead of taking the keys that the test
gives while it waits for the adapter (controls are disabled then, as during every operation).
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import wine_bench as bench  # noqa: E402

MAIN = "^ZORA16 Programmer$"
READ_OUT = ("@C000\r\n31 40 00 04 B2 40 80 5A 20 01 D2 D3 22 00 D2 E3\r\n"
            "21 00 3F 40 00 50 1F 83 FE 23 F9 3F FF FF FF FF\r\nq\r\n")


class Failed(Exception):
    pass


class Session:
    def __init__(self, desktop, program, app):
        self.desktop = desktop
        self.program = program
        self.app = app
        self.main = None
        self.logged = []

    def log_lines(self):
        """The complete lines of VELDOR.LOG after its header, without date and time."""
        if not os.path.exists(self.app.file("VELDOR.LOG")):
            return []
        text = self.app.read("VELDOR.LOG")
        lines = text.split("\r\n")[4:-1]
        return [bench.last_log_line(line + "\r\n")[1].rstrip("\r\n") for line in lines]

    def await_log(self, wanted, what):
        """Waits for the next line of the log, which must be the one wanted."""
        count = len(self.logged) + 1
        if not self.desktop.wait(lambda: len(self.log_lines()) >= count
                                 or not self.program.running()):
            raise Failed("%s: no log line %d came; the log holds %s" % (what, count,
                                                                        self.log_lines()))
        lines = self.log_lines()
        if len(lines) < count:
            raise Failed("%s: the program ended; the log holds %s" % (what, lines))
        if lines[count - 1] != wanted:
            raise Failed("%s: the log's line %d is %r, not %r" % (what, count, lines[count - 1],
                                                                  wanted))
        self.logged.append(wanted)

    def await_window(self, title, what):
        """The window of that title, besides the main dialog, once it has the focus."""
        window = self.desktop.await_window(title, [self.main] if self.main else [])
        if window is None:
            raise Failed("%s: no window %s came; the program %s" % (
                what, title, "runs" if self.program.running() else "ended"))
        return window


def main():
    sim, shims, build_app, com = bench.chip_arguments(__doc__)
    root = bench.scratch("exe-window")
    work = bench.images_folder(root)
    image_file, image = bench.sample_image(work)
    read_out = os.path.join(work, "read.txt")
    app = bench.AppFolder(build_app, os.path.join(root, "app"))
    # Erase, erase check and verify by device; read out by range; no fuse; the log appended.
    app.write_ini("[Program Device System]\nPort=COM%d\nBaudRate=115200\nLastDevice=ZORA16F216\n"
                  "SupplyVoltage=3.0\nFileName=%s\nProgramEraseFlash=0,0\nProgramEraseCheck=1\n"
                  "ProgramVerify=1\nProgramBlowFuse=0\nEraseBy=2\nReadOut=2\n"
                  "ReadOutStart=0xC000\nReadOutLength=0x0020\nSupplyVoltageOff=1\n"
                  "AccumulativeLog=1\n" % (com, bench.windows_path(image_file)))

    lock = bench.com_lock(com)
    desktop = bench.Desktop(root)
    chip = None
    program = None
    problems = []
    try:
        port = os.path.join(root, "port")
        program = bench.WindowsProgram(desktop, shims, com, port, app.exe,
                                       output=os.path.join(root, "veldor.out"))
        session = Session(desktop, program, app)
        session.main = session.await_window(MAIN, "the start")
        chip = bench.Chip(sim, root, {})
        problems = drive(session, desktop, image_file, read_out)
    except Failed as failure:
        problems.append(str(failure))
    finally:
        if program is not None and program.running():
            program.kill()
        memory, fuse = chip.stop() if chip is not None else ({}, None)
        desktop.stop()
        lock.close()

    if chip is not None and not problems:
        if not bench.erased(memory) or fuse:
            problems.append("the chip is not erased with its fuse intact at the end")
        if not os.path.exists(read_out) or open(read_out, newline="").read() != READ_OUT:
            problems.append("the read-out file does not hold the programmed bytes")
        ini = app.read("VELDOR.INI")
        if "LastDevice=ZORA16F216" not in ini or "EraseBy=2" not in ini:
            problems.append("the closed dialog did not write its settings: %r" % ini)
    for problem in problems:
        print("FAIL " + problem)
    if problems:
        print("the files are in " + root)
        sys.exit(1)
    bench.shutil.rmtree(root, ignore_errors=True)
    print("1 passed, 0 failed")


def drive(session, desktop, image_file, read_out):
    image = bench.windows_path(image_file)
    # The file name's label leads into its edit; Tab passes the browse button, the device list,
    # the voltage, the switch-off box and the tabs, and reaches the Program page's first
    # control, the Program button; Enter presses it, once.
    desktop.keys("alt+n", "Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "Return")
    session.await_log('ZORA16F216 Program File "%s" with EraseCheck with Verify --> Ok.' % image,
                      "Program by Tab and Enter")

    # Alt+2 shows the Erase / Verify page also with the focus on the Program button: Enter then
    # presses nothing that is hidden, Escape closes nothing, and the shown page's mnemonics work.
    desktop.keys("alt+2", "Return", "Escape", "alt+v")
    session.await_log('ZORA16F216 Verify File "%s" --> Ok.' % image, "Verify by Alt+2, Alt+V")

    # Alt+3: Read Out asks for the file in a save dialog.
    desktop.keys("alt+3", "alt+r")
    session.await_window("^Read out target data", "the save dialog")
    desktop.type(bench.windows_path(read_out))
    desktop.keys("Return")
    session.await_log('ZORA16F216 Read Out by Range (Start: 0xC000, Length: 0x0020) into File '
                      '"%s" --> Ok.' % bench.windows_path(read_out), "Read Out by Alt+3, Alt+R")

    # Erase Flash asks first; Alt+1 on the way switches away and back.
    desktop.keys("alt+1", "alt+2", "alt+e")
    question = session.await_window(MAIN, "the erase question")
    desktop.keys("y")
    session.await_log("ZORA16F216 Erase by Device --> Ok.", "Erase by Alt+E, answered Yes")
    if question in desktop.windows(MAIN):
        raise Failed("the erase question stays open")

    # The dialog closes with the system's close command only.
    desktop.keys("alt+F4")
    code = session.program.wait()
    return [] if code == 0 else ["the closed dialog's program ended with %s" % code]


if __name__ == "__main__":
    main()
