#!/usr/bin/env python3
"""Checks a Windows program for what makes two builds of one commit differ.

    pe_check.py PROGRAM [--no-path DIR]...

Fails (exit 1, one line for each finding) when the PE file holds a time stamp (the COFF
header, the export, import, resource and debug directories) or one of the named folders (as
UTF-8 or UTF-16 bytes, with / or \\ between the parts). Prints "ok" otherwise.
"""
import struct
import sys


def sections(data, pe):
    count = struct.unpack_from("<H", data, pe + 6)[0]
    opt_size = struct.unpack_from("<H", data, pe + 20)[0]
    table = pe + 24 + opt_size
    out = []
    for i in range(count):
        vsize, va, raw_size, raw_ptr = struct.unpack_from("<IIII", data, table + i * 40 + 8)
        out.append((va, max(vsize, raw_size), raw_ptr))
    return out


def to_offset(secs, rva):
    for va, size, raw in secs:
        if va <= rva < va + size:
            return raw + rva - va
    return None


def stamps(data):
    """(place, value) for every time stamp field of the file."""
    if data[:2] != b"MZ":
        raise ValueError("not a PE file")
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        raise ValueError("not a PE file")
    found = [("COFF header", struct.unpack_from("<I", data, pe + 8)[0])]
    opt = pe + 24
    magic = struct.unpack_from("<H", data, opt)[0]
    dirs = opt + (112 if magic == 0x20B else 96)
    secs = sections(data, pe)

    def directory(index):
        rva, size = struct.unpack_from("<II", data, dirs + index * 8)
        return (to_offset(secs, rva), size) if rva else (None, 0)

    at, _ = directory(0)
    if at is not None:
        found.append(("export directory", struct.unpack_from("<I", data, at + 4)[0]))
    at, _ = directory(1)
    if at is not None:
        while True:
            lookup, stamp, _, name, thunk = struct.unpack_from("<IIIII", data, at)
            if not (lookup or name or thunk):
                break
            found.append(("import descriptor", stamp))
            at += 20
    base, _ = directory(2)
    if base is not None:
        todo, seen = [base], set()
        while todo:
            at = todo.pop()
            if at in seen:
                continue
            seen.add(at)
            found.append(("resource directory", struct.unpack_from("<I", data, at + 4)[0]))
            named, ids = struct.unpack_from("<HH", data, at + 12)
            for i in range(named + ids):
                _, child = struct.unpack_from("<II", data, at + 16 + i * 8)
                if child & 0x80000000:
                    todo.append(base + (child & 0x7FFFFFFF))
    at, size = directory(6)
    if at is not None:
        for i in range(size // 28):
            found.append(("debug directory", struct.unpack_from("<I", data, at + i * 28 + 4)[0]))
    return found


def main(argv):
    if not argv or argv[0].startswith("-"):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    program, paths = argv[0], []
    rest = argv[1:]
    while rest:
        if rest[0] != "--no-path" or len(rest) < 2:
            print(__doc__.strip(), file=sys.stderr)
            return 2
        paths.append(rest[1].rstrip("/"))
        rest = rest[2:]
    data = open(program, "rb").read()
    bad = [f"{program}: {place} has the time stamp {value:#x}" for place, value in stamps(data) if value]
    for p in paths:
        for form in {p, p.replace("/", "\\")}:
            for enc in ("utf-8", "utf-16-le"):
                if form.encode(enc) in data:
                    bad.append(f"{program}: holds the folder {form} ({enc})")
    for line in bad:
        print(line)
    if not bad:
        print(f"{program}: ok (no time stamp, no build folder)")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
