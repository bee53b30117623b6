"""Draws the pre-installer's icon, a parcel with an arrow into it, and writes it as an .ico file.

Usage: make-icon.py OUT.ico [SIZE...]   (the checked-in one, driver/win32/brimvale.ico: 32 16)

Images SIZE pixels square (by default 32 and 16), 16 colours each (a few hundred bytes apiece: the
icon goes into the program that every download carries). Drawn from shapes, so that every size
is the same picture; the output depends on nothing but this script and the sizes.
"""

import struct
import sys

# Index 0 is never drawn: where the mask is set, the desktop shows through.
PALETTE = [
    (0, 0, 0),  # transparent
    (40, 30, 20),  # outline
    (150, 100, 50),  # the parcel
    (200, 150, 90),  # its lit top
    (30, 90, 200),  # the arrow
    (120, 170, 240),  # the arrow's lit edge
]
OUTLINE, PARCEL, TOP, ARROW, ARROW_LIT = range(1, 6)


def shape(u, v):
    """What lies at the point (u, v) of the picture laid out on 32 by 32 units, v downwards."""
    shaft = 12.5 <= u < 19.5 and 1 <= v < 12
    head = 12 <= v < 21 and abs(u - 16) < 21 - v  # a triangle, its point down at v = 21
    if shaft or head:
        return ARROW
    if 3 <= u < 29 and 14 <= v < 31:
        return TOP if v < 19 else PARCEL
    return 0


def draw(size):
    """The picture as rows of palette indices, top row first, for a square of size pixels: each
    pixel what lies at its centre, outlined where its neighbour is something else."""
    unit = 32 / size
    kind = [[shape((x + 0.5) * unit, (y + 0.5) * unit) for x in range(size)] for y in range(size)]

    def at(x, y):
        return kind[y][x] if 0 <= x < size and 0 <= y < size else 0

    def whole(k):  # the parcel's two colours are one shape
        return PARCEL if k == TOP else k

    pixels = [[0] * size for _ in range(size)]
    for y in range(size):
        for x in range(size):
            k = kind[y][x]
            if k == 0:
                continue
            neighbours = (at(x - 1, y), at(x + 1, y), at(x, y - 1), at(x, y + 1))
            lid_edge = k == PARCEL and at(x, y - 1) == TOP  # the lid's lower edge
            if any(whole(n) != whole(k) for n in neighbours) or lid_edge:
                pixels[y][x] = OUTLINE
            elif k == ARROW and at(x - 1, y) == ARROW and at(x - 2, y) != ARROW:
                pixels[y][x] = ARROW_LIT  # the lit left edge, inside the outline
            else:
                pixels[y][x] = k
    return pixels


def image(size):
    """One icon image: a 4-bit bitmap (doubled height: colours, then mask), rows bottom up."""
    pixels = draw(size)
    colour_row = (size // 2 + 3) // 4 * 4
    mask_row = (size // 8 + 3) // 4 * 4
    colours, mask = bytearray(), bytearray()
    for row in reversed(pixels):
        packed = bytearray(colour_row)
        bits = bytearray(mask_row)
        for x, index in enumerate(row):
            packed[x // 2] |= index << (4 if x % 2 == 0 else 0)
            if index == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        colours += packed
        mask += bits
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in PALETTE)
    palette += bytes(4 * (16 - len(PALETTE)))
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 4, 0, len(colours) + len(mask),
                         0, 0, 16, 0)
    return header + palette + bytes(colours) + bytes(mask)


def main():
    sizes = [int(size) for size in sys.argv[2:]] or [32, 16]
    images = [image(size) for size in sizes]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in zip(sizes, images):
        out += struct.pack("<BBBBHHII", size, size, 16, 0, 1, 4, len(data), offset)
        offset += len(data)
    with open(sys.argv[1], "wb") as file:
        file.write(out + b"".join(images))


if __name__ == "__main__":
    main()
