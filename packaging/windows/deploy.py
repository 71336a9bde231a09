#!/usr/bin/env python3
"""Gathers Plumleaf.exe and everything it loads into one folder that runs from anywhere.

The Qt plugins the app needs go into their sub-folders beside the executable (platforms, styles,
imageformats, multimedia when Qt has such plugins); every DLL that the executable, its libraries
or those plugins import is copied (without its debug sections) from the Qt prefix or the mingw-w64 runtime, following imports
until nothing new is needed. A DLL found nowhere is taken as part of Windows and listed. The
spell checker's dictionaries go into a "dictionaries" folder beside the executable (taken from
QT_PREFIX/share/hunspell unless --dictionaries names another folder). Also writes the
uninstaller's file list (NSIS) for exactly the files deployed.

usage: deploy.py --exe Plumleaf.exe [--lib LIB.dll ...] --prefix QT_PREFIX
                 --runtime DIR [--runtime DIR ...] [--dictionaries DIR]
                 --out FOLDER --uninstall-list FILE.nsh
"""
import argparse
import os
import re
import shutil
import subprocess
import sys

PLUGINS = {
    "platforms": ["qwindows"],
    "styles": ["qwindowsvistastyle"],
    "imageformats": ["qgif", "qjpeg", "qwebp", "qico"],
}
DICTIONARIES = ["en_US", "en_GB"]


def imports(path):
    out = subprocess.run(["x86_64-w64-mingw32-objdump", "-p", path], check=True,
                         capture_output=True, text=True).stdout
    return re.findall(r"DLL Name: (\S+)", out)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe", required=True)
    parser.add_argument("--lib", action="append", default=[])
    parser.add_argument("--prefix", required=True)
    parser.add_argument("--runtime", action="append", default=[])
    parser.add_argument("--dictionaries")
    parser.add_argument("--out", required=True)
    parser.add_argument("--uninstall-list", required=True)
    args = parser.parse_args()

    if os.path.exists(args.out):
        shutil.rmtree(args.out)
    os.makedirs(args.out)

    search = [os.path.join(args.prefix, "bin")] + args.runtime
    available = {}
    for folder in search:
        for name in os.listdir(folder) if os.path.isdir(folder) else []:
            if name.lower().endswith(".dll"):
                available.setdefault(name.lower(), os.path.join(folder, name))

    deployed = []  # paths relative to the output folder
    pending = []

    def put(source, relative):
        target = os.path.join(args.out, relative)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copy2(source, target)
        # Debug sections are most of each file's size (libstdc++ 23 MB -> 2 MB); a release does
        # without them.
        subprocess.run(["x86_64-w64-mingw32-strip", "--strip-unneeded", target], check=True)
        deployed.append(relative)
        pending.append(target)

    def put_data(source, relative):  # a file that imports nothing
        target = os.path.join(args.out, relative)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copyfile(source, target)
        deployed.append(relative)

    put(args.exe, "Plumleaf.exe")
    for lib in args.lib:
        put(lib, os.path.basename(lib))
    missing_plugins = []
    plugin_root = os.path.join(args.prefix, "plugins")
    for folder, names in PLUGINS.items():
        for name in names:
            source = os.path.join(plugin_root, folder, name + ".dll")
            if os.path.exists(source):
                put(source, os.path.join(folder, name + ".dll"))
            else:
                missing_plugins.append(folder + "/" + name)
    # Multimedia backends, when this Qt builds them as plugins (later Qt versions do).
    media = os.path.join(plugin_root, "multimedia")
    for name in sorted(os.listdir(media)) if os.path.isdir(media) else []:
        if name.endswith(".dll"):
            put(os.path.join(media, name), os.path.join("multimedia", name))
    if missing_plugins:
        sys.exit("Qt plugins missing from %s: %s" % (plugin_root, ", ".join(missing_plugins)))
    dictionaries = args.dictionaries or os.path.join(args.prefix, "share", "hunspell")
    missing_dictionaries = []
    for language in DICTIONARIES:
        for suffix in (".aff", ".dic"):
            source = os.path.join(dictionaries, language + suffix)
            if os.path.isfile(source):
                put_data(source, os.path.join("dictionaries", language + suffix))
            else:
                missing_dictionaries.append(language + suffix)
    if missing_dictionaries:
        sys.exit("dictionaries missing from %s: %s" % (dictionaries, ", ".join(missing_dictionaries)))

    present = {os.path.basename(p).lower() for p in deployed}
    system = set()
    while pending:
        for dll in imports(pending.pop()):
            key = dll.lower()
            if key in present or key in system:
                continue
            if key in available:
                present.add(key)
                put(available[key], os.path.basename(available[key]))
            else:
                system.add(key)

    with open(args.uninstall_list, "w", encoding="utf-8") as out:
        out.write("; Written by deploy.py: the files the installer puts into $INSTDIR.\n")
        for relative in sorted(deployed):
            out.write('Delete "$INSTDIR\\%s"\n' % relative.replace("/", "\\"))
        for folder in sorted({os.path.dirname(r) for r in deployed if os.path.dirname(r)},
                             key=len, reverse=True):
            out.write('RMDir "$INSTDIR\\%s"\n' % folder.replace("/", "\\"))

    print("deployed %d files into %s" % (len(deployed), args.out))
    print("taken from Windows: %s" % ", ".join(sorted(system)))


if __name__ == "__main__":
    main()
