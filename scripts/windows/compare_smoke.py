#!/usr/bin/env python3
"""Compares the smoke picture of the Windows build with the Linux build's in its layout: the
same size of the strip, and the gold frame of the best card at the same place (fonts may differ,
so the text is not compared). Prints what it found; exits 1 when the layouts differ.

  compare_smoke.py LINUX.png WINDOWS.png"""

import sys

from PIL import Image

GOLD = (0xE6, 0xBE, 0x5D)  # the best card's frame
TOLERANCE = 24
SLACK = 3  # pixels the frame may move (a font's height can shift a row by a pixel or two)


def gold_box(path):
    """The box around the gold pixels of the slot row (the top bar's pills are gold-edged too)."""
    image = Image.open(path).convert("RGB")
    width, height = image.size
    pixels = image.load()
    xs, ys = [], []
    for y in range(height // 3, height):
        for x in range(width):
            r, g, b = pixels[x, y]
            if abs(r - GOLD[0]) <= TOLERANCE and abs(g - GOLD[1]) <= TOLERANCE and abs(b - GOLD[2]) <= TOLERANCE:
                xs.append(x)
                ys.append(y)
    box = (min(xs), min(ys), max(xs), max(ys)) if len(xs) >= 20 else None
    return image.size, box


def main():
    (linux_size, linux_box), (windows_size, windows_box) = gold_box(sys.argv[1]), gold_box(sys.argv[2])
    problems = []
    if linux_size != windows_size:
        problems.append(f"size {windows_size[0]}x{windows_size[1]}, Linux {linux_size[0]}x{linux_size[1]}")
    if not linux_box:
        problems.append("no gold frame in the Linux picture")
    elif not windows_box:
        problems.append("no gold frame in the Windows picture")
    elif max(abs(a - b) for a, b in zip(linux_box, windows_box)) > SLACK:
        problems.append(f"gold frame at {windows_box}, Linux {linux_box}")
    if problems:
        print("; ".join(problems))
        sys.exit(1)
    print(f"{windows_size[0]}x{windows_size[1]} as on Linux, the best card's gold frame at {windows_box} "
          f"(Linux {linux_box})")


if __name__ == "__main__":
    main()
