#!/usr/bin/env python3
"""BMP files of the layouts no writer here makes, each made from a file a real writer made:
the same pixels under another info header, another row order, run-length coding of 4-bit
indices, 2-bit indices, or a JPEG or PNG stream in place of the rows.

    bmp_variants.py KIND SOURCE OUT [ARGS]

KIND is one of: topdown, os2v2-16, os2v2-64, v2-52, v3-56, v4-108, alphabitfields, rle4,
2bit, jpeg, png (SOURCE a JPEG or PNG file, ARGS its width and height).
"""
import struct
import sys


def u16(b, o):
    return struct.unpack_from("<H", b, o)[0]


def u32(b, o):
    return struct.unpack_from("<I", b, o)[0]


def i32(b, o):
    return struct.unpack_from("<i", b, o)[0]


class Bmp:
    """A Windows BMP file of a 40-byte or later header, its parts as bytes."""

    def __init__(self, path):
        data = open(path, "rb").read()
        assert data[:2] == b"BM", path
        self.offset = u32(data, 10)
        self.header_size = u32(data, 14)
        assert self.header_size >= 40, (path, self.header_size)
        self.header = bytearray(data[14 : 14 + self.header_size])
        self.width = i32(data, 18)
        self.height = i32(data, 22)
        self.bits = u16(data, 28)
        self.compression = u32(data, 30)
        # Everything between the header and the rows: bit fields and colour table.
        self.between = data[14 + self.header_size : self.offset]
        self.pixels = data[self.offset :]

    def pitch(self):
        return (self.width * self.bits + 31) // 32 * 4

    def rows(self):
        p = self.pitch()
        return [self.pixels[r * p : (r + 1) * p] for r in range(abs(self.height))]


def write(path, header, between, pixels):
    offset = 14 + len(header) + len(between)
    total = offset + len(pixels)
    with open(path, "wb") as f:
        f.write(b"BM" + struct.pack("<IHHI", total, 0, 0, offset))
        f.write(bytes(header) + bytes(between) + bytes(pixels))


def info_header(size, width, height, bits, compression, image_size, colors=0):
    """The 40 bytes common to Windows' headers (and OS/2 2.x's), with another size field."""
    return bytearray(
        struct.pack("<IiiHHIIiiII", size, width, height, 1, bits, compression, image_size, 2835, 2835, colors, 0)
    )


def topdown(src, out):
    b = Bmp(src)
    header = bytearray(b.header)
    struct.pack_into("<i", header, 8, -b.height)
    write(out, header, b.between, b"".join(reversed(b.rows())))


def os2v2(src, out, size):
    # OS/2 2.x: the first 16 bytes are size, width, height, planes, bit count; the full form
    # adds the 24 fields of BITMAPINFOHEADER and 24 bytes of its own (units, recording,
    # rendering, colour encoding), all 0 here. Its colour table has 4-byte entries.
    b = Bmp(src)
    assert b.compression == 0 and b.bits <= 8
    full = info_header(size, b.width, b.height, b.bits, 0, len(b.pixels), u32(b.header, 32))
    header = full[:16] if size == 16 else full + bytearray(24)
    write(out, header, b.between, b.pixels)


def masks_after(b):
    """The red, green, blue and alpha masks of a V4 or V5 header."""
    return struct.unpack_from("<IIII", b.header, 40)


def v_header(src, out, size):
    # The first `size` bytes of a V5 header with bit fields: 52 has the colour masks, 56 the
    # alpha mask too, 108 is V4.
    b = Bmp(src)
    assert b.header_size == 124 and b.compression == 3
    header = bytearray(b.header[:size])
    struct.pack_into("<I", header, 0, size)
    write(out, header, b.between, b.pixels)


def alphabitfields(src, out):
    # Compression 6 after a 40-byte header: four masks follow it.
    b = Bmp(src)
    assert b.header_size == 124 and b.compression == 3
    header = info_header(40, b.width, b.height, b.bits, 6, len(b.pixels))
    write(out, header, struct.pack("<IIII", *masks_after(b)), b.pixels)


def indices4(row, width):
    return [(row[x // 2] >> (0 if x % 2 else 4)) & 15 for x in range(width)]


def rle4(src, out):
    # Runs of one index as counted pairs, stretches without runs in absolute mode (padded to
    # a 16-bit boundary), a line end after each row and the end-of-bitmap code.
    b = Bmp(src)
    assert b.bits == 4 and b.compression == 0
    coded = bytearray()
    for row in b.rows():
        pixels = indices4(row, b.width)
        x = 0
        while x < len(pixels):
            run = 1
            while x + run < len(pixels) and run < 255 and pixels[x + run] == pixels[x]:
                run += 1
            if run >= 3 or x + run == len(pixels):
                coded += bytes([run, pixels[x] << 4 | pixels[x]])
                x += run
                continue
            # Up to the next run of three or more, at most 255.
            end = x
            while end < len(pixels) and end - x < 255:
                if end + 2 < len(pixels) and pixels[end] == pixels[end + 1] == pixels[end + 2]:
                    break
                end += 1
            n = end - x
            if n < 3:
                coded += bytes([n, pixels[x] << 4 | (pixels[x + 1] if n == 2 else 0)])
            else:
                packed = bytearray()
                for i in range(0, n, 2):
                    packed.append(pixels[x + i] << 4 | (pixels[x + i + 1] if i + 1 < n else 0))
                if len(packed) % 2:
                    packed.append(0)
                coded += bytes([0, n]) + packed
            x = end
        coded += b"\x00\x00"
    coded += b"\x00\x01"
    header = bytearray(b.header)
    struct.pack_into("<II", header, 16, 2, len(coded))
    write(out, header, b.between, coded)


def two_bit(src, out):
    # A 4-bit file of four colours, its indices packed four to a byte.
    b = Bmp(src)
    assert b.bits == 4 and b.compression == 0
    pitch = (b.width * 2 + 31) // 32 * 4
    rows = bytearray()
    for row in b.rows():
        pixels = indices4(row, b.width)
        assert max(pixels) < 4
        packed = bytearray(pitch)
        for x, v in enumerate(pixels):
            packed[x // 4] |= v << (6 - 2 * (x % 4))
        rows += packed
    header = info_header(40, b.width, b.height, 2, 0, len(rows), 4)
    write(out, header, b.between[:16], rows)


def stream(src, out, width, height, compression):
    # Compression 4 or 5: the whole file in place of the rows, bit count 0.
    data = open(src, "rb").read()
    write(out, info_header(40, width, height, 0, compression, len(data)), b"", data)


def main():
    kind, src, out = sys.argv[1:4]
    rest = sys.argv[4:]
    if kind == "topdown":
        topdown(src, out)
    elif kind in ("os2v2-16", "os2v2-64"):
        os2v2(src, out, int(kind[-2:]))
    elif kind in ("v2-52", "v3-56", "v4-108"):
        v_header(src, out, int(kind.split("-")[1]))
    elif kind == "alphabitfields":
        alphabitfields(src, out)
    elif kind == "rle4":
        rle4(src, out)
    elif kind == "2bit":
        two_bit(src, out)
    elif kind in ("jpeg", "png"):
        stream(src, out, int(rest[0]), int(rest[1]), 4 if kind == "jpeg" else 5)
    else:
        sys.exit(f"bmp_variants.py: unknown kind {kind}")


if __name__ == "__main__":
    main()
