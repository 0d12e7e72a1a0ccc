#!/usr/bin/env python3
"""Writes the sample firmware files of examples/firmware/: made-up program bytes (not code for
any real product), stamped with the boot-loader version each chip's session expects."""
import os
import random

OUT = os.path.join(os.path.dirname(__file__), "..", "examples", "firmware")


def program_bytes(seed, length):
    rng = random.Random(seed)
    return bytes(rng.randrange(256) for _ in range(length))


def kr8(name, version_word, option_word, version, image_len=0x5000):
    image = bytearray(b"\xff" * image_len)
    image[0:0x800] = program_bytes(name, 0x800)
    image[2 * version_word:2 * version_word + 4] = bytes(version)
    image[2 * option_word:2 * option_word + 8] = b"\xff" * 8  # options: defaults, no security
    header = (name + " sample firmware for dorvel-isp").encode().ljust(256, b"\0")
    with open(os.path.join(OUT, name + "-sample.KR8"), "wb") as f:
        f.write(header + image)


def hex_record(address, rtype, data):
    body = bytes([len(data), address >> 8, address & 0xFF, rtype]) + data
    return ":" + body.hex().upper() + "%02X" % ((-sum(body)) & 0xFF) + "\n"


def intel_hex(path, chunks):
    lines = []
    for base, data in chunks:
        upper = -1
        for offset in range(0, len(data), 16):
            address = base + offset
            if address >> 16 != upper:
                upper = address >> 16
                lines.append(hex_record(0, 4, bytes([upper >> 8, upper & 0xFF])))
            lines.append(hex_record(address & 0xFFFF, 0, data[offset:offset + 16]))
    lines.append(":00000001FF\n")
    with open(os.path.join(OUT, path), "w", newline="\r\n") as f:
        f.write("".join(lines))


def main():
    os.makedirs(OUT, exist_ok=True)
    # 8-bit, KR8M631 family: version stamp at word 0x200C, code options at word 0x27FC.
    kr8("KR8M454", 0x200C, 0x27FC, [0x00, 0x01, 0x00, 0x00])
    # 32-bit Cortex-M0 (KR32M3x): a vector table and some code from offset 0.
    intel_hex("KR32M3x-sample.hex", [(0, program_bytes("KR32M3x", 0x1000))])
    # 8051-type (KR8M879): program bytes, and the version stamp at byte offset 0x3404.
    intel_hex("KR8M879-sample.hex",
              [(0, program_bytes("KR8M879", 0x800)), (0x3404, bytes([0x00, 0x0C, 0x00, 0x00]))])
    # 32-bit KR32M60 as a raw BIN file.
    with open(os.path.join(OUT, "KR32M60-sample.bin"), "wb") as f:
        f.write(program_bytes("KR32M60", 0x2000))


if __name__ == "__main__":
    main()
