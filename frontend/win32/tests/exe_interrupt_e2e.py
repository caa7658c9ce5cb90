#!/usr/bin/env python3
"""exe_interrupt_e2e.py ZORA_SIM SHIMS APP_DIR COM_NUMBER IMAGE [window]

Ctrl-C typed on the terminal of VELDOR.EXE under Wine, as a user types it: the program runs
with a pseudo-terminal as its controlling terminal and console, and the terminal gets Ctrl-C
(the line discipline sends the interrupt to the programs of the terminal, and Wine gives the
program the console's Ctrl-C).

A batch run programs zora-sim's chip on a paced line at 9600 baud and gets Ctrl-C once its
progress shows: it must stop at its next exchange, with "Operation interrupted." on the console,
exit code 130 and the log line ending with "interrupted".

With "window", the program opens its main dialog, which connects to the adapter; once the
simulator has seen it, Ctrl-C closes the dialog as its close command does: exit code 130 and
VELDOR.INI stored with every setting of the dialog.

SHIMS names the line shims for 64-bit and 32-bit Wine, separated by spaces.
"""
import fcntl
import os
import pty
import re
import select
import shutil
import subprocess
import sys
import tempfile
import termios
import time

ROOT = os.path.realpath(os.path.join(os.path.dirname(__file__), "..", "..", ".."))
WINE_RUN = os.path.join(ROOT, "tools", "wine-run.sh")
DEVICE = "ZORA16F216"


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


def main():
    if len(sys.argv) not in (6, 7) or sys.argv[6:] not in ([], ["window"]):
        sys.exit(__doc__)
    sim, shims, app, com, image = sys.argv[1:6]
    window = sys.argv[6:] == ["window"]
    work = tempfile.mkdtemp(prefix="veldor-exe-interrupt.")
    sim_process = None
    try:
        os.mkdir(os.path.join(work, "app"))
        for name in ("VELDOR.EXE", "VELDOR.DLL", "DEVICE.CFG"):
            shutil.copy(os.path.join(app, name), os.path.join(work, "app", name))
        with open(os.path.join(work, "app", "VELDOR.INI"), "w", newline="") as ini:
            ini.write("[Program Device System]\r\nPort=COM%s\r\n" % com)
        shutil.copy(image, os.path.join(work, "image.txt"))

        port = os.path.join(work, "port")
        # The simulator in a session of its own: the terminal's interrupt is not for it.
        traffic = os.path.join(work, "traffic.log")
        sim_process = subprocess.Popen(
            [sim, "--link", port, "--chip", DEVICE, "--pace", "--log", traffic],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        while not os.path.exists(port):
            if sim_process.poll() is not None:
                sys.exit("zora-sim ended without a port")
            time.sleep(0.01)
        subprocess.run(["stty", "-F", port, "9600"], check=True)
        # Wine's server starts outside the terminal's session, so that the interrupt reaches
        # only the program.
        subprocess.run([WINE_RUN, "cmd", "/c", "rem"], stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)

        master, slave = pty.openpty()

        def controlling_terminal():
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)

        environment = dict(os.environ, LD_PRELOAD=shims)
        arguments = [] if window else [
            "/CMD:PRG", "/DEV:" + DEVICE, "/SVOLT:3.0", "/PE:1", "/PC:1", "/PV:1", "/PB:0",
            "/BR:9600", windows_path(os.path.join(work, "image.txt"))]
        program = subprocess.Popen(
            [WINE_RUN, "--com", "%s=%s" % (com, port), "--",
             os.path.join(work, "app", "VELDOR.EXE")] + arguments,
            stdin=slave, stdout=slave, stderr=slave, env=environment,
            start_new_session=True, preexec_fn=controlling_terminal)
        os.close(slave)

        screen = b""
        interrupted = False
        while True:
            readable, _, _ = select.select([master], [], [], 0.2)
            if readable:
                try:
                    data = os.read(master, 4096)
                except OSError:  # the last program closed the terminal
                    break
                if not data:
                    break
                screen += data
            # The programming has begun: its phase shows on the progress line. The dialog is
            # up once it has talked to the adapter.
            if window:
                started = os.path.exists(traffic) and os.path.getsize(traffic) > 0
            else:
                started = b"Erase check in progress" in screen
            if not interrupted and started:
                os.write(master, b"\x03")
                interrupted = True
            if program.poll() is not None and not readable:
                break
        status = program.wait()
        os.close(master)
        sim_process.terminate()
        sim_process.wait()
        sim_process = None

        text = screen.decode("latin-1").replace("\r", "")
        failures = []
        if not interrupted:
            failures.append("the dialog never talked to the adapter" if window
                            else "the run never showed its erase check")
        if status != 130:
            failures.append("exit code %d, not 130" % status)
        if window:
            settings = open(os.path.join(work, "app", "VELDOR.INI"), encoding="latin-1").read()
            if "\nReadOut=" not in settings:
                failures.append("the dialog's settings were not stored:\n" + settings)
        elif "Operation interrupted." not in text:
            failures.append("the console did not get \"Operation interrupted.\"")
        if not window:
            log = open(os.path.join(work, "app", "VELDOR.LOG"), encoding="latin-1").read()
            if not re.search(r" %s Program File .* --> interrupted\r?$" % DEVICE, log, re.M):
                failures.append("the log has no interrupted program line:\n" + log)
        if failures:
            print("the terminal showed:\n" + text)
            sys.exit("\n".join(failures))
        print("closed with 130, settings stored" if window
              else "stopped with 130, log line interrupted")
    finally:
        if sim_process is not None:
            sim_process.kill()
            sim_process.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
