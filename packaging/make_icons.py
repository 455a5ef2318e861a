#!/usr/bin/env python3
"""The desktop icons, made from the window's own icon (app/tabulon_icon.xpm).

    make_icons.py XPM OUTDIR

writes OUTDIR/tabulon.svg (one square per pixel, runs merged) and
OUTDIR/tabulon-<N>.png for N = 32, 64, 128, 256 (each pixel an N/32 square,
so the drawing stays sharp). Only the standard library is used.
"""
import re
import struct
import sys
import zlib

PNG_SIZES = (32, 64, 128, 256)


def read_xpm(path):
    """The XPM's rows as lists of (r, g, b, a)."""
    strings = re.findall(r'"((?:[^"\\]|\\.)*)"', open(path, encoding="ascii").read())
    width, height, ncolors, cpp = (int(v) for v in strings[0].split()[:4])
    colours = {}
    for line in strings[1:1 + ncolors]:
        key, rest = line[:cpp], line[cpp:].split()
        value = rest[rest.index("c") + 1]
        if value.lower() == "none":
            colours[key] = (0, 0, 0, 0)
        else:
            colours[key] = (int(value[1:3], 16), int(value[3:5], 16), int(value[5:7], 16), 255)
    rows = strings[1 + ncolors:1 + ncolors + height]
    return [[colours[row[x * cpp:(x + 1) * cpp]] for x in range(width)] for row in rows]


def write_png(path, pixels, scale):
    height, width = len(pixels) * scale, len(pixels[0]) * scale
    raw = bytearray()
    for row in pixels:
        line = b"\0" + b"".join(bytes(p) * scale for p in row)
        raw += line * scale

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)))
        out.write(chunk(b"IDAT", zlib.compress(bytes(raw), 9)))
        out.write(chunk(b"IEND", b""))


def write_svg(path, pixels):
    height, width = len(pixels), len(pixels[0])
    rects = []
    for y, row in enumerate(pixels):
        x = 0
        while x < width:
            colour = row[x]
            run = 1
            while x + run < width and row[x + run] == colour:
                run += 1
            if colour[3]:
                rects.append('<rect x="%d" y="%d" width="%d" height="1" fill="#%02x%02x%02x"/>'
                             % (x, y, run, colour[0], colour[1], colour[2]))
            x += run
    with open(path, "w", encoding="ascii") as out:
        out.write('<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" '
                  'viewBox="0 0 %d %d" shape-rendering="crispEdges">\n' % (width, height, width, height))
        out.write("\n".join(rects))
        out.write("\n</svg>\n")


def main():
    xpm, outdir = sys.argv[1], sys.argv[2]
    pixels = read_xpm(xpm)
    write_svg(outdir + "/tabulon.svg", pixels)
    for size in PNG_SIZES:
        write_png("%s/tabulon-%d.png" % (outdir, size), pixels, size // len(pixels))


if __name__ == "__main__":
    main()
