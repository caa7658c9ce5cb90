"""The binding driving a simulated adapter and chip (zora-sim on a pseudo-terminal)."""
import contextlib
import os
import signal
import subprocess
import sys
import tempfile
import textwrap
import unittest

import veldor

from support import read_state_memory, simulator, write_qx_text

DEVICE = "ZORA16F216"
IMAGE = {0xC000: bytes(range(0x20, 0x60)), 0xFFFE: bytes([0x00, 0xC0])}


class SimulatorTest(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.TemporaryDirectory()
        self.addCleanup(self.work.cleanup)
        self.image = os.path.join(self.work.name, "image.txt")
        write_qx_text(self.image, IMAGE)
        self.state = os.path.join(self.work.name, "chip.hex")
        self.library = veldor.Library()
        self.progress = []
        self.library.set_progress_callback(self.progress.append)
        self.addCleanup(self.library.set_progress_callback, None)

    def connect(self, state=None):
        """Starts a simulator and connects its target; both end with the test (the connection
        first) or with disconnect()."""
        self.session = contextlib.ExitStack()
        self.addCleanup(self.disconnect)
        self.port = self.session.enter_context(simulator(DEVICE, state))
        self.session.callback(self.release)
        lib = self.library
        lib.init_com(self.port, 115200)
        lib.set_device_type(DEVICE)
        lib.set_vcc(3000)
        lib.init_target(DEVICE)

    def disconnect(self):
        self.session.close()

    def release(self):
        # After a failure the target may be released already.
        for step in (self.library.release_target, lambda: self.library.set_vcc(0),
                     self.library.release_com):
            try:
                step()
            except veldor.VeldorError:
                pass

    def test_program_verify_and_read_back_with_progress(self):
        self.connect(self.state)
        del self.progress[:]
        self.library.program_file(self.image, veldor.FILE_QXTEXT,
                                  veldor.PROGRAM_ERASE_MAIN | veldor.PROGRAM_VERIFY)
        programming = list(self.progress)
        self.library.verify_file(self.image)
        self.assertEqual(self.library.read_out_data(0xC000, 0x40), IMAGE[0xC000])
        self.disconnect()

        codes = [p.code for p in programming]
        self.assertIn(11, codes)                         # erasing
        self.assertTrue({19, 25} & set(codes), codes)    # programming, alone or with verify
        self.assertEqual(programming[-1], veldor.Progress(0, 0, ""))
        # One run of the percentage over all phases of the operation.
        percents = [p.percent for p in programming if p.code != 0 and p.percent is not None]
        self.assertGreater(len(set(percents)), 3, percents)
        self.assertEqual(percents, sorted(percents))
        self.assertTrue(all(p.text == veldor.STEP_TEXTS.get(p.code, "") for p in programming))

        # What the simulator saved of its chip, read without the library.
        memory = read_state_memory(self.state)
        for address, data in IMAGE.items():
            self.assertEqual(bytes(memory.get(address + i, 0xFF) for i in range(len(data))), data)

    def test_differences_and_bad_files_raise_what_they_found(self):
        bad_line = os.path.join(self.work.name, "bad.txt")
        with open(bad_line, "w", newline="\r\n") as f:
            f.write("@C000\n01 02\nZZ\nq\n")
        self.connect()
        self.library.program_data(0xC000, b"\x11\x22\x33\x44")

        with self.assertRaises(veldor.DifferenceError) as caught:
            self.library.verify_data(0xC000, b"\x11\x22\x33\x45")
        self.assertEqual(caught.exception.address, 0xC002)
        self.assertEqual(caught.exception.text, "Verification error at target address 0xC002!")

        # The connection is dropped by a failure below -1 only, so the target stays.
        with self.assertRaises(veldor.DifferenceError) as caught:
            self.library.erase_check(0xC000, 4)
        self.assertEqual(caught.exception.address, 0xC000)
        self.assertIn("Erase check error", caught.exception.text)

        with self.assertRaises(veldor.ImageFileError) as caught:
            self.library.verify_file(bad_line)
        self.assertEqual(caught.exception.line, 3)

        self.library.verify_data(0xC000, b"\x11\x22\x33\x44")

    def test_registers_and_raw_commands(self):
        self.connect()
        # The identification command answers the adapter's name and versions.
        reply = self.library.send_ssp_command(0x01, b"ZRA-NUV610")
        self.assertEqual(reply[:10], b"ZRA-NUV610")
        self.assertEqual(reply[10:14], bytes([0x03, 0x02, 0x01, 0x01]))
        # A RAM word of the peripheral area reads back what was written.
        self.library.access_sfr(0x01F0, 0xBEEF, veldor.SFR_WRITE)
        self.assertEqual(self.library.access_sfr(0x01F0), 0xBEEF)
        with self.assertRaises(ValueError):
            self.library.access_sfr(0x0010, 0x100, veldor.SFR_WRITE)
        with self.assertRaises(veldor.VeldorError) as caught:
            self.library.access_sfr(0x0201)
        self.assertEqual(caught.exception.code, veldor.E_RANGE)

    def test_an_exception_of_the_callback_stops_the_operation(self):
        class Stop(Exception):
            pass

        for stop in (Stop, KeyboardInterrupt):
            with self.subTest(stop=stop.__name__):
                heard = []

                def stop_at_the_first_percentage(progress):
                    heard.append(progress)
                    if progress.percent is not None:
                        raise stop()

                self.connect()
                self.library.set_progress_callback(stop_at_the_first_percentage)
                with self.assertRaises(stop):
                    self.library.program_file(self.image)
                # The callback heard nothing after its exception, and the operation stopped
                # before it wrote anything: the chip is still blank.
                self.assertIsNotNone(heard[-1].percent)
                self.library.set_progress_callback(None)
                self.library.init_com(self.port, 115200)
                self.library.init_target(DEVICE)
                self.library.erase_check()
                # The next operation runs: no request is left over.
                self.library.program_file(self.image)
                self.library.verify_file(self.image)
                self.disconnect()

    def test_an_exception_at_the_last_notification_leaves_the_next_call_alone(self):
        def stop_at_the_end(progress):
            if progress.code == 0:
                raise RuntimeError("at the end")

        self.connect()
        self.library.set_progress_callback(stop_at_the_end)
        with self.assertRaises(RuntimeError):
            self.library.verify_file(self.image)
        self.library.set_progress_callback(None)
        # The target was connected all along: the request came after the last exchange.
        self.library.erase_check()

    def test_ctrl_c_stops_a_running_operation(self):
        # A script programs the whole flash through a line paced like a real one; Ctrl-C
        # (SIGINT) comes once it is programming.
        flash = {0xC000: bytes((i * 7) & 0xFF for i in range(0x4000))}
        write_qx_text(self.image, flash)
        script = textwrap.dedent("""
            import signal, sys, veldor
            # Python's own Ctrl-C handling, also where the test runner ignores SIGINT.
            signal.signal(signal.SIGINT, signal.default_int_handler)
            lib = veldor.Library()
            lib.init_com(sys.argv[1], 115200)
            lib.set_device_type("ZORA16F216")
            lib.set_vcc(3000)
            lib.init_target("ZORA16F216")
            def report(progress):
                if progress.code in (19, 25) and progress.percent is not None:
                    print("programming", flush=True)
            lib.set_progress_callback(report)
            lib.program_file(sys.argv[2], flags=veldor.PROGRAM_ERASE_MAIN)
            print("done", flush=True)
        """)
        with simulator(DEVICE, self.state, pace=True) as port:
            child = subprocess.Popen([sys.executable, "-c", script, port, self.image],
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
            self.assertEqual(child.stdout.readline(), "programming\n")
            child.send_signal(signal.SIGINT)
            output, errors = child.communicate(timeout=120)
        self.assertNotIn("done", output)
        self.assertIn("KeyboardInterrupt", errors)
        self.assertNotEqual(child.returncode, 0)
        # The chip was left half-written: the end of the image is not there.
        memory = read_state_memory(self.state)
        self.assertNotEqual(bytes(memory.get(0xFF00 + i, 0xFF) for i in range(0x100)),
                            flash[0xC000][-0x100:])


if __name__ == "__main__":
    unittest.main()
