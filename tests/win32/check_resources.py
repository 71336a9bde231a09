#!/usr/bin/env python3
"""Checks the resources and linking of the cross-built Plumleaf.exe.

Icon group 101 with one 256x256 picture, the version block (1.0.0.1, "1.0.0+1", the names, block
040904e4), the manifest (asInvoker, PerMonitorV2, Windows 10), a GUI executable whose own DLLs
(Qt, SQLite, the compiler's runtime) all lie beside it, the app linked in. Prints every failure and exits non-zero if there was any.
usage: check_resources.py Plumleaf.exe
"""
import os
import re
import struct
import subprocess
import sys
import xml.etree.ElementTree as ET

failures = []


def check(condition, what):
    print(("ok    " if condition else "FAIL  ") + what)
    if not condition:
        failures.append(what)


def run(*args):
    return subprocess.run(args, check=True, capture_output=True).stdout


def resource(exe, *selector):
    return run("wrestool", "-x", *selector, exe)


def check_listing(exe):
    listing = run("wrestool", "-l", exe).decode()
    check(re.search(r"--type=14 --name=101\b", listing) is not None, "icon group 101 listed")
    check("--type=16 " in listing, "version block listed")
    check(re.search(r"--type=24 --name=1\b", listing) is not None, "manifest listed as resource 1")


def check_icon(exe):
    ico = resource(exe, "--type=14", "--name=101")  # wrestool rebuilds the .ico file
    reserved, kind, count = struct.unpack_from("<HHH", ico, 0)
    check(reserved == 0 and kind == 1, "icon 101 is an icon")
    check(count == 1, "icon 101 holds one picture (has %d)" % count)
    if count < 1:
        return
    width, height = ico[6] or 256, ico[7] or 256
    check((width, height) == (256, 256), "icon 101 is 256x256 (is %dx%d)" % (width, height))
    size, offset = struct.unpack_from("<II", ico, 6 + 8)
    picture = ico[offset:offset + size]
    if picture.startswith(b"\x89PNG\r\n\x1a\n"):
        png_width, png_height = struct.unpack_from(">II", picture, 16)
        check((png_width, png_height) == (256, 256), "icon picture is a 256x256 PNG")
    else:
        check(False, "icon picture is a PNG")


def version_nodes(data, offset=0):
    """Parses one VS_VERSIONINFO-style node: (key, value bytes, type, children)."""
    length, value_length, kind = struct.unpack_from("<HHH", data, offset)
    end = offset + length
    pos = offset + 6
    key_end = pos
    while data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = data[pos:key_end].decode("utf-16-le")
    pos = (key_end + 2 + 3) & ~3
    value_size = value_length * 2 if kind == 1 else value_length
    value = data[pos:pos + value_size]
    pos = (pos + value_size + 3) & ~3
    children = []
    while pos < end:
        child = version_nodes(data, pos)
        children.append(child)
        pos = (pos + struct.unpack_from("<H", data, pos)[0] + 3) & ~3
    return key, value, kind, children


def text_of(value):
    return value.decode("utf-16-le").split("\0")[0]


def check_version(exe):
    key, fixed, _, children = version_nodes(resource(exe, "-R", "--type=16"))
    check(key == "VS_VERSION_INFO", "version block root")
    signature, _, file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<6I", fixed, 0)
    check(signature == 0xFEEF04BD, "fixed file info present")
    check((file_ms, file_ls) == (0x00010000, 0x00000001), "file version 1.0.0.1")
    check((product_ms, product_ls) == (0x00010000, 0x00000001), "product version 1.0.0.1")

    tables = {c[0]: c for c in children}
    string_tables = tables.get("StringFileInfo", ("", b"", 0, []))[3]
    check([t[0] for t in string_tables] == ["040904e4"], "one string block, 040904e4")
    strings = {s[0]: text_of(s[1]) for t in string_tables for s in t[3]}
    expected = {
        "ProductName": "Plumleaf",
        "FileDescription": "Plumleaf",
        "InternalName": "Plumleaf",
        "OriginalFilename": "Plumleaf.exe",
        "FileVersion": "1.0.0+1",
        "ProductVersion": "1.0.0+1",
    }
    for name, text in expected.items():
        check(strings.get(name) == text, '%s is "%s" (is %r)' % (name, text, strings.get(name)))
    translations = [c[1] for c in tables.get("VarFileInfo", ("", b"", 0, []))[3]]
    check(struct.pack("<HH", 0x0409, 1252) in translations, "translation U.S. English, code page 1252")


def check_manifest(exe):
    root = ET.fromstring(resource(exe, "-R", "--type=24", "--name=1"))
    v3 = "{urn:schemas-microsoft-com:asm.v3}"
    levels = [e.get("level") for e in root.iter(v3 + "requestedExecutionLevel")]
    check(levels == ["asInvoker"], "runs as the invoking user (asInvoker)")
    awareness = [e.text.strip() for e in
                 root.iter("{http://schemas.microsoft.com/SMI/2016/WindowsSettings}dpiAwareness")]
    check(awareness == ["PerMonitorV2"], "DPI awareness PerMonitorV2")
    compat = "{urn:schemas-microsoft-com:compatibility.v1}"
    systems = [e.get("Id", "").lower() for e in root.iter(compat + "supportedOS")]
    check("{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}" in systems, "compatible with Windows 10")


def imported_dlls(path):
    return [d.lower() for d in re.findall(r"DLL Name: (\S+)", run("x86_64-w64-mingw32-objdump", "-p", path).decode())]


def check_linking(exe):
    headers = run("x86_64-w64-mingw32-objdump", "-p", exe).decode()
    check(re.search(r"^Subsystem\s+00000002\b", headers, re.M) is not None, "Windows GUI subsystem")
    folder = os.path.dirname(os.path.abspath(exe))
    beside = {name.lower(): name for name in os.listdir(folder)}
    # The app is linked into the executable (a signal must have one address for Qt's connect()).
    check(not any(d.startswith("libplumleaf") for d in imported_dlls(exe)), "the app is linked in, not loaded")
    # Every DLL of ours (Qt, SQLite, the compiler's runtime) that the executable loads,
    # directly or through one of those DLLs, must lie beside it; Windows provides the rest.
    missing, seen, pending = set(), set(), [exe]
    while pending:
        for dll in imported_dlls(pending.pop()):
            if dll in seen or not dll.startswith(("lib", "qt6", "sqlite")):
                continue
            seen.add(dll)
            if dll in beside:
                pending.append(os.path.join(folder, beside[dll]))
            else:
                missing.add(dll)
    check(not missing, "its own DLLs lie beside it (missing: %s)" % ", ".join(sorted(missing)))


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    exe = sys.argv[1]
    for step in (check_listing, check_icon, check_version, check_manifest, check_linking):
        try:
            step(exe)
        except Exception as error:  # a missing or malformed resource is a failure, not a crash
            check(False, "%s: %s" % (step.__name__, error))
    if failures:
        print("%d resource check(s) failed" % len(failures))
        sys.exit(1)


if __name__ == "__main__":
    main()
