#!/usr/bin/env python3
"""Prints every leaf below one model dictionary of a settings file, one "path=type:value" line
each, as a second property-list implementation reads it. Reals are printed as the bits of the
32-bit float they hold, and a real that a 32-bit float cannot hold exactly is reported."""
import plistlib
import struct
import sys


def walk(path, value):
    if isinstance(value, dict):
        if not value:
            print(path + "={}")
        for key, item in value.items():
            walk(path + "/" + key if path else key, item)
    elif isinstance(value, bool):
        print("%s=bool:%s" % (path, value))
    elif isinstance(value, int):
        print("%s=int:%d" % (path, value))
    elif isinstance(value, float):
        narrowed = struct.unpack("<f", struct.pack("<f", value))[0]
        if narrowed != value:
            print("%s=inexact:%r" % (path, value))
        else:
            print("%s=real:%08x" % (path, struct.unpack("<I", struct.pack("<f", value))[0]))
    elif isinstance(value, str):
        print("%s=str:%s" % (path, value))
    else:
        print("%s=other:%r" % (path, value))


with open(sys.argv[1], "rb") as f:
    tree = plistlib.load(f, fmt=plistlib.FMT_XML)
walk("", tree[sys.argv[2]])
