"""The binding against the library's C interface and the programmer's texts, and the library's
answers that need no adapter."""
import ctypes
import os
import re
import tempfile
import unittest
from pathlib import Path
from unittest import mock

import veldor
from veldor import _native

from support import SOURCE_ROOT, library_folder


def header_exports():
    """{name: number of arguments} of every function that veldor.h exports."""
    text = (SOURCE_ROOT / "include" / "veldor.h").read_text()
    exports = {}
    for name, arguments in re.findall(r"VELDOR_EXPORT\s+int32_t\s+VELDOR_CALL\s+(\w+)\(([^)]*)\)",
                                      text):
        arguments = " ".join(arguments.split())
        exports[name] = 0 if arguments == "void" else arguments.count(",") + 1
    return exports


def string_table():
    """{id: text} of the programmer's string table."""
    text = (SOURCE_ROOT / "frontend" / "res" / "string_table.cpp").read_text()
    return {int(i): t.encode().decode("unicode_escape")
            for i, t in re.findall(r'StringEntry\{(\d+),\s*"((?:[^"\\]|\\.)*)"\}', text)}


class InterfaceTest(unittest.TestCase):
    def test_every_export_of_the_header_is_declared_with_its_arguments(self):
        exports = header_exports()
        self.assertEqual(len(exports), 24)
        self.assertEqual({n: len(a) for n, a in _native.EXPORTS.items()}, exports)
        raw = veldor.Library().raw
        for name, arguments in _native.EXPORTS.items():
            with self.subTest(name=name):
                function = getattr(raw, name)
                self.assertEqual(function.argtypes, arguments)
                self.assertIs(function.restype, ctypes.c_int32)

    def test_every_export_has_a_typed_method(self):
        library = veldor.Library()
        for name in header_exports():
            method = re.sub(r"(?<=[a-z])(?=[A-Z])", "_", name).lower().replace("__", "_")
            with self.subTest(name=name):
                self.assertTrue(callable(getattr(library, method, None)), method)

    def test_texts_are_the_programmers_texts(self):
        table = string_table()
        for code, text in veldor.RESULT_TEXTS.items():
            self.assertEqual(text, table[9000 - code], code)
        for code, text in veldor.STEP_TEXTS.items():
            self.assertEqual(text, table[10000 + code], code)
        self.assertEqual(veldor.DIFFERENCE_TEXTS[13], table[20013])
        self.assertEqual(veldor.DIFFERENCE_TEXTS[17], table[20017])
        self.assertEqual(veldor.error_for(0x10000 + 7).text, table[137] % 7)
        self.assertEqual(veldor.error_for(0x30000 + 9).text, table[138] % 9)
        self.assertEqual(veldor.result_text(-1), table[9000])


class ResultTest(unittest.TestCase):
    def test_each_kind_of_result_gives_its_exception(self):
        cases = [
            # code, last step, class, text, attributes
            (-2, None, veldor.VeldorError, "Communication failed!", {}),
            (-28, None, veldor.VeldorError,
             "Read-out and Verify without Programming prohibited for this device!", {}),
            (-40, None, veldor.VeldorError, "Unknown result -40!", {}),
            (0x10000 + 12, None, veldor.ImageFileError, "Error reading file (line 12)!",
             {"line": 12, "invalid_address": False}),
            (0x30000 + 3, None, veldor.ImageFileError,
             "Error reading file. Target address invalid (line 3)!",
             {"line": 3, "invalid_address": True}),
            (0xC004, 17, veldor.DifferenceError, "Verification error at target address 0xC004!",
             {"address": 0xC004}),
            (0x1000, 13, veldor.DifferenceError, "Erase check error at target address 0x1000!",
             {"address": 0x1000}),
        ]
        for code, step, kind, text, attributes in cases:
            with self.subTest(code=code):
                error = veldor.error_for(code, step, "Verify")
                self.assertIs(type(error), kind)
                self.assertEqual((error.code, error.text), (code, text))
                self.assertEqual(str(error), "Verify: " + text)
                for name, value in attributes.items():
                    self.assertEqual(getattr(error, name), value)


class LoadingTest(unittest.TestCase):
    def test_places_in_order(self):
        folder = library_folder()
        with tempfile.TemporaryDirectory() as empty:
            cases = [
                # explicit, $VELDOR_LIBRARY, found or the error's words
                (str(folder), None, folder / "libveldor.so.0"),
                (str(folder / "libveldor.so"), None, folder / "libveldor.so"),
                (None, str(folder), folder / "libveldor.so.0"),
                # the variable names no library: an error, not the installed copy
                (None, empty, "%s ($VELDOR_LIBRARY)" % empty),
                (empty, str(folder), "%s (given)" % empty),
            ]
            for explicit, variable, expected in cases:
                with self.subTest(explicit=explicit, variable=variable):
                    environment = {} if variable is None else {"VELDOR_LIBRARY": variable}
                    with mock.patch.dict(os.environ, environment, clear=False):
                        if variable is None:
                            os.environ.pop("VELDOR_LIBRARY", None)
                        if isinstance(expected, Path):
                            self.assertEqual(veldor.find_library(explicit), expected)
                        else:
                            with self.assertRaises(veldor.LibraryNotFound) as caught:
                                veldor.find_library(explicit)
                            self.assertIn(expected, str(caught.exception))
                            self.assertIn("VELDOR_LIBRARY=", str(caught.exception))

    def test_without_the_variable_the_installed_copies_are_searched(self):
        folder = library_folder()
        with tempfile.TemporaryDirectory() as empty, \
                mock.patch.dict(os.environ, {}, clear=False), \
                mock.patch.object(_native, "INSTALLED_FOLDERS", (Path(empty) / "usr", folder)):
            os.environ.pop("VELDOR_LIBRARY", None)
            self.assertEqual(veldor.find_library(), folder / "libveldor.so.0")

    def test_a_module_installed_under_a_prefix_finds_the_prefixs_library(self):
        module = Path("/opt/x/lib/python3/dist-packages/veldor/_native.py")
        with mock.patch.object(_native, "__file__", str(module)):
            self.assertEqual(_native._installed_with_module(), Path("/opt/x/lib/veldor"))


class WithoutAdapterTest(unittest.TestCase):
    def setUp(self):
        self.library = veldor.Library()

    def test_failures_raise_the_result_code_and_its_text(self):
        missing_port = os.path.join(tempfile.gettempdir(), "veldor-no-such-port-%d" % os.getpid())
        cases = [
            (lambda: self.library.init_com(missing_port, 4800), -16, "Wrong baudrate!"),
            (lambda: self.library.init_com(missing_port, 9600), -17, "Communication port error!"),
            (lambda: self.library.set_device_type("NO-SUCH-DEVICE"), -10, "Wrong target!"),
            (lambda: self.library.read_out_data(0xF000, 16), -4, "Adapter not connected!"),
        ]
        for call, code, text in cases:
            with self.subTest(code=code):
                with self.assertRaises(veldor.VeldorError) as caught:
                    call()
                self.assertEqual((caught.exception.code, caught.exception.text), (code, text))

    def test_devices_are_those_of_the_device_file(self):
        config = (library_folder() / "DEVICE.CFG").read_text(encoding="latin-1")
        names = re.findall(r"^\s*DEVICENAME\s*=\s*(\S+)", config, re.M | re.I)
        devices = self.library.devices()
        self.assertEqual([d.name for d in devices], names)
        f216 = next(d for d in devices if d.name == "ZORA16F216")
        flash = [a for a in f216.areas if a.kind == "main flash"]
        self.assertEqual(sum(a.length for a in flash), 16 * 1024)
        self.assertLessEqual(f216.vcc_min, 3000)
        self.assertLessEqual(3000, f216.vcc_max)
        self.assertEqual(len(f216.identification), 24)
        self.assertEqual(len(f216.default_options), 14)


if __name__ == "__main__":
    unittest.main()
