"""Result codes of libveldor, their texts, and the exceptions that carry them.

Every function of the library answers with one signed result code: 0 success, -1 success of a
comparing operation, -2 to -28 errors with a fixed text each, and positive values that carry
data: 0x10000 + line (an image file could not be read at that line), 0x30000 + line (an invalid
target address in the image file at that line), or, up to 0xFFFF, the target address of the
first difference that a verify or an erase check found.
"""

__all__ = [
    "OK", "NO_DIFFERENCE", "RESULT_TEXTS", "DIFFERENCE_TEXTS", "VeldorError", "ImageFileError",
    "DifferenceError", "result_text", "error_for",
    "E_COMMUNICATION",
    "E_TARGET_NOT_CONNECTED",
    "E_ADAPTER_NOT_CONNECTED",
    "E_JTAG_VERSION",
    "E_PUC_FAILED",
    "E_SYNCHRONIZATION",
    "E_WRONG_ADAPTER",
    "E_UNKNOWN_TARGET",
    "E_WRONG_TARGET",
    "E_NO_TARGET_SELECTED",
    "E_FUSE_BLOWN",
    "E_BLOW_FUSE_FAILED",
    "E_VCC_MISSING",
    "E_WRONG_VCC",
    "E_WRONG_BAUDRATE",
    "E_PORT",
    "E_DEVICE_CFG",
    "E_GENERAL",
    "E_RANGE",
    "E_ARGUMENT",
    "E_FILE_IO",
    "E_FILE_TYPE",
    "E_END_OF_FILE",
    "E_PROJECT_INI",
    "E_VCC_TOO_LOW",
    "E_FUSE_NOT_RELEASED",
    "E_READ_OUT_PROHIBITED",
]

OK = 0
NO_DIFFERENCE = -1

# The texts that the programmer shows for the error codes.
RESULT_TEXTS = {
    -2: "Communication failed!",
    -3: "Target not connected!",
    -4: "Adapter not connected!",
    -5: "Wrong JTAG version!",
    -6: "PUC failed!",
    -7: "Synchronization with adapter failed!",
    -8: "The present adapter is not a ZORA-VELDOR!",
    -9: "Unknown target!",
    -10: "Wrong target!",
    -11: "No target selected!",
    -12: "Target fuse is blown!",
    -13: "Blow fuse failed!",
    -14: "Missing setting of Vcc!",
    -15: "Wrong Vcc selected!",
    -16: "Wrong baudrate!",
    -17: "Communication port error!",
    -18: "DEVICE.CFG corrupted!",
    -19: "General error!",
    -20: "The selected range is invalid!",
    -21: "Wrong argument!",
    -22: "Error during file I/O.",
    -23: "File type could not be detected!",
    -24: "Unexpected end of file!",
    -25: "PROJECT.INI corrupted!",
    -26: "Selected Vcc too low for programming!",
    -27: "Fuse not released for this device!",
    -28: "Read-out and Verify without Programming prohibited for this device!",
}

# Names of the error codes, as the C header has them (VELDOR_E_...).
E_COMMUNICATION = -2
E_TARGET_NOT_CONNECTED = -3
E_ADAPTER_NOT_CONNECTED = -4
E_JTAG_VERSION = -5
E_PUC_FAILED = -6
E_SYNCHRONIZATION = -7
E_WRONG_ADAPTER = -8
E_UNKNOWN_TARGET = -9
E_WRONG_TARGET = -10
E_NO_TARGET_SELECTED = -11
E_FUSE_BLOWN = -12
E_BLOW_FUSE_FAILED = -13
E_VCC_MISSING = -14
E_WRONG_VCC = -15
E_WRONG_BAUDRATE = -16
E_PORT = -17
E_DEVICE_CFG = -18
E_GENERAL = -19
E_RANGE = -20
E_ARGUMENT = -21
E_FILE_IO = -22
E_FILE_TYPE = -23
E_END_OF_FILE = -24
E_PROJECT_INI = -25
E_VCC_TOO_LOW = -26
E_FUSE_NOT_RELEASED = -27
E_READ_OUT_PROHIBITED = -28

_LINE_ERROR = 0x10000
_ADDRESS_ERROR = 0x30000
_LINE_MASK = 0xFFFF

# A difference is reported with the text of the check that found it, which the library names
# with its last progress notification (the erase check's 13, the verify's 17).
DIFFERENCE_TEXTS = {
    13: "Erase check error at target address 0x%04X!",
    15: "Pattern check error at target address 0x%04X!",
    17: "Verification error at target address 0x%04X!",
}
_DEFAULT_DIFFERENCE_TEXT = DIFFERENCE_TEXTS[17]


class VeldorError(Exception):
    """A result of the library that is not a success: `code` is the result code, `text` what
    the programmer shows for it."""

    def __init__(self, code, text, function=None):
        self.code = code
        self.text = text
        self.function = function
        message = text if function is None else "%s: %s" % (function, text)
        super().__init__(message)


class ImageFileError(VeldorError):
    """An image file that could not be read at a line (`line`); `invalid_address` is true when
    the line holds a target address outside the device's memory."""

    def __init__(self, code, function=None):
        self.line = code & _LINE_MASK
        self.invalid_address = (code & ~_LINE_MASK) == _ADDRESS_ERROR
        text = ("Error reading file. Target address invalid (line %d)!" if self.invalid_address
                else "Error reading file (line %d)!") % self.line
        super().__init__(code, text, function)


class DifferenceError(VeldorError):
    """A verify, erase check or pattern check found a word that differs: `address` is the
    target address of the first one."""

    def __init__(self, code, notify_code=None, function=None):
        self.address = code
        text = DIFFERENCE_TEXTS.get(notify_code, _DEFAULT_DIFFERENCE_TEXT) % code
        super().__init__(code, text, function)


def result_text(code):
    """The text of a result code: "Ok." for the two successes, the error's text, or the
    image-file and difference texts for the positive results."""
    if code in (OK, NO_DIFFERENCE):
        return "Ok."
    return error_for(code).text


def error_for(code, notify_code=None, function=None):
    """The exception for a result code that is not a success."""
    if code < NO_DIFFERENCE:
        return VeldorError(code, RESULT_TEXTS.get(code, "Unknown result %d!" % code), function)
    if code > _LINE_MASK and (code & ~_LINE_MASK) in (_LINE_ERROR, _ADDRESS_ERROR):
        return ImageFileError(code, function)
    if 0 < code <= _LINE_MASK:
        return DifferenceError(code, notify_code, function)
    return VeldorError(code, "Unknown result %d!" % code, function)
