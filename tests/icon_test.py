#!/usr/bin/env python3
"""The icon that packaging/icon.py draws, at the sizes that Explorer and
the taskbar show small: every pixel whole (no half-transparent edge that
blurs), and its outline clear against a dark taskbar as against a light one.
"""
import importlib.util
import pathlib
import unittest

script = pathlib.Path(__file__).resolve().parents[1] / "packaging" / "icon.py"
found = importlib.util.spec_from_file_location("icon", script)
icon = importlib.util.module_from_spec(found)
found.loader.exec_module(icon)

SMALL_SIZES = (16, 24, 32)
# Windows' dark and light taskbars.
TASKBARS = {"dark": (32, 32, 32), "light": (243, 243, 243)}
# How far apart in luminance (0 to 255) two colours must be to tell apart.
CONTRAST = 60


def luminance(colour):
    red, green, blue = colour[:3]
    return 0.2126 * red + 0.7152 * green + 0.0722 * blue


def neighbours(x, y, size):
    for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)):
        if 0 <= x + dx < size and 0 <= y + dy < size:
            yield x + dx, y + dy


class small_icon(unittest.TestCase):
    def test_every_pixel_is_whole(self):
        for size in SMALL_SIZES:
            rows = icon.pixels(size)
            part = [(x, y) for y, row in enumerate(rows) for x, pixel in enumerate(row) if pixel[3] not in (0, 255)]
            self.assertEqual(part, [], f"half-transparent pixels at {size} px")

    def test_outline_stands_out_on_dark_and_light_taskbars(self):
        # Each pixel at the icon's edge, or one just inside it, differs
        # clearly from the taskbar.
        for size in SMALL_SIZES:
            rows = icon.pixels(size)
            opaque = lambda x, y: rows[y][x][3] == 255
            for name, taskbar in TASKBARS.items():
                stands_out = lambda x, y: abs(luminance(rows[y][x]) - luminance(taskbar)) >= CONTRAST
                lost = []
                for y in range(size):
                    for x in range(size):
                        if not opaque(x, y):
                            continue
                        edge = any(not opaque(nx, ny) for nx, ny in neighbours(x, y, size))
                        if edge and not stands_out(x, y) and not any(
                                opaque(nx, ny) and stands_out(nx, ny) for nx, ny in neighbours(x, y, size)):
                            lost.append((x, y))
                self.assertEqual(lost, [], f"edge pixels lost on a {name} taskbar at {size} px")


if __name__ == "__main__":
    unittest.main()
