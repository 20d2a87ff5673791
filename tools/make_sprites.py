#!/usr/bin/env python3
"""Writes the game's small pictures (assets/Sprites) from shapes, so they need no drawing tool.
Run it after changing a shape:  python3 tools/make_sprites.py

Hand.png: the tutorials' pointing hand, white with a dark outline, fingertip at the top middle."""
import math
import os
import struct
import sys
import zlib

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "assets", "Sprites")


def write_png(path, size, pixels):
    raw = b"".join(b"\x00" + bytes(pixels[y * size * 4:(y + 1) * size * 4]) for y in range(size))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def capsule(px, py, ax, ay, bx, by, r):
    """Signed distance from (px, py) to a capsule from a to b of radius r."""
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy or 1.0)))
    return math.hypot(px - ax - t * dx, py - ay - t * dy) - r


def rounded_box(px, py, cx, cy, hw, hh, r):
    qx, qy = abs(px - cx) - hw + r, abs(py - cy) - hh + r
    return math.hypot(max(qx, 0.0), max(qy, 0.0)) + min(max(qx, qy), 0.0) - r


def hand(x, y):
    """Distance to the hand's outline in a unit square (y down): negative inside."""
    return min(
        capsule(x, y, 0.47, 0.12, 0.47, 0.52, 0.085),   # the pointing finger
        capsule(x, y, 0.60, 0.46, 0.60, 0.60, 0.075),   # folded fingers
        capsule(x, y, 0.71, 0.50, 0.71, 0.63, 0.07),
        capsule(x, y, 0.81, 0.55, 0.80, 0.66, 0.062),
        capsule(x, y, 0.36, 0.58, 0.24, 0.47, 0.07),    # the thumb
        rounded_box(x, y, 0.60, 0.70, 0.23, 0.17, 0.12),  # the palm
        capsule(x, y, 0.52, 0.86, 0.66, 0.86, 0.12),    # the wrist
    )


def hand_sprite(size=256):
    outline = 0.03
    pixels = bytearray(size * size * 4)
    for j in range(size):
        for i in range(size):
            d = hand((i + 0.5) / size, (j + 0.5) / size)
            aa = 1.0 / size
            cover = max(0.0, min(1.0, 0.5 - (d - outline) / aa))    # the whole shape, outline included
            inner = max(0.0, min(1.0, 0.5 - d / aa))                # the white inside
            shade = 0.92 + 0.08 * (1.0 - j / size)                  # a little light from above
            v = int(255 * (inner * shade + (1.0 - inner) * 0.16))
            k = (j * size + i) * 4
            pixels[k:k + 4] = bytes((v, v, min(255, v + 6), int(255 * cover)))
    return size, pixels


def main():
    os.makedirs(ROOT, exist_ok=True)
    size, pixels = hand_sprite()
    write_png(os.path.join(ROOT, "Hand.png"), size, pixels)
    print("wrote Hand.png under %s" % os.path.normpath(ROOT))


if __name__ == "__main__":
    sys.exit(main())
