#!/usr/bin/env python3
"""installer_e2e.py ZORA_SIM SHIMS ARCH APP_FOLDER

The Windows package as a user gets it: tools/package-windows.sh makes the zip and the installer
from the build's application folder; the zip must hold the program, the DLL, DEVICE.CFG, the
readme and the manual with every picture it shows, built for ARCH. The installer then runs
silently (/S) in a Wine prefix of its own, as a user without administrator rights: it must put
the files into the user's own program folder with a Start-menu entry and an uninstaller, and the
installed VELDOR.EXE must program a simulated chip through COM1 and write VELDOR.LOG beside
itself. The silent uninstaller at the end must take the program's files and its entries away
and leave the log.

SHIMS names the line shims for 64-bit and 32-bit Wine (LD_PRELOAD, pty_line_shim.c).
"""
import os
import pwd
import re
import struct
import subprocess
import sys
import time
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import wine_bench as bench  # noqa: E402

PRODUCT = "ZORA16 Programmer"
UNINSTALL_KEY = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + PRODUCT
# The machine field of a PE file's header for each architecture.
MACHINES = {"i686": 0x014C, "x86_64": 0x8664}


def pe_machine(data):
    offset = struct.unpack_from("<I", data, 0x3C)[0]
    if data[offset:offset + 4] != b"PE\0\0":
        return None
    return struct.unpack_from("<H", data, offset + 4)[0]


def manual_pictures():
    """The pictures that the manual shows, as paths relative to its folder."""
    with open(os.path.join(bench.ROOT, "docs", "manual.md")) as f:
        return sorted(set(re.findall(r"!\[[^\]]*\]\(([^)\s]+)\)", f.read())))


class Problems(list):
    def check(self, condition, what):
        if not condition:
            self.append(what)
            print("FAIL " + what)
        return condition


def check_zip(problems, zip_file, arch):
    with zipfile.ZipFile(zip_file) as z:
        names = set(z.namelist())
        wanted = ["VELDOR.EXE", "VELDOR.DLL", "DEVICE.CFG", "README.TXT", "docs/manual.md"]
        wanted += ["docs/" + picture for picture in manual_pictures()]
        missing = [name for name in wanted if arch + "/" + name not in names]
        problems.check(not missing, "the zip lacks %s; it holds %s" % (missing, sorted(names)))
        for binary in ("VELDOR.EXE", "VELDOR.DLL"):
            if arch + "/" + binary in names:
                machine = pe_machine(z.read(arch + "/" + binary))
                problems.check(machine == MACHINES[arch], "%s in the %s zip is built for machine "
                               "%s" % (binary, arch, machine if machine is None else hex(machine)))
        if arch + "/README.TXT" in names:
            readme = z.read(arch + "/README.TXT")
            problems.check(b"\r\n" in readme and b"\n" not in readme.replace(b"\r\n", b""),
                           "the readme's lines do not all end in CR LF, as Notepad wants them")


def wait_until(condition):
    deadline = time.monotonic() + bench.HANG_LIMIT
    while not condition():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.1)
    return True


def registry_has(env, key):
    query = subprocess.run([bench.WINE_RUN, "reg", "query", key], env=env,
                           stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, timeout=bench.HANG_LIMIT)
    return query.returncode == 0


def main():
    if len(sys.argv) != 5 or sys.argv[3] not in MACHINES:
        sys.exit(__doc__)
    sim, shims, arch, build_app = sys.argv[1:]
    root = bench.scratch("installer")
    out = os.path.join(root, "out")
    problems = Problems()

    subprocess.run([os.path.join(bench.ROOT, "tools", "package-windows.sh"), arch, build_app, out],
                   check=True, stdin=subprocess.DEVNULL)
    zips = [n for n in os.listdir(out) if n.endswith("-windows-%s.zip" % arch)]
    setups = [n for n in os.listdir(out) if n.endswith("-windows-%s-setup.exe" % arch)]
    if not problems.check(len(zips) == 1 and len(setups) == 1,
                          "the package is not one zip and one installer: %s" % os.listdir(out)):
        sys.exit(1)
    check_zip(problems, os.path.join(out, zips[0]), arch)

    # A Wine prefix of the test's own stands for a fresh user account.
    prefix = os.path.join(root, "prefix")
    env = dict(os.environ, WINE_RUN_PREFIX=prefix)
    try:
        installed = run_installed(problems, env, prefix, sim, shims, out, setups[0], root, arch)
    finally:
        subprocess.run(["wineserver", "-k"], env=dict(os.environ, WINEPREFIX=prefix),
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
    if problems:
        print("\n%d checks failed; the files are in %s" % (len(problems), root))
        sys.exit(1)
    bench.shutil.rmtree(root, ignore_errors=True)
    print("installed into %s, ran and uninstalled: 1 passed, 0 failed" % installed)


def run_installed(problems, env, prefix, sim, shims, out, setup, root, arch):
    run = subprocess.run([bench.WINE_RUN, os.path.join(out, setup), "/S"], env=env,
                         stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                         stderr=subprocess.STDOUT, timeout=bench.HANG_LIMIT)
    problems.check(run.returncode == 0, "the silent installer ended with %d: %s"
                   % (run.returncode, run.stdout.decode("utf-8", "replace")))
    # Wine names the Windows user after the Linux one.
    user = os.path.join(prefix, "drive_c", "users", pwd.getpwuid(os.getuid()).pw_name)
    folder = os.path.join(user, "AppData", "Local", "Programs", PRODUCT)
    menu = os.path.join(user, "AppData", "Roaming", "Microsoft", "Windows", "Start Menu",
                        "Programs", PRODUCT)
    files = ["VELDOR.EXE", "VELDOR.DLL", "DEVICE.CFG", "README.TXT", "Uninstall.exe",
             os.path.join("docs", "manual.md")]
    files += [os.path.join("docs", p) for p in manual_pictures()]
    missing = [f for f in files if not os.path.isfile(os.path.join(folder, f))]
    if not problems.check(not missing, "the installed folder %s lacks %s" % (folder, missing)):
        return folder
    for name in ("VELDOR.EXE", "VELDOR.DLL", "DEVICE.CFG"):
        with open(os.path.join(folder, name), "rb") as a, \
                open(os.path.join(out, arch, name), "rb") as b:
            problems.check(a.read() == b.read(), "the installed %s is not the package's" % name)
    for link in (PRODUCT + ".lnk", "Uninstall %s.lnk" % PRODUCT):
        problems.check(os.path.isfile(os.path.join(menu, link)),
                       "the Start menu has no %s in %s" % (link, menu))
    problems.check(registry_has(env, UNINSTALL_KEY), "the uninstaller is not registered for "
                   "the user under " + UNINSTALL_KEY)

    # The installed program at work: the image in the user's folder, the chip on COM1.
    image_file, image = bench.sample_image(root)
    chip = bench.Chip(sim, root, {})
    try:
        run = bench.run_wine(shims, 1, chip.link, os.path.join(folder, "VELDOR.EXE"),
                             ["/CMD:PRG", "/COM:1", "/DEV:ZORA16F216", "/SVOLT:3.0", "/PB:0",
                              bench.windows_path(image_file)], env={"WINE_RUN_PREFIX": prefix})
    finally:
        memory, _ = chip.stop()
    problems.check(run.status == 0, "the installed program's batch run: %r" % run)
    problems.check(bench.holds(memory, image), "the chip does not hold the image")
    log_file = os.path.join(folder, "VELDOR.LOG")
    if problems.check(os.path.isfile(log_file), "no VELDOR.LOG beside the installed program"):
        _, line = bench.last_log_line(open(log_file, newline="").read())
        wanted = ('ZORA16F216 Program File "%s" with EraseCheck with Verify --> Ok.\r\n'
                  % bench.windows_path(image_file))
        problems.check(line == wanted, "the installed program logged %r, not %r" % (line, wanted))

    # Uninstalling: the uninstaller runs on from a copy of itself, so its work is awaited.
    run = subprocess.run([bench.WINE_RUN, os.path.join(folder, "Uninstall.exe"), "/S"], env=env,
                         stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                         stderr=subprocess.STDOUT, timeout=bench.HANG_LIMIT)
    problems.check(run.returncode == 0, "the silent uninstaller ended with %d" % run.returncode)
    gone = wait_until(lambda: not any(os.path.exists(os.path.join(folder, f)) for f in files)
                      and not os.path.exists(menu))
    problems.check(gone, "after uninstalling, %s holds %s and the Start-menu folder %s"
                   % (folder, os.listdir(folder) if os.path.isdir(folder) else "nothing",
                      "stays" if os.path.exists(menu) else "is gone"))
    problems.check(os.path.isfile(log_file), "uninstalling took the user's VELDOR.LOG away")
    problems.check(not registry_has(env, UNINSTALL_KEY), "the uninstaller's entry stays")
    return folder


if __name__ == "__main__":
    main()
