#!/usr/bin/python3
"""An independent writer and reader of "ENV " chunks, written from the chunk and envelope
body layout tables alone (little-endian; header: type code, total size; body: flags,
data size, min, max, default, data).

  env_chunk.py write DIR      writes the golden chunk files into DIR
  env_chunk.py read FILE      prints every ENV chunk of FILE, one field per line
"""
import struct
import sys

POINT_LIST = 0x10000
FLOAT = 0x20000
LINEAR = 0x40000
HOLD = 0x80000
UNIFORM = 0x100000
BITS8 = 0x200000
BITS16 = 0x400000
POINT_ARRAY = 0x800000
CUBIC = 0x1000000


def chunk(code, body):
    return code + struct.pack("<I", 8 + len(body)) + body


def env_body(flags, lo, hi, default, data):
    return struct.pack("<IIfff", flags, len(data), lo, hi, default) + data


def points_data(points):
    return b"".join(struct.pack("<ff", x, y) for x, y in points)


def goldens():
    """name -> chunk bytes; each case notes what it holds."""
    g = {}
    # Three points of a float, linear point array.
    g["points_linear.env"] = chunk(b"ENV ", env_body(
        POINT_ARRAY | 2 | FLOAT | LINEAR, -200.0, 200.0, 0.0,
        points_data([(0.0, 1.0), (0.25, -3.5), (1.0, 10.0)])))
    # Two equal points written as a constant.
    g["constant.env"] = chunk(b"ENV ", env_body(
        POINT_ARRAY | 1 | FLOAT | LINEAR, 0.0, 10.0, 1.0, struct.pack("<f", 2.5)))
    # Five samples, cubic.
    g["samples_cubic.env"] = chunk(b"ENV ", env_body(
        3 | FLOAT | CUBIC, -10.0, 10.0, 0.0, struct.pack("<5f", 0.0, 1.0, 4.0, 9.0, 2.0)))
    # An integer step envelope with hold-at-minimum and uniform spacing.
    g["step_uniform_hold.env"] = chunk(b"ENV ", env_body(
        POINT_ARRAY | 2 | HOLD | UNIFORM, 0.0, 12.0, 4.0,
        points_data([(0.0, 2.0), (0.5, 7.0), (1.0, 12.0)])))
    # 8-bit quantised points: x as u16/65535, y as u8 over min..max.
    xs = [0, 16384, 65535]
    qs = [0, 128, 255]
    g["points_bits8.env"] = chunk(b"ENV ", env_body(
        POINT_ARRAY | 2 | FLOAT | LINEAR | BITS8, -50.0, 50.0, 0.0,
        struct.pack("<3H", *xs) + struct.pack("<3B", *qs)))
    # 16-bit quantised constant.
    g["constant_bits16.env"] = chunk(b"ENV ", env_body(
        POINT_ARRAY | 1 | FLOAT | LINEAR | BITS16, 0.0, 1.0, 0.0, struct.pack("<H", 49151)))
    # A file of several chunks: an envelope, an unknown chunk, a point-list envelope.
    g["several.chunks"] = (g["points_linear.env"] + chunk(b"ABCD", b"\x01\x02\x03\x04\x05")
                           + chunk(b"ENV ", env_body(POINT_LIST | 2 | FLOAT | LINEAR, 0.0, 1.0, 0.0,
                                                     points_data([(0.0, 0.0), (0.5, 0.75), (1.0, 1.0)]))))
    return g


def read(path):
    data = open(path, "rb").read()
    at = 0
    while at + 8 <= len(data):
        code, size = struct.unpack_from("<4sI", data, at)
        print("chunk %s %d %d" % (code.decode("latin-1").replace(" ", "_"), at, size))
        if code == b"ENV ":
            flags, n, lo, hi, default = struct.unpack_from("<IIfff", data, at + 8)
            body = data[at + 28:at + 28 + n]
            print("flags %d" % flags)
            print("datasize %d" % n)
            print("min %.9g" % lo)
            print("max %.9g" % hi)
            print("default %.9g" % default)
            kind = flags & 3
            is_points = flags & (POINT_ARRAY | POINT_LIST)
            if is_points and kind != 1:
                if flags & BITS8:
                    count = n // 3
                    xs = struct.unpack_from("<%dH" % count, body, 0)
                    ys = struct.unpack_from("<%dB" % count, body, 2 * count)
                    for x, q in zip(xs, ys):
                        print("qpoint %d %d" % (x, q))
                elif flags & BITS16:
                    count = n // 4
                    xs = struct.unpack_from("<%dH" % count, body, 0)
                    ys = struct.unpack_from("<%dH" % count, body, 2 * count)
                    for x, q in zip(xs, ys):
                        print("qpoint %d %d" % (x, q))
                else:
                    for i in range(n // 8):
                        x, y = struct.unpack_from("<ff", body, 8 * i)
                        print("point %.9g %.9g" % (x, y))
            elif is_points and flags & BITS8:
                print("qconstant %d" % body[0])
            elif is_points and flags & BITS16:
                print("qconstant %d" % struct.unpack_from("<H", body, 0)[0])
            elif kind == 1:
                print("constant %.9g" % struct.unpack_from("<f", body, 0)[0])
            else:
                for (v,) in struct.iter_unpack("<f", body):
                    print("sample %.9g" % v)
        if size < 8:
            break
        at += size


if __name__ == "__main__":
    if sys.argv[1] == "write":
        import os
        for name, blob in goldens().items():
            with open(os.path.join(sys.argv[2], name), "wb") as f:
                f.write(blob)
    else:
        read(sys.argv[2])
