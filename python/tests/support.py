"""What the tests share: the project's source files and a zora-sim on a pseudo-terminal."""
import contextlib
import os
import shutil
import subprocess
import tempfile
import time
from pathlib import Path

SOURCE_ROOT = Path(__file__).resolve().parents[2]


def library_folder():
    """The folder of the library under test: $VELDOR_LIBRARY (the build's app/ folder)."""
    folder = os.environ.get("VELDOR_LIBRARY")
    if not folder:
        raise RuntimeError("set VELDOR_LIBRARY to the folder with libveldor.so (build/.../app)")
    path = Path(folder)
    return path if path.is_dir() else path.parent


def simulator_path():
    """zora-sim: $ZORA_SIM, else the one beside the library, else the one on the PATH."""
    if os.environ.get("ZORA_SIM"):
        return os.environ["ZORA_SIM"]
    beside = library_folder() / "zora-sim"
    if beside.is_file():
        return str(beside)
    found = shutil.which("zora-sim")
    if found is None:
        raise RuntimeError("no zora-sim: set ZORA_SIM")
    return found


@contextlib.contextmanager
def simulator(chip="ZORA16F216", state=None, pace=False):
    """Runs zora-sim with chip behind its adapter; yields the port's path. With state, the
    chip's memory is saved there when the simulator stops; with pace, it answers at the
    speed of a real line."""
    with tempfile.TemporaryDirectory() as work:
        link = os.path.join(work, "port")
        arguments = [simulator_path(), "--link", link, "--chip", chip]
        if state is not None:
            arguments += ["--state", str(state)]
        if pace:
            arguments.append("--pace")
        process = subprocess.Popen(arguments, stdout=subprocess.DEVNULL)
        try:
            for _ in range(400):
                if os.path.exists(link) or process.poll() is not None:
                    break
                time.sleep(0.01)
            if not os.path.exists(link):
                raise RuntimeError("zora-sim did not come up")
            yield link
        finally:
            process.terminate()
            process.wait(timeout=30)


def write_qx_text(path, blocks):
    """A QX-Text image of {address: bytes}."""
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
