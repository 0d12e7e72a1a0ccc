#!/usr/bin/env python3
"""Writes the small seed corpora of the fuzz targets into corpus/<target>/seed-*.

Run it again after changing an input layout; files not named seed-* (regression cases of fixed
findings) are left alone."""
import io
import os
import struct
import zipfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def write(target, name, data):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "seed-" + name), "wb") as out:
        out.write(data)


def hex_record(address, kind, data):
    body = bytes([len(data), address >> 8, address & 0xFF, kind]) + data
    return ":" + body.hex().upper() + "%02X" % ((-sum(body)) & 0xFF) + "\r\n"


def hex_seeds():
    plain = hex_record(0, 0, bytes(range(16))) + hex_record(16, 0, b"\xAA" * 8)
    write("hex_reader_fuzz", "plain", b"\xff" + (plain + hex_record(0, 1, b"")).encode())
    upper = hex_record(0, 4, b"\x00\x03") + hex_record(0xFFF0, 0, bytes(16))
    write("hex_reader_fuzz", "upper-base", b"\x00" + (upper + hex_record(0, 1, b"")).encode())
    segment = hex_record(0, 2, b"\x10\x00") + hex_record(4, 0, b"\x01\x02")
    write("hex_reader_fuzz", "segment-base", b"\xff" + (segment + hex_record(0, 1, b"")).encode())
    bad = ":0400000001020304F0\r\n" + hex_record(0, 1, b"")
    write("hex_reader_fuzz", "bad-checksum", b"\xff" + bad.encode())
    trailing = plain + hex_record(0, 1, b"") + "junk\r\n"
    write("hex_reader_fuzz", "after-end", b"\xff" + trailing.encode())


def kr8_seeds():
    header = b"KR8M631 firmware".ljust(256, b"\0")
    write("kr8_loader_fuzz", "named", b"\x00\x00" + header + bytes(range(256)) * 2)
    write("kr8_loader_fuzz", "other-chip", b"\x03\x00" + b"KR8M338".ljust(256, b"\0") + b"\x01" * 64)
    write("kr8_loader_fuzz", "short", b"\x00\x00" + header[:200])
    write("kr8_loader_fuzz", "capped", b"\x00\x90" + header + b"\x5A" * 300)


def bin_seeds():
    write("bin_loader_fuzz", "small", b"\x00\x00\x00\x09" + bytes(range(64)))
    write("bin_loader_fuzz", "at-limit", b"\x80\x02\x00\x00" + b"\x11" * 32)
    write("bin_loader_fuzz", "over-limit", b"\x80\x02\x01\x10" + b"\x22" * 32)
    write("bin_loader_fuzz", "empty", b"\x00\x00\x00\x0d")


def ini_seeds():
    rolling = "; rolling code\r\n[Rolling Code]\r\nAddress=0x0100\r\nWord_Length=2\r\nCount=00001234\r\nStep=1\r\n"
    ui = ("[UISettings]\r\nISPTitle=Updater\r\nCheckDeviceCmd=AA55A55AFF0033CC\r\nCurVersion=0x0102\r\n"
          "[SpecialPIDList]\r\nCount=2\r\n[SpecialPID0]\r\nVID=0x2E7B\r\nPID=0x9423\r\nChipName=KR8M631\r\n"
          "FWName=a.kr8\r\nFWType=KR8\r\nCodeSecurity=1\r\n")
    write("ini_reader_fuzz", "rolling-utf8", b"\x00" + rolling.encode())
    write("ini_reader_fuzz", "rolling-utf16", b"\x01" + rolling.encode())
    write("ini_reader_fuzz", "ui-utf16", b"\x01" + ui.encode())
    write("ini_reader_fuzz", "ui-bom", b"\x02" + ui.replace("\r\n", "\n").encode())
    write("ini_reader_fuzz", "quoted", b"\x00[Rolling Code]\nCount = \"  0x7fffffff \"\nStep='-12'\n")


def trailer(executable_size, resources):
    data = b""
    table = b""
    for rid in sorted(resources):
        table += struct.pack("<IIQQ", rid, 0, len(data), len(resources[rid]))
        data += resources[rid]
    body = data + table
    footer = struct.pack("<QIIHHI", executable_size, len(resources), zlib.crc32(body), 1, 32, 0)
    return body + footer + b"DORVELPK"


def utf16(text):
    return text.encode("utf-16-le")


def package_seeds():
    resources = {4000: bytes(range(48)), 4010: utf16("KR32M60"), 4007: utf16("47018253"),
                 4012: b"\x02"}
    write("appended_resources_fuzz", "raw-valid", b"\x00" + b"\x7fELF" + trailer(4, resources))
    write("appended_resources_fuzz", "raw-plain", b"\x00" + b"\x7fELF" + bytes(60))
    built = bytes([1, 16, 3, 0, 8]) + bytes(range(8)) + bytes([4, 14]) + utf16("KR8M631")
    built += bytes([6, 1, 1]) + b"\x01\x20\x05"
    write("appended_resources_fuzz", "built", built)


def descriptor_seeds():
    vendor = bytes.fromhex("06 00 FF 09 01 A1 01 15 00 26 FF 00 75 08 95 07 09 01 B1 02 C0")
    with_id = bytes.fromhex("05 01 09 06 A1 01 85 02 75 08 95 3F 09 01 B1 02 85 03 95 07 B1 02 C0")
    nested = bytes.fromhex("06 00 FF 09 01 A1 01 A1 02 A4 75 08 95 08 B1 02 B4 C0 C0")
    write("report_descriptor_fuzz", "vendor-8", vendor)
    write("report_descriptor_fuzz", "report-ids", with_id)
    write("report_descriptor_fuzz", "push-pop", nested)


def zip_bytes(entries):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as archive:
        for name, data in entries:
            info = zipfile.ZipInfo(name, date_time=(2024, 5, 1, 12, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            archive.writestr(info, data)
    return buffer.getvalue()


def archive_seeds():
    ui = "[UISettings]\r\nISPTitle=Updater\r\n".encode("utf-16")
    write("settings_archive_fuzz", "plain", zip_bytes([("Settings\\UISettings.ini", ui)]))
    write("settings_archive_fuzz", "folders", zip_bytes([
        ("Settings\\", b""), ("Settings\\UISettings.ini", ui), ("Settings\\Image\\bg.bmp", b"BM" + bytes(40)),
        ("Settings\\FWFiles\\a.kr8", bytes(300))]))
    write("settings_archive_fuzz", "escape", zip_bytes([("../bait/UISettings.ini", b"x"), ("Settings/UISettings.ini", ui)]))
    write("settings_archive_fuzz", "absolute", zip_bytes([("/tmp/x", b"x"), ("C:\\x", b"y")]))


def session_seeds():
    # Set-up bytes: row, flags, variant, levels, security word, xtal, password x4, image seed,
    # fault count; then events of 4 bytes.
    for row in range(20):
        write("session_fuzz", "row%02d" % row, bytes([row, 0, 0, 0, 0, 0, 0x47, 0x01, 0x82, 0x53, 2 * row, 0]))
    write("session_fuzz", "user-mode", bytes([0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0]))
    write("session_fuzz", "busy-polled", bytes([6, 0, 0, 0x3C, 0, 0, 0, 0, 0, 0, 2, 0]))
    write("session_fuzz", "refuse-erase", bytes([0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 1, 1, 0x04, 1]))
    write("session_fuzz", "block-fails", bytes([9, 0, 0, 1, 0, 0, 0, 0, 0, 0, 4, 0]) + bytes([40, 0, 0, 0]))
    write("session_fuzz", "noise", bytes([0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5, 0]) + bytes([30, 0, 3, 0x10]))
    write("session_fuzz", "lie", bytes([12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 6, 0]) + bytes([3, 0, 5, 0xAA]))


hex_seeds()
kr8_seeds()
bin_seeds()
ini_seeds()
package_seeds()
descriptor_seeds()
archive_seeds()
session_seeds()
