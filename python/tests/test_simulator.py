"""The binding driving a simulated adapter and chip (zora-sim on a pseudo-terminal)."""
import contextlib
import os
import tempfile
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
        port = self.session.enter_context(simulator(DEVICE, state))
        self.session.callback(self.release)
        lib = self.library
        lib.init_com(port, 115200)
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

    def test_an_exception_of_the_callback_is_raised_after_the_call(self):
        class Stop(Exception):
            pass

        def stop_at_the_first_percentage(progress):
            if progress.percent is not None:
                raise Stop(progress)

        self.connect()
        self.library.set_progress_callback(stop_at_the_first_percentage)
        with self.assertRaises(Stop):
            self.library.program_file(self.image)
        # The operation itself ran to its end: the chip holds the image.
        self.library.set_progress_callback(None)
        self.library.verify_file(self.image)


if __name__ == "__main__":
    unittest.main()
