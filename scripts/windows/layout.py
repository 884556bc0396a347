#!/usr/bin/env python3
"""Completes an installed Windows program folder: the DLLs its programs import (walked through
their import tables, recursively), Qt's plug-ins, and the licence texts; then checks that no
import is missing and that no DLL is there without a reason.

  layout.py DIR --search DIR... --plugins QT_PLUGIN_DIR --licences DIR... --system-dlls DIR
            [--objdump PROG] [--strip PROG] [--loaded-at-run-time NAME...]

A DLL counts as the system's when Windows carries it (the names under --system-dlls, Wine's own
set of Windows DLLs, and the api-ms-/ext-ms- API sets). Prints one line per DLL copied."""

import argparse
import os
import re
import shutil
import subprocess
import sys

# Qt's plug-ins that no import table names: the platform, the styles, TLS and image formats.
QT_PLUGINS = [
    "platforms/qwindows.dll",
    "platforms/qoffscreen.dll",
    "styles/qwindowsvistastyle.dll",
    "tls/qschannelbackend.dll",
    "imageformats/qjpeg.dll",
    "imageformats/qgif.dll",
    "imageformats/qico.dll",
]


def imports(objdump, path):
    out = subprocess.run([objdump, "-p", path], check=True, capture_output=True, text=True).stdout
    return re.findall(r"^\s*DLL Name: (\S+)", out, re.MULTILINE)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("dir")
    parser.add_argument("--search", nargs="+", required=True)
    parser.add_argument("--plugins", required=True)
    parser.add_argument("--licences", nargs="+", default=[])
    parser.add_argument("--system-dlls", required=True)
    parser.add_argument("--objdump", default="x86_64-w64-mingw32-objdump")
    parser.add_argument("--strip", default="x86_64-w64-mingw32-strip")
    parser.add_argument("--loaded-at-run-time", nargs="*", default=[])
    args = parser.parse_args()

    system = {name.lower() for name in os.listdir(args.system_dlls)}
    # Files the MinGW toolchain did not build: left as they are (not stripped).
    foreign = {name.lower() for name in args.loaded_at_run_time}

    def is_system(name):
        lower = name.lower()
        return lower in system or lower.startswith(("api-ms-", "ext-ms-"))

    def find(name):
        for folder in args.search:
            for entry in os.listdir(folder):
                if entry.lower() == name.lower():
                    return os.path.join(folder, entry)
        return None

    copied = []
    for plugin in QT_PLUGINS:
        target = os.path.join(args.dir, plugin)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copy2(os.path.join(args.plugins, plugin), target)
        copied.append(target)

    # Every program, plug-in and DLL loaded at run time, and what they import, transitively.
    present = {entry.lower(): entry for entry in os.listdir(args.dir)}
    roots = [os.path.join(args.dir, e) for e in os.listdir(args.dir) if e.lower().endswith(".exe")]
    roots += copied + [os.path.join(args.dir, present[n.lower()]) for n in args.loaded_at_run_time]
    needed, missing, queue, seen = set(), [], list(roots), set()
    while queue:
        path = queue.pop()
        if path in seen:
            continue
        seen.add(path)
        for name in imports(args.objdump, path):
            lower = name.lower()
            if lower in present:
                needed.add(lower)
                queue.append(os.path.join(args.dir, present[lower]))
            elif is_system(name):
                continue
            else:
                source = find(name)
                if not source:
                    missing.append(f"{name} (imported by {os.path.relpath(path, args.dir)})")
                    continue
                shutil.copy2(source, os.path.join(args.dir, name))
                present[lower] = name
                needed.add(lower)
                copied.append(os.path.join(args.dir, name))
                print(f"  {name} <- {source}")
                queue.append(os.path.join(args.dir, name))
    if missing:
        sys.exit("missing DLLs:\n  " + "\n  ".join(sorted(set(missing))))
    needed |= foreign
    extra = [e for e in os.listdir(args.dir) if e.lower().endswith(".dll") and e.lower() not in needed]
    if extra:
        sys.exit("DLLs that nothing loads: " + ", ".join(sorted(extra)))

    # Debug information is not part of the download.
    for path in copied + [r for r in roots if r.lower().endswith(".exe")]:
        if os.path.basename(path).lower() not in foreign:
            subprocess.run([args.strip, "--strip-unneeded", path], check=True)

    licences = os.path.join(args.dir, "licenses")
    for folder in args.licences:
        for entry in sorted(os.listdir(folder)):
            source = os.path.join(folder, entry)
            target = os.path.join(licences, entry)
            if os.path.isdir(source):
                shutil.copytree(source, target, dirs_exist_ok=True)
            else:
                os.makedirs(licences, exist_ok=True)
                shutil.copy2(source, target)


if __name__ == "__main__":
    main()
