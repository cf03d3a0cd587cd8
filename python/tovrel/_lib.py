"""Loading libtovrel: the copy inside the package, or the one TOVREL_LIBRARY names."""
from __future__ import annotations

import ctypes
import os
from pathlib import Path
from typing import Callable, Dict, Optional, Tuple

# The input forms of the JSON calls.
FORM_RECORD = 0
FORM_XML = 1
FORM_ITEMS = 2
FORM_XML_FILE = 3

# The calls this package uses; a library without one is older than the package.
_REQUIRED = ("TOVREL", "TOVREL_BATCH_PTRS_CHECKED", "TOVREL_BATCH_CHECKED", "TOVREL_GROUP_JSON",
             "TOVREL_EXPLAIN_JSON", "TOVREL_WARNING_CODE", "TOVREL_WARNING_TEXT",
             "TOVREL_TABLES_JSON")

_BUNDLED = Path(__file__).resolve().parent / "libtovrel.so.4"


def library_path() -> str:
    """The library to load: TOVREL_LIBRARY when set (a path, or a name such as
    libtovrel.so.4 that the dynamic loader finds), else the bundled copy."""
    chosen = os.environ.get("TOVREL_LIBRARY")
    if chosen:
        return chosen
    return str(_BUNDLED)


def _address(call: object) -> int:
    return ctypes.cast(call, ctypes.c_void_p).value or 0


class Library:
    """libtovrel's calls, declared for ctypes. ctypes releases the GIL for
    every call, so threads group in parallel."""

    def __init__(self, path: str) -> None:
        try:
            self.cdll = ctypes.CDLL(path)
        except OSError as err:
            hint = ("" if os.environ.get("TOVREL_LIBRARY") else
                    " (set TOVREL_LIBRARY to the path of an installed libtovrel.so.4)")
            raise OSError(f"cannot load libtovrel from {path}: {err}{hint}") from err
        self.path = path
        missing = [name for name in _REQUIRED if not hasattr(self.cdll, name)]
        if missing:
            raise OSError(f"{path} lacks {', '.join(missing)}: the library is older than this "
                          "package; use the library built with it")
        lib = self.cdll
        size_t, char_p = ctypes.c_size_t, ctypes.c_char_p
        lib.TOVREL_GROUP_JSON.argtypes = [ctypes.c_int, char_p, size_t, ctypes.c_void_p, size_t]
        lib.TOVREL_GROUP_JSON.restype = size_t
        lib.TOVREL_EXPLAIN_JSON.argtypes = [ctypes.c_int, char_p, size_t, ctypes.c_void_p, size_t]
        lib.TOVREL_EXPLAIN_JSON.restype = size_t
        lib.TOVREL_WARNING_CODE.argtypes = [ctypes.c_uint32]
        lib.TOVREL_WARNING_CODE.restype = char_p
        lib.TOVREL_WARNING_TEXT.argtypes = [ctypes.c_uint32]
        lib.TOVREL_WARNING_TEXT.restype = char_p
        # The addresses of the calls the compiled helper makes.
        self.batch_checked = _address(lib.TOVREL_BATCH_PTRS_CHECKED)
        self.batch_fixed_checked = _address(lib.TOVREL_BATCH_CHECKED)
        self.group_json = _address(lib.TOVREL_GROUP_JSON)
        self.explain_json = _address(lib.TOVREL_EXPLAIN_JSON)
        lib.TOVREL_TABLES_JSON.argtypes = [ctypes.c_void_p, size_t]
        lib.TOVREL_TABLES_JSON.restype = size_t
        # Each warning bit's (code, text), for turning masks into warnings.
        self.warning_bits: Dict[int, Tuple[str, str]] = {}
        for shift in range(32):
            code = lib.TOVREL_WARNING_CODE(1 << shift)
            if code is not None:
                text = lib.TOVREL_WARNING_TEXT(1 << shift) or b""
                self.warning_bits[1 << shift] = (code.decode("ascii", "replace"),
                                                 text.decode("utf-8", "replace"))

    def sized_json(self, call: Callable[..., int], *args: object) -> str:
        """The JSON text of a call with the library's size protocol: ask for the
        size, then call again with a buffer of it."""
        size = 4096
        for _ in range(4):
            buffer = ctypes.create_string_buffer(size)
            needed = call(*args, buffer, size)
            if needed == 0:
                raise MemoryError("libtovrel ran out of memory")
            if needed <= size:
                return buffer.value.decode("utf-8")
            size = needed
        raise RuntimeError("libtovrel's answer kept growing")


_library: Optional[Library] = None


def get() -> Library:
    """The loaded library, loaded on first use."""
    global _library
    if _library is None:
        _library = Library(library_path())
    return _library
