#!/usr/bin/env python3
"""Converts a screen dump of `xwd` (a true-colour ZPixmap of 24 or 32 bits a
pixel, as an X server at depth 24 gives) into a PNG, with nothing but the
standard library. Part of scripts/package-test.sh, which takes the README's
screenshot of the installed program on the test desktop.

    xwd -root -silent | scripts/xwd-to-png.py out.png

Under a compositing manager xwd reads each 32-bit window by itself, so a
see-through corner comes out black although the screen shows the desktop
there: look at such a screen through Qt's capture (docs/development.md).
"""
import struct
import sys
import zlib


def main():
    data = sys.stdin.buffer.read()
    (header_size, _version, pixmap_format, depth, width, height, _xoffset, byte_order, _unit, _bit_order,
     _pad, bits_per_pixel, bytes_per_line, _visual_class, red_mask, green_mask, blue_mask, _bits_rgb,
     _map_entries, ncolors) = struct.unpack(">20I", data[:80])
    if pixmap_format != 2 or bits_per_pixel not in (24, 32) or depth < 24:
        sys.exit(f"xwd-to-png: only true-colour ZPixmaps of 24 or 32 bits a pixel (this one: format "
                 f"{pixmap_format}, {bits_per_pixel} bits, depth {depth})")
    pixels = data[header_size + 12 * ncolors:]
    step = bits_per_pixel // 8
    order = "little" if byte_order == 0 else "big"

    def shift(mask):
        return (mask & -mask).bit_length() - 1

    shifts = [shift(m) for m in (red_mask, green_mask, blue_mask)]
    rows = bytearray()
    for y in range(height):
        line = pixels[y * bytes_per_line:y * bytes_per_line + width * step]
        rows.append(0)
        for x in range(0, width * step, step):
            value = int.from_bytes(line[x:x + step], order)
            rows.extend((value >> s) & 0xFF for s in shifts)

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b"")
    with open(sys.argv[1], "wb") as out:
        out.write(png)


if __name__ == "__main__":
    main()
