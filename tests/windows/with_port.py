#!/usr/bin/env python3
"""with_port.py COM_NUMBER PROGRAM.exe [ARGS...]

Runs a Windows test program under Wine (tools/wine-run.sh) with a console and a serial port:

  - COM<COM_NUMBER> is mapped to a pseudo-terminal in raw mode whose other end sends back every
    byte it receives (a loop-back plug), and VELDOR_TEST_PORT names it for the program;
  - standard input is a second pseudo-terminal, which Wine makes the program's console, so that
    the program can raise console control events (Ctrl-C); its output stays on our own output.

The cases of one program run side by side under ctest; they take the COM number in turn.
Exits with the program's exit code.
"""
import fcntl
import os
import pty
import subprocess
import sys
import threading
import tty


def loop_back(master):
    while True:
        try:
            data = os.read(master, 4096)
        except OSError:  # the last program closed its end
            return
        if not data:
            return
        os.write(master, data)


def drain(master):
    while True:
        try:
            if not os.read(master, 4096):
                return
        except OSError:
            return


def main():
    if len(sys.argv) < 3 or not sys.argv[1].isdigit():
        sys.exit("usage: with_port.py COM_NUMBER PROGRAM.exe [ARGS...]")
    number = sys.argv[1]
    root = os.path.realpath(os.path.join(os.path.dirname(__file__), "..", ".."))
    prefix = os.environ.get("WINE_RUN_PREFIX", os.path.join(root, "build", "wine"))
    os.makedirs(os.path.dirname(prefix), exist_ok=True)

    port_master, port_slave = pty.openpty()
    tty.setraw(port_slave)
    port = os.ttyname(port_slave)
    threading.Thread(target=loop_back, args=(port_master,), daemon=True).start()
    console_master, console_slave = pty.openpty()
    # What the console draws there is of no interest, but must not fill the terminal's buffer.
    threading.Thread(target=drain, args=(console_master,), daemon=True).start()

    with open(prefix + ".com" + number + ".lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        env = dict(os.environ, VELDOR_TEST_PORT="COM" + number)
        run = subprocess.run(
            [os.path.join(root, "tools", "wine-run.sh"), "--com", number + "=" + port, "--"]
            + sys.argv[2:],
            stdin=console_slave, env=env, close_fds=True, start_new_session=True)
    sys.exit(run.returncode)


if __name__ == "__main__":
    main()
