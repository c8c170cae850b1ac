#!/usr/bin/env python3
"""Builds the ZIP archives of the archive tests at test time, hostile ones
included: a small writer of its own sets every header field directly, so a
size, CRC, mode or name can be made to lie. Usage: make_archive.py OUT CASE."""
import io
import struct
import sys
import zipfile
import zlib


def raw_deflate(data, level=9):
    c = zlib.compressobj(level, zlib.DEFLATED, -15)
    return c.compress(data) + c.flush()


def entry(name, data=b"", method=0, **fields):
    payload = raw_deflate(data) if method == 8 else data
    e = dict(name=name.encode() if isinstance(name, str) else name, payload=payload, method=method,
             crc=zlib.crc32(data), csize=len(payload), usize=len(data), flag=0, made_by=20, ext_attr=0)
    e.update(fields)
    return e


def write_zip(path, entries, comment=b""):
    out = io.BytesIO()
    central = []
    for e in entries:
        offset = out.tell()
        out.write(struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, e["flag"], e["method"], 0, 0x21,
                              e["crc"] & 0xFFFFFFFF, e["csize"], e["usize"], len(e["name"]), 0))
        out.write(e["name"])
        out.write(e["payload"])
        central.append(struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, e["made_by"], 20, e["flag"], e["method"], 0,
                                   0x21, e["crc"] & 0xFFFFFFFF, e["csize"], e["usize"], len(e["name"]), 0, 0, 0, 0,
                                   e["ext_attr"], offset) + e["name"])
    cd_offset = out.tell()
    for c in central:
        out.write(c)
    cd_size = out.tell() - cd_offset
    out.write(struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(entries), len(entries), cd_size, cd_offset,
                          len(comment)) + comment)
    with open(path, "wb") as f:
        f.write(out.getvalue())


def ratio_entry(name, ratio):
    """A deflated entry whose sizes are exactly ratio:1."""
    noise = bytes((i * 7919) % 251 for i in range(12))
    for zeros in range(1, 200000):
        data = noise + b"\0" * zeros
        if len(data) == ratio * len(raw_deflate(data)):
            return entry(name, data, 8)
    raise SystemExit("no exact ratio found")


def main():
    out, case = sys.argv[1], sys.argv[2]
    simple = {
        "good": [entry("raw/"), entry("raw/1_c.txt", b"GET / HTTP/1.1\r\n\r\n"),
                 entry("raw/1_s.txt", b"HTTP/1.1 200 OK\r\n\r\n" + b"z" * 5000, 8), entry("empty.txt")],
        "empty": [],
        "dir-with-data": [entry("d/", b"x")],
        "stored-size-mismatch": [entry("a.txt", b"abc", usize=4)],
        "flipped-crc": [entry("a.txt", b"hello hello hello", 8, crc=zlib.crc32(b"hello hello hello") ^ 1)],
        "unix-symlink-mode": [entry("link", b"target", made_by=0x031E, ext_attr=0xA1FF << 16)],
        "unix-no-type-bits": [entry("f.txt", b"x", made_by=0x031E, ext_attr=0o644 << 16)],
        "unix-regular-file": [entry("f.txt", b"x", made_by=0x031E, ext_attr=0o100644 << 16)],
        "ratio-201": lambda: [ratio_entry("r.bin", 201)],
        "ratio-200": lambda: [ratio_entry("r.bin", 200)],
        "zero-compressed": [entry("z.txt", b"", 8, usize=5, csize=0)],
        "entry-too-large": [entry("big.bin", b"", 8, usize=(64 << 20) + 1, csize=1 << 20)],
        "expanded-257-mib": [entry("p%d.bin" % i, b"", 8, usize=52 << 20, csize=300000) for i in range(5)],
        "long-name": [entry("n" * 513, b"x")],
        "name-512": [entry("n" * 512, b"x")],
        "comment-11": [entry("a.txt", b"x")],
    }
    if case in simple:
        comment = b"c" * 11 if case == "comment-11" else b""
        entries = simple[case]
        write_zip(out, entries() if callable(entries) else entries, comment)
        return
    if case == "trailing-after-deflate":
        data = b"abcabcabcabcabcabc"
        e = entry("a.txt", data, 8)
        e["payload"] += b"TRAILING"
        e["csize"] = len(e["payload"])
        write_zip(out, [e])
        return
    if case.startswith("deflate-"):
        # Deflate streams that disagree with their headers, each read the way
        # the entry's own sizes and CRC describe it.
        data = bytes((i * 7919) % 251 for i in range(3000))
        payload = raw_deflate(data)
        usize, crc = len(data), zlib.crc32(data)
        kind = case[8:]
        if kind == "corrupt":
            payload = b"\x07" + payload[1:]  # block type 3 does not exist
        elif kind == "cut":
            payload = payload[: len(payload) // 2]
        elif kind == "longer-than-declared":
            usize, crc = len(data) - 5, zlib.crc32(data[:-5])
        elif kind == "longer-crc-of-all":
            usize = len(data) - 5
        elif kind == "shorter-than-declared":
            usize = len(data) + 5
        elif kind == "no-final-block":
            c = zlib.compressobj(9, zlib.DEFLATED, -15)
            payload = c.compress(data) + c.flush(zlib.Z_SYNC_FLUSH)
        else:
            raise SystemExit("unknown case " + case)
        write_zip(out, [entry("a.bin", data, 8, payload=payload, csize=len(payload), usize=usize, crc=crc)])
        return
    if case.startswith("name:"):
        write_zip(out, [entry(n, b"x") for n in case[5:].split("|")])
        return
    if case.startswith("manifest:"):
        # One entry per line, "name<TAB>file", in archive order; deflated as
        # the programs that write SAZ archives do.
        with open(case[9:], encoding="utf-8") as m, zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
            for line in m.read().splitlines():
                name, path = line.split("\t")
                with open(path, "rb") as f:
                    z.writestr(name, f.read())
        return
    if case.startswith("sessions:"):
        # N complete sessions with timers, as a capture program writes them.
        n = int(case[9:])
        width = len(str(n))
        meta = ('<?xml version="1.0" encoding="utf-8"?><Session SID="{0}"><SessionTimers '
                'ClientBeginRequest="2026-12-14T10:00:00.1000000Z" ClientDoneRequest="2026-12-14T10:00:00.2000000Z" '
                'ClientBeginResponse="2026-12-14T10:00:00.3000000Z" ClientDoneResponse="2026-12-14T10:00:00.4000000Z"/>'
                '<SessionFlags><SessionFlag N="x-usehttps" V="false"/></SessionFlags></Session>')
        with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
            for i in range(1, n + 1):
                num = str(i).zfill(width)
                body = ('{"id":%d,"items":[1,2,3],"name":"item %d"}' % (i, i)).encode()
                z.writestr("raw/%s_c.txt" % num, ("GET /api/items/%d HTTP/1.1\r\nHost: bench.test\r\n"
                                                   "Accept: application/json\r\n\r\n" % i).encode())
                z.writestr("raw/%s_s.txt" % num, b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                           b"Content-Length: " + str(len(body)).encode() + b"\r\n\r\n" + body)
                z.writestr("raw/%s_m.xml" % num, meta.format(i))
        return
    if case.startswith("mixed:"):
        # N files, stored and deflated in turn, a few larger than one read
        # step, after a folder entry; entry BAD (1-based, 0 for none) has a
        # CRC that does not match its bytes. Usage: mixed:N:BAD
        n, bad = (int(v) for v in case[6:].split(":"))
        entries = [entry("d/")]
        for i in range(1, n + 1):
            size = 70000 + i if i % 7 == 3 else 20 + (i * 37) % 500
            data = bytes((i * 131 + k * k) % 253 for k in range(size))
            e = entry("d/f%d.bin" % i, data, 8 if i % 2 else 0)
            if i == bad:
                e["crc"] ^= 1
            entries.append(e)
        write_zip(out, entries)
        return
    if case == "bzip2":
        with zipfile.ZipFile(out, "w", zipfile.ZIP_BZIP2) as z:
            z.writestr("a.txt", b"hello")
        return
    if case.startswith("count:"):
        with zipfile.ZipFile(out, "w", zipfile.ZIP_STORED) as z:
            for i in range(int(case[6:])):
                z.writestr("f%d" % i, b"")
        return
    raise SystemExit("unknown case " + case)


main()
