#!/usr/bin/env python3
"""DDS files of the layouts no writer here makes, each holding the pixels of a file a real
writer made (ImageMagick's rose-bgr24.dds, 35 x 23, and logo-bgra32.dds, 32 x 24 with
transparency), stored as the layout's rules say under a header built field by field.

    dds_variants.py SOURCE OUT LAYOUT

LAYOUT is one of the names in LAYOUTS below. Floats hold v / 255 of each byte v, 16-bit
channels v x 257, signed channels v mapped from 0..255 onto -1..1, so that a reader that
follows the rules gets the source's bytes back (to the layout's precision). Video layouts
hold the limited-range BT.601 YUV of the pixels, with the chroma of the first pixel of each
pair or quad that shares it.
"""
import math
import struct
import sys

DDPF_ALPHAPIXELS = 0x1
DDPF_FOURCC = 0x4
DDPF_RGB = 0x40
DDPF_LUMINANCE = 0x20000
DDPF_BUMPDUDV = 0x80000


def read_source(path):
    """The width, height and (r, g, b, a) pixels of an uncompressed 24- or 32-bit DDS file."""
    data = open(path, "rb").read()
    assert data[:4] == b"DDS ", path
    height, width = struct.unpack_from("<II", data, 12)
    bits = struct.unpack_from("<I", data, 88)[0]
    masks = struct.unpack_from("<IIII", data, 92)
    step = bits // 8
    pixels = []
    for i in range(width * height):
        value = int.from_bytes(data[128 + step * i : 128 + step * (i + 1)], "little")

        def channel(mask, missing):
            if mask == 0:
                return missing
            shift = (mask & -mask).bit_length() - 1
            return (value & mask) >> shift

        pixels.append((channel(masks[0], 0), channel(masks[1], 0), channel(masks[2], 0), channel(masks[3], 255)))
    return width, height, pixels


def header(width, height, pitch, flags, fourcc=0, bits=0, masks=(0, 0, 0, 0), dxgi=None):
    """The magic, the 124-byte header and, for a DXGI format code, the extended header."""
    h = bytearray(b"DDS ")
    h += struct.pack("<IIIIIII", 124, 0x100F, height, width, pitch, 0, 0)  # caps, height, width, pitch, format
    h += bytes(44)
    h += struct.pack("<II", 32, flags)
    h += fourcc if isinstance(fourcc, bytes) else struct.pack("<I", fourcc)
    h += struct.pack("<IIIII", bits, *masks)
    h += struct.pack("<IIIII", 0x1000, 0, 0, 0, 0)
    if dxgi is not None:
        h += struct.pack("<IIIII", dxgi, 3, 0, 1, 0)  # format, a 2D texture, no flags, one, alpha mode
    return h


def dx10(width, height, pitch, code):
    return header(width, height, pitch, DDPF_FOURCC, b"DX10", dxgi=code)


def unit(v):
    return v / 255.0


def f32(v):
    return struct.pack("<f", v)


def f16(v):
    return struct.pack("<e", v)


def snorm(v, bits):
    """v of 0..255 as a signed number of the given bits, -1..1."""
    most = (1 << (bits - 1)) - 1
    s = round((v / 255.0 * 2.0 - 1.0) * most)
    return s & ((1 << bits) - 1)


def small_float(v, mantissa_bits):
    """v (0 to 1) as an unsigned float of 5 exponent bits and the given mantissa bits."""
    if v <= 0:
        return 0
    m, e = math.frexp(v)  # v = m x 2^e, 0.5 <= m < 1
    exponent = e - 1 + 15
    if exponent <= 0:
        return int(round(v * 2 ** (14 + mantissa_bits)))
    mantissa = int(round((m * 2 - 1) * (1 << mantissa_bits)))
    if mantissa == 1 << mantissa_bits:
        mantissa, exponent = 0, exponent + 1
    return (exponent << mantissa_bits) | mantissa


def rgb9e5(r, g, b):
    largest = max(r, g, b, 1e-9)
    exponent = max(0, math.frexp(largest)[1] + 15)
    scale = 2.0 ** (exponent - 15 - 9)
    mantissas = [min(511, int(round(c / scale))) for c in (r, g, b)]
    return mantissas[0] | mantissas[1] << 9 | mantissas[2] << 18 | exponent << 27


def yuv(p):
    """Limited-range BT.601 luma and chroma of an (r, g, b, a) pixel."""
    r, g, b = p[0], p[1], p[2]
    y = 16 + (65.481 * r + 128.553 * g + 24.966 * b) / 255.0
    u = 128 + (-37.797 * r - 74.203 * g + 112.0 * b) / 255.0
    v = 128 + (112.0 * r - 93.786 * g - 18.214 * b) / 255.0
    return [max(0, min(255, int(round(c)))) for c in (y, u, v)]


def rows_of(width, height, pixels, pack):
    return b"".join(pack(p) for p in pixels)


def layout_bytes(name, width, height, pixels):
    """The header and the surface of the layout."""
    packed = lambda size: width * size
    per_pixel = {
        # name: (header maker, pixel packer)
        "rgba32f": (lambda: dx10(width, height, packed(16), 2), lambda p: b"".join(f32(unit(c)) for c in p)),
        "rgb32f": (lambda: dx10(width, height, packed(12), 6), lambda p: b"".join(f32(unit(c)) for c in p[:3])),
        "rgba16f": (lambda: dx10(width, height, packed(8), 10), lambda p: b"".join(f16(unit(c)) for c in p)),
        "r16f-by-number": (
            lambda: header(width, height, packed(2), DDPF_FOURCC, 111),
            lambda p: f16(unit(p[0])),
        ),
        "rgba16": (lambda: dx10(width, height, packed(8), 11), lambda p: b"".join(struct.pack("<H", c * 257) for c in p)),
        "rgba16-snorm": (
            lambda: dx10(width, height, packed(8), 13),
            lambda p: b"".join(struct.pack("<H", snorm(c, 16)) for c in p),
        ),
        "r11g11b10f": (
            lambda: dx10(width, height, packed(4), 26),
            lambda p: struct.pack(
                "<I",
                small_float(unit(p[0]), 6) | small_float(unit(p[1]), 6) << 11 | small_float(unit(p[2]), 5) << 22,
            ),
        ),
        "rgb9e5": (
            lambda: dx10(width, height, packed(4), 67),
            lambda p: struct.pack("<I", rgb9e5(unit(p[0]), unit(p[1]), unit(p[2]))),
        ),
        "rgb10a2": (
            lambda: dx10(width, height, packed(4), 24),
            lambda p: struct.pack(
                "<I",
                round(p[0] * 1023 / 255) | round(p[1] * 1023 / 255) << 10 | round(p[2] * 1023 / 255) << 20
                | round(p[3] * 3 / 255) << 30,
            ),
        ),
        "xr-bias": (
            lambda: dx10(width, height, packed(4), 89),
            lambda p: struct.pack(
                "<I", (384 + 2 * p[0]) | (384 + 2 * p[1]) << 10 | (384 + 2 * p[2]) << 20 | round(p[3] * 3 / 255) << 30
            ),
        ),
        "b5g6r5": (
            lambda: dx10(width, height, packed(2), 85),
            lambda p: struct.pack("<H", round(p[0] * 31 / 255) << 11 | round(p[1] * 63 / 255) << 5 | round(p[2] * 31 / 255)),
        ),
        "b5g5r5a1": (
            lambda: dx10(width, height, packed(2), 86),
            lambda p: struct.pack(
                "<H",
                round(p[0] * 31 / 255) << 10 | round(p[1] * 31 / 255) << 5 | round(p[2] * 31 / 255)
                | (0x8000 if p[3] >= 128 else 0),
            ),
        ),
        "b4g4r4a4": (
            lambda: dx10(width, height, packed(2), 115),
            lambda p: struct.pack(
                "<H", round(p[3] / 17) << 12 | round(p[0] / 17) << 8 | round(p[1] / 17) << 4 | round(p[2] / 17)
            ),
        ),
        "a4b4g4r4": (
            lambda: dx10(width, height, packed(2), 191),
            lambda p: struct.pack(
                "<H", round(p[0] / 17) << 12 | round(p[1] / 17) << 8 | round(p[2] / 17) << 4 | round(p[3] / 17)
            ),
        ),
        "r8": (lambda: dx10(width, height, packed(1), 61), lambda p: bytes([p[0]])),
        "r8g8": (lambda: dx10(width, height, packed(2), 49), lambda p: bytes([p[0], p[1]])),
        "a8": (lambda: dx10(width, height, packed(1), 65), lambda p: bytes([p[3]])),
        "rgba8-snorm": (lambda: dx10(width, height, packed(4), 31), lambda p: bytes(snorm(c, 8) for c in p)),
        # The luminance flag beside the RGB one, grey in the red mask: how several writers
        # store 8-bit grey.
        "l8-rgb-flag": (
            lambda: header(width, height, packed(1), DDPF_LUMINANCE | DDPF_RGB, 0, 8, (0xFF, 0, 0, 0)),
            lambda p: bytes([p[1]]),
        ),
        # An 8-bit luminance mask in the field's top byte.
        "l8-mask-above": (
            lambda: header(width, height, packed(1), DDPF_LUMINANCE, 0, 8, (0xFF000000, 0, 0, 0)),
            lambda p: bytes([p[1]]),
        ),
        "v8u8": (
            lambda: header(width, height, packed(2), DDPF_BUMPDUDV, 0, 16, (0xFF, 0xFF00, 0, 0)),
            lambda p: bytes([snorm(p[0], 8), snorm(p[1], 8)]),
        ),
        "q8w8v8u8": (
            lambda: header(width, height, packed(4), DDPF_BUMPDUDV, 0, 32, (0xFF, 0xFF00, 0xFF0000, 0xFF000000)),
            lambda p: bytes(snorm(c, 8) for c in p),
        ),
        "v16u16-by-number": (
            lambda: header(width, height, packed(4), DDPF_FOURCC, 64),
            lambda p: struct.pack("<HH", snorm(p[0], 16), snorm(p[1], 16)),
        ),
        "cxv8u8": (
            lambda: header(width, height, packed(2), DDPF_FOURCC, 117),
            lambda p: bytes([snorm(p[0], 8), snorm(p[1], 8)]),
        ),
        "ayuv": (
            lambda: dx10(width, height, packed(4), 100),
            lambda p: bytes([yuv(p)[2], yuv(p)[1], yuv(p)[0], p[3]]),
        ),
        "y410": (
            lambda: dx10(width, height, packed(4), 101),
            lambda p: struct.pack("<I", yuv(p)[1] * 4 | (yuv(p)[0] * 4) << 10 | (yuv(p)[2] * 4) << 20 | round(p[3] * 3 / 255) << 30),
        ),
        "y416": (
            lambda: dx10(width, height, packed(8), 102),
            lambda p: struct.pack("<HHHH", yuv(p)[1] * 257, yuv(p)[0] * 257, yuv(p)[2] * 257, p[3] * 257),
        ),
    }
    if name in per_pixel:
        make_header, pack = per_pixel[name]
        return make_header() + rows_of(width, height, pixels, pack)

    rows = [pixels[y * width : (y + 1) * width] for y in range(height)]
    if name == "r1":
        # One bit a pixel, the first in the top bit: set where green is at least half.
        pitch = (width + 7) // 8
        out = dx10(width, height, pitch, 66)
        for row in rows:
            bits = [1 if p[1] >= 128 else 0 for p in row] + [0] * (pitch * 8 - width)
            out += bytes(sum(bits[8 * i + k] << (7 - k) for k in range(8)) for i in range(pitch))
        return out
    pairs = {
        # name: (header, sample bytes, order of Y0 U Y1 V in the unit)
        "yuy2": (header(width, height, (width + 1) // 2 * 4, DDPF_FOURCC, b"YUY2"), 1, "yuyv"),
        "uyvy": (header(width, height, (width + 1) // 2 * 4, DDPF_FOURCC, b"UYVY"), 1, "uyvy"),
        "y210": (dx10(width, height, (width + 1) // 2 * 8, 108), 2, "yuyv"),
    }
    if name in pairs:
        out, size, order = pairs[name]
        out = bytearray(out)
        for row in rows:
            for x in range(0, width, 2):
                first = yuv(row[x])
                second = yuv(row[x + 1]) if x + 1 < width else first
                values = {"y": [first[0], second[0]], "u": first[1], "v": first[2]}
                ys = iter(values["y"])
                for c in order:
                    sample = next(ys) if c == "y" else values[c]
                    out += struct.pack("<H", sample * 257) if size == 2 else bytes([sample])
        return bytes(out)
    rgb_pairs = {
        "rgbg": (header(width, height, (width + 1) // 2 * 4, DDPF_FOURCC, b"RGBG"), "rgbg"),
        "grgb": (dx10(width, height, (width + 1) // 2 * 4, 69), "grgb"),
    }
    if name in rgb_pairs:
        out, order = rgb_pairs[name]
        out = bytearray(out)
        for row in rows:
            for x in range(0, width, 2):
                first = row[x]
                second = row[x + 1] if x + 1 < width else first
                greens = iter([first[1], second[1]])
                for c in order:
                    out.append(next(greens) if c == "g" else first[0] if c == "r" else first[2])
        return bytes(out)
    planes = {
        # name: (format code, sample bytes, columns and rows a chroma pair covers)
        "nv12": (103, 1, 2, 2),
        "p010": (104, 2, 2, 2),
        "nv11": (110, 1, 4, 1),
    }
    if name in planes:
        code, size, columns, rows_per = planes[name]
        pairs_across = (width + columns - 1) // columns
        pitch = pairs_across * columns * size
        out = bytearray(dx10(width, height, pitch, code))

        def sample(v):
            return struct.pack("<H", v << 8) if size == 2 else bytes([v])

        for row in rows:
            line = b"".join(sample(yuv(p)[0]) for p in row)
            out += line + bytes(pitch - len(line))
        for cy in range(0, height, rows_per):
            line = b""
            for cx in range(pairs_across):
                y, u, v = yuv(rows[cy][cx * columns])
                line += sample(u) + sample(v)
            out += line + bytes(pitch - len(line))
        return bytes(out)
    raise SystemExit("dds_variants.py: unknown layout " + name)


def main():
    source, out, name = sys.argv[1:4]
    width, height, pixels = read_source(source)
    with open(out, "wb") as f:
        f.write(layout_bytes(name, width, height, pixels))


if __name__ == "__main__":
    main()
