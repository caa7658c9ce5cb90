#!/usr/bin/env python3
"""exe_batch_e2e.py ZORA_SIM SHIMS APP_FOLDER COM_NUMBER

VELDOR.EXE's batch mode under Wine against zora-sim, as a production line runs it: each case
starts a simulated chip, runs the program with a /CMD: on its command line (from a .bat file in
a console, or started directly as another program starts it), and checks the exit code, the
line the run wrote into VELDOR.LOG beside the program, what the chip holds afterwards and, in a
console, the status texts there. The port is COM<COM_NUMBER>, named in VELDOR.INI (the
command line's /COM: reaches COM1 to COM4 only); a batch run must leave that file as it was.

SHIMS names the line shims for 64-bit and 32-bit Wine (LD_PRELOAD, pty_line_shim.c).
"""
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import wine_bench as bench  # noqa: E402

TARGET = "/DEV:ZORA16F216 /SVOLT:3.0"
# A malformed third line: "0x03" is no byte of QX-Text.
BAD_IMAGE = "@C000\r\n01 02\r\n0x03\r\nq\r\n"
LOG_HEADER = ("ZORA16 Programmer Logfile\r\n\r\n"
              "Each line has the format \"Date Time Device Operation --> Result\".\r\n\r\n")
READ_OUT = ("@C000\r\n31 40 00 04 B2 40 80 5A 20 01 D2 D3 22 00 D2 E3\r\n"
            "21 00 3F 40 00 50 1F 83 FE 23 F9 3F FF FF FF FF\r\nq\r\n")


def read_file(path):
    if not os.path.exists(path):
        return None
    with open(path, newline="") as f:
        return f.read()


def intel_hex_bytes(text):
    """The bytes of an Intel-Hex file with CR LF line ends, valid checksums and an end record;
    None if it is not one."""
    if text is None or not text.endswith(":00000001FF\r\n"):
        return None
    memory = {}
    for line in text.split("\r\n")[:-1]:
        raw = bytes.fromhex(line[1:]) if line.startswith(":") else b""
        if len(raw) < 5 or sum(raw) & 0xFF or len(raw) != raw[0] + 5:
            return None
        if raw[3] == 0:
            for n, byte in enumerate(raw[4:-1]):
                memory[(raw[1] << 8 | raw[2]) + n] = byte
    return memory


def changed_image(image):
    memory = dict(image)
    memory[0xC010] = 0x20
    return memory


# name, chip at the start ("erased", "image" or a function of the image), command line after
# the program's name ({image}, {bad} and {work} are Windows paths), in a console or not, exit
# code, the log line after date and time (None: the run writes none), a check of the chip's
# memory and fuse and of the working folder, and the texts the console must show.
CASES = [
    ("program", "erased",
     '/CMD:PRG %s /PE:0 /PC:1 /PV:1 /PB:0 "{image}"' % TARGET, True, 0,
     'ZORA16F216 Program File "{image}" with EraseCheck with Verify --> Ok.\r\n',
     lambda chip, fuse, image, work: bench.holds(chip, image) and not fuse,
     ["Connecting to adapter...", "Program successful."]),
    ("verify", "image",
     '/CMD:VFY %s /E:2 "{image}"' % TARGET, False, 0,
     'ZORA16F216 Verify File "{image}" --> Ok.\r\n',
     lambda chip, fuse, image, work: bench.holds(chip, image), []),
    ("read out into a folder with a blank", "image",
     '%s /CMD:READ /RO:2 /RRANGE:0xC000,0x20 /RFILE:"{work}\\out.txt",1' % TARGET, True, 0,
     'ZORA16F216 Read Out by Range (Start: 0xC000, Length: 0x0020) into File "{work}\\out.txt"'
     ' --> Ok.\r\n',
     lambda chip, fuse, image, work: read_file(os.path.join(work, "out.txt")) == READ_OUT,
     ["Readout successful."]),
    ("read out into the image's folder", "image",
     '%s "{image}" /CMD:READ /RO:2 /RRANGE:0xC000,0x20 /RFILE:near.txt,2' % TARGET, False, 0,
     'ZORA16F216 Read Out by Range (Start: 0xC000, Length: 0x0020) into File "{work}\\near.txt"'
     ' --> Ok.\r\n',
     lambda chip, fuse, image, work: intel_hex_bytes(read_file(os.path.join(work, "near.txt")))
     == {a: image.get(a, 0xFF) for a in range(0xC000, 0xC020)}, []),
    ("a difference", changed_image,
     '/CMD:VFY %s "{image}"' % TARGET, True, 101,
     'ZORA16F216 Verify File "{image}" --> Error at target address C010.\r\n',
     lambda chip, fuse, image, work: chip.get(0xC010) == 0x20,
     ["Verification error at target address 0xC010!"]),
    ("a line error in the image", "erased",
     '/CMD:PRG %s /PB:0 "{bad}"' % TARGET, True, 100,
     'ZORA16F216 Program File "{bad}" with EraseCheck with Verify --> Error in file (line 3).\r\n',
     lambda chip, fuse, image, work: bench.erased(chip),
     ["Error reading file (line 3)!"]),
    ("an unknown command", "image",
     '/CMD:PROG %s "{image}"' % TARGET, False, 102, None,
     lambda chip, fuse, image, work: bench.holds(chip, image), []),
    ("a port beyond /COM:'s", "image",
     '/CMD:VFY /COM:5 %s "{image}"' % TARGET, False, 103, None,
     lambda chip, fuse, image, work: bench.holds(chip, image), []),
    ("a read-out without a file", "image",
     '/CMD:READ %s' % TARGET, True, 104, None,
     lambda chip, fuse, image, work: bench.holds(chip, image), []),
]


def main():
    sim, shims, build_app, com = bench.chip_arguments(__doc__)
    root = bench.scratch("exe-batch")
    work = bench.images_folder(root)
    app = bench.AppFolder(build_app, os.path.join(root, "app"))
    ini = "[Program Device System]\nPort=COM%d\n" % com
    app.write_ini(ini)
    image_file, image = bench.sample_image(work)
    with open(os.path.join(work, "bad.txt"), "w", newline="") as f:
        f.write(BAD_IMAGE)
    names = {"image": bench.windows_path(image_file),
             "bad": bench.windows_path(os.path.join(work, "bad.txt")),
             "work": bench.windows_path(work)}

    failed = []
    lock = bench.com_lock(com)
    for case in CASES:
        began = time.time()
        problems = run_case(case, sim, shims, com, root, app, ini, image, work, names)
        print("%s %s (%.1f s)" % ("FAIL" if problems else "ok  ", case[0], time.time() - began))
        for problem in problems:
            print("    " + problem.replace("\n", "\n    "))
        if problems:
            failed.append(case[0])
    lock.close()
    if failed:
        print("\n%d of %d cases failed (%s); the files are in %s"
              % (len(failed), len(CASES), ", ".join(failed), root))
        sys.exit(1)
    bench.shutil.rmtree(root)
    print("%d passed, 0 failed" % len(CASES))


def run_case(case, sim, shims, com, root, app, ini, image, work, names):
    """Runs one case; what went wrong, if anything."""
    name, start, arguments, console, code, log_line, check, texts = case
    problems = []
    arguments = arguments.format(**names)
    memory = {} if start == "erased" else image if start == "image" else start(image)
    app.remove("VELDOR.LOG")
    chip = bench.Chip(sim, root, memory)
    began = time.time()
    try:
        if console:
            # A .bat file as a production line has it: the program, then its exit code.
            batch = os.path.join(root, "run.bat")
            with open(batch, "w", newline="\r\n") as f:
                f.write('@echo off\n"%s" %s\nexit /b %%ERRORLEVEL%%\n'
                        % (bench.windows_path(app.exe), arguments))
            run = bench.run_in_console(shims, com, chip.link, [bench.windows_path(batch)],
                                       cwd=root)
        else:
            run = bench.run_wine(shims, com, chip.link, app.exe, split(arguments), cwd=root)
    finally:
        ended = time.time()
        try:
            memory_after, fuse_after = chip.stop()
        except Exception as error:  # noqa: BLE001 - the case's failure, not the script's
            chip.kill()
            return problems + ["the chip's state: %s" % error]
    if run.status != code:
        problems.append("exit code %s, not %d; %r" % (run.status, code, run))
    if log_line is None:
        if os.path.exists(app.file("VELDOR.LOG")):
            problems.append("a log was written: %r" % app.read("VELDOR.LOG"))
    elif not os.path.exists(app.file("VELDOR.LOG")):
        problems.append("no VELDOR.LOG beside the program")
    else:
        log = app.read("VELDOR.LOG")
        if not log.startswith(LOG_HEADER):
            problems.append("the log does not begin with its header: %r" % log)
        if log.count("\r\n") != LOG_HEADER.count("\r\n") + 1:
            problems.append("the log holds more or less than the header and one line: %r" % log)
        date, rest = bench.last_log_line(log)
        if rest != log_line.format(**names):
            problems.append("log line %r, not %r" % (rest, log_line.format(**names)))
        if not bench.log_date_is(date, (began, ended)):
            problems.append("the log line's date and time %r are not those of the run" % date)
    if not check(memory_after, fuse_after, image, work):
        problems.append("the chip or the folder does not hold what the run should leave")
    # (Wine's console passes the progress line's erase sequences through as text, so that a
    # text may share its row with their remains.)
    for text in texts:
        if not any(text in line for line in run.output.splitlines()):
            problems.append("the console did not show %r; it showed:\n%s" % (text, run.output))
    if app.read("VELDOR.INI").replace("\r\n", "\n") != ini:
        problems.append("the batch run changed VELDOR.INI: %r" % app.read("VELDOR.INI"))
    return problems


def split(command_line):
    """The arguments of a command line whose only quoted ones are whole, for a direct start."""
    arguments = []
    rest = command_line.strip()
    while rest:
        if rest.startswith('"'):
            end = rest.index('"', 1)
            arguments.append(rest[1:end])
            rest = rest[end + 1:].strip()
        else:
            word, _, rest = rest.partition(" ")
            arguments.append(word)
            rest = rest.strip()
    return arguments


if __name__ == "__main__":
    main()
