#!/usr/bin/env python3
"""Groups fixed-width assessment records through libtovrel.so with ctypes.

usage: group_records.py [--library PATH] RECORDS

Prints one line per record: status,cmg,motor_score,cog_score,age,
grouper_version,program_version.
"""
import argparse
import ctypes
import ctypes.util
import sys


def load(path):
    name = path or ctypes.util.find_library("tovrel")
    if not name:
        sys.exit("libtovrel.so not found: pass --library")
    lib = ctypes.CDLL(name)
    lib.TOVREL.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.POINTER(ctypes.c_int32),
                           ctypes.c_char_p, ctypes.POINTER(ctypes.c_int32),
                           ctypes.POINTER(ctypes.c_int32), ctypes.c_char_p, ctypes.c_char_p]
    lib.TOVREL.restype = ctypes.c_int
    return lib


def group(lib, record):
    cmg, motor = ctypes.create_string_buffer(6), ctypes.create_string_buffer(7)
    grouper, program = ctypes.create_string_buffer(5), ctypes.create_string_buffer(5)
    code, cog, age = ctypes.c_int32(), ctypes.c_int32(), ctypes.c_int32()
    status = lib.TOVREL(record, cmg, ctypes.byref(code), motor, ctypes.byref(cog),
                        ctypes.byref(age), grouper, program)
    text = lambda b: b.value.decode("latin-1")
    return (status, text(cmg), text(motor), cog.value, age.value, text(grouper), text(program))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--library")
    parser.add_argument("records")
    args = parser.parse_args()
    lib = load(args.library)
    with open(args.records, "rb") as f:
        for line in f:
            row = group(lib, line.rstrip(b"\r\n"))
            print(",".join(str(v) for v in row))


if __name__ == "__main__":
    main()
