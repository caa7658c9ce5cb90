#!/usr/bin/env python3
"""Programs and verifies a simulated ZORA16 chip through libveldor with ctypes.

    program_and_verify.py APP_DIR

APP_DIR is the folder with libveldor.so, DEVICE.CFG and zora-sim (the build's app/ folder).
The script starts zora-sim with a ZORA16F216 whose memory is kept in a state file, writes a
small QX-Text image, programs it with verify, verifies it once more, and then checks the
chip's saved memory against the image by reading the simulator's state file itself.
"""
import ctypes
import os
import subprocess
import sys
import tempfile
import time

DEVICE = "ZORA16F216"
IMAGE = {0xF000: bytes(range(0x20, 0x40)), 0xFFFE: bytes([0x00, 0xF0])}
PROGRAM_VERIFY = 0x10
NO_DIFFERENCE = -1


def write_qx_text(path, blocks):
    with open(path, "w", newline="\r\n") as f:
        for address, data in sorted(blocks.items()):
            f.write("@%04X\n" % address)
            for i in range(0, len(data), 16):
                f.write(" ".join("%02X" % b for b in data[i:i + 16]) + "\n")
        f.write("q\n")


def read_state_memory(path):
    """The chip's memory from the simulator's state file (Intel-Hex after comment lines)."""
    memory, base = {}, 0
    with open(path) as f:
        for line in f:
            line = line.strip()
            if not line.startswith(":"):
                continue
            raw = bytes.fromhex(line[1:])
            count, address, kind = raw[0], (raw[1] << 8) | raw[2], raw[3]
            if kind == 0x00:
                for i in range(count):
                    memory[base + address + i] = raw[4 + i]
            elif kind == 0x02:
                base = ((raw[4] << 8) | raw[5]) << 4
            elif kind == 0x04:
                base = ((raw[4] << 8) | raw[5]) << 16
    return memory


def main():
    app = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else ".")
    lib = ctypes.CDLL(os.path.join(app, "libveldor.so"))
    for name in ("InitCom", "SetDeviceType", "InitTarget", "ProgramFile", "VerifyFile"):
        getattr(lib, name).restype = ctypes.c_int32
    lib.InitCom.argtypes = [ctypes.c_char_p, ctypes.c_int32]
    lib.SetDeviceType.argtypes = [ctypes.c_char_p]
    lib.SetVcc.argtypes = [ctypes.c_int32]
    lib.InitTarget.argtypes = [ctypes.c_char_p]
    lib.ProgramFile.argtypes = [ctypes.c_char_p, ctypes.c_int32, ctypes.c_int32, ctypes.c_char_p]
    lib.VerifyFile.argtypes = [ctypes.c_char_p, ctypes.c_int32]

    with tempfile.TemporaryDirectory() as work:
        link = os.path.join(work, "zora")
        state = os.path.join(work, "chip.hex")
        image = os.path.join(work, "image.txt")
        write_qx_text(image, IMAGE)
        sim = subprocess.Popen([os.path.join(app, "zora-sim"), "--link", link, "--chip", DEVICE,
                                "--state", state], stdout=subprocess.DEVNULL)
        try:
            for _ in range(200):
                if os.path.exists(link):
                    break
                time.sleep(0.01)
            steps = [
                ("InitCom", lib.InitCom(link.encode(), 115200), 0),
                ("SetDeviceType", lib.SetDeviceType(DEVICE.encode()), 0),
                ("SetVcc", lib.SetVcc(3000), 0),
                ("InitTarget", lib.InitTarget(DEVICE.encode()), 0),
                ("ProgramFile", lib.ProgramFile(image.encode(), 0, PROGRAM_VERIFY, None),
                 NO_DIFFERENCE),
                ("VerifyFile", lib.VerifyFile(image.encode(), 0), NO_DIFFERENCE),
                ("ReleaseTarget", lib.ReleaseTarget(), 0),
                ("ReleaseCom", lib.ReleaseCom(), 0),
            ]
        finally:
            sim.terminate()
            sim.wait(timeout=10)
        ok = True
        for name, result, expected in steps:
            print("%-14s %d" % (name, result))
            ok &= result == expected
        memory = read_state_memory(state)
        for address, data in IMAGE.items():
            chip = bytes(memory.get(address + i, 0xFF) for i in range(len(data)))
            if chip != data:
                print("chip memory at 0x%04X differs from the image" % address)
                ok = False
        print("programmed and verified" if ok else "FAILED")
        return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
