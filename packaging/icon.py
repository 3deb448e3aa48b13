#!/usr/bin/env python3
"""Draws the program's icon, a V-graver in the groove it cuts, and writes it
as a Windows .ico with the sizes Explorer and the taskbar ask for, or as
the icons of a Linux desktop's hicolor theme: an SVG of the same shapes and
PNGs of the sizes desktops ask for.

Usage: icon.py OUTPUT.ico [PREVIEW.png]
       icon.py --hicolor FOLDER   (FOLDER/scalable/apps/eintauchtiefe.svg,
                                   FOLDER/NxN/apps/eintauchtiefe.png)

The drawing is computed, not painted, so the same script always writes the
same bytes.
"""
import os
import struct
import sys
import zlib

BRASS = (201, 162, 39)
BRASS_EDGE = (135, 100, 25)
STEEL = (58, 74, 90)
STEEL_LIGHT = (120, 140, 160)
# A rim around the graver's shank, halfway between a dark and a light
# taskbar, so that the dark steel stands out on either.
RIM = (160, 172, 186)

SURFACE = 0.46  # the workpiece's top, from the icon's top
TIP = 0.86  # the graver's tip, at the bottom of the groove
SLOPE = 0.62  # half the groove's width per unit of depth
TOP = 0.06  # where the graver's shank begins

# Up to this size every pixel is drawn whole, from one sample at its centre:
# the shapes then sit on whole pixels, with no half-transparent edge to blur.
CRISP_UP_TO = 32


def colour_at(u, v, pixel):
    """The colour at a point (u across, v down, both 0 to 1), or None;
    `pixel` is a pixel's width, the rim's."""
    half_width = min((TIP - v) * SLOPE, 0.2)
    in_graver = TOP <= v <= TIP and abs(u - 0.5) <= half_width
    if in_graver:
        if v < SURFACE and (half_width - abs(u - 0.5) < pixel or v - TOP < pixel):
            return RIM
        # The face turned to the light is lighter.
        return STEEL_LIGHT if u < 0.5 - 0.04 and v > 0.2 else STEEL
    if 0.04 <= u <= 0.96 and SURFACE <= v <= 0.96:
        groove_half_width = (TIP - v) * SLOPE
        if v <= TIP and abs(u - 0.5) <= groove_half_width + 0.035:
            return BRASS_EDGE  # the cut walls, just around the graver
        return BRASS
    return None


def pixels(size):
    """RGBA rows, top row first.  Small sizes take one sample at each
    pixel's centre; larger ones the mean of 4 x 4 samples."""
    samples = 1 if size <= CRISP_UP_TO else 4
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            red = green = blue = covered = 0
            for sy in range(samples):
                for sx in range(samples):
                    colour = colour_at((x + (sx + 0.5) / samples) / size, (y + (sy + 0.5) / samples) / size,
                                       1 / size)
                    if colour:
                        red += colour[0]
                        green += colour[1]
                        blue += colour[2]
                        covered += 1
            if covered:
                row.append((red // covered, green // covered, blue // covered, 255 * covered // samples**2))
            else:
                row.append((0, 0, 0, 0))
        rows.append(row)
    return rows


def bmp(size):
    """A 32-bit bitmap as an .ico holds it: its header, the colours bottom
    row first, and an all-clear mask, since the alpha channel decides."""
    rows = pixels(size)
    colours = b"".join(bytes((b, g, r, a)) for row in reversed(rows) for (r, g, b, a) in row)
    mask_row = ((size + 31) // 32) * 4
    mask = bytes(mask_row * size)
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 32, 0, len(colours) + len(mask), 0, 0, 0, 0)
    return header + colours + mask


def png(size):
    rows = pixels(size)
    raw = b"".join(b"\0" + bytes(channel for pixel in row for channel in pixel) for row in rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def ico(images):
    """images: (size, bytes) pairs; 256 is written as 0 in the directory."""
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    data = b""
    for size, image in images:
        directory += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(image), offset + len(data))
        data += image
    return directory + data


# The sizes of the hicolor theme that desktops ask for most.
HICOLOR_SIZES = (48, 64, 128, 256)


def svg():
    """The shapes that colour_at draws, as polygons in a 256-unit square,
    from the same proportions."""
    def point(u, v):
        return f"{u * 256:.2f},{v * 256:.2f}"

    def polygon(colour, *points):
        return f'  <polygon fill="#{colour[0]:02x}{colour[1]:02x}{colour[2]:02x}" points="{" ".join(points)}"/>\n'

    shank_end = TIP - 0.2 / SLOPE  # where the graver's sides begin to meet
    edge = (TIP - SURFACE) * SLOPE + 0.035
    light_end = TIP - 0.04 / SLOPE  # where the light face meets the left side
    rim = 1 / 48
    return ('<?xml version="1.0" encoding="UTF-8"?>\n'
            '<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 256 256">\n'
            + polygon(BRASS, point(0.04, SURFACE), point(0.96, SURFACE), point(0.96, 0.96), point(0.04, 0.96))
            + polygon(BRASS_EDGE, point(0.5 - edge, SURFACE), point(0.5 + edge, SURFACE), point(0.535, TIP),
                      point(0.465, TIP))
            + polygon(STEEL, point(0.3, TOP), point(0.7, TOP), point(0.7, shank_end), point(0.5, TIP),
                      point(0.3, shank_end))
            + polygon(STEEL_LIGHT, point(0.3, 0.2), point(0.46, 0.2), point(0.46, light_end), point(0.3, shank_end))
            + polygon(RIM, point(0.3, TOP), point(0.7, TOP), point(0.7, SURFACE), point(0.7 - rim, SURFACE),
                      point(0.7 - rim, TOP + rim), point(0.3 + rim, TOP + rim), point(0.3 + rim, SURFACE),
                      point(0.3, SURFACE))
            + "</svg>\n")


def hicolor(folder):
    for size in HICOLOR_SIZES:
        apps = os.path.join(folder, f"{size}x{size}", "apps")
        os.makedirs(apps, exist_ok=True)
        with open(os.path.join(apps, "eintauchtiefe.png"), "wb") as file:
            file.write(png(size))
    apps = os.path.join(folder, "scalable", "apps")
    os.makedirs(apps, exist_ok=True)
    with open(os.path.join(apps, "eintauchtiefe.svg"), "w", encoding="utf-8") as file:
        file.write(svg())


def main(output, preview=None):
    # Small sizes as bitmaps, as every Windows reads them; the large one as
    # PNG, as Windows reads it from Vista on, to keep the file small.
    images = [(size, bmp(size)) for size in (16, 24, 32, 48)] + [(256, png(256))]
    with open(output, "wb") as file:
        file.write(ico(images))
    if preview:
        with open(preview, "wb") as file:
            file.write(png(256))


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "--hicolor":
        hicolor(sys.argv[2])
    else:
        main(*sys.argv[1:])
