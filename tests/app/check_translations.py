#!/usr/bin/env python3
"""Fails when a .ts file has an entry without its translation, or when the sources hold texts
the file lacks or the file keeps texts the sources dropped (lupdate run on a copy tells)."""
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET
from pathlib import Path


def problems(ts_file):
    found = []
    for context in ET.parse(ts_file).getroot().iter("context"):
        name = context.findtext("name")
        for message in context.iter("message"):
            source = message.findtext("source")
            translation = message.find("translation")
            kind = translation.get("type") if translation is not None else "missing"
            if kind in ("unfinished", "vanished", "obsolete", "missing"):
                found.append(f"{kind}: [{name}] {source!r}")
            elif not (translation.text or "").strip() and (source or "").strip():
                found.append(f"empty: [{name}] {source!r}")
    return found


def main():
    # The source folders come first, then the .ts files.
    lupdate, rest = sys.argv[1], sys.argv[2:]
    sources = [a for a in rest if not a.endswith(".ts")]
    ts_files = [a for a in rest if a.endswith(".ts")]
    failed = False
    for ts in map(Path, ts_files):
        for line in problems(ts):
            print(f"{ts.name}: {line}")
            failed = True
        with tempfile.TemporaryDirectory() as tmp:
            copy = Path(tmp) / ts.name
            shutil.copy(ts, copy)
            subprocess.run([lupdate, "-silent", "-locations", "none", *sources, "-ts", str(copy)],
                           check=True)
            for line in problems(copy):
                print(f"{ts.name}: out of date with the sources: {line}")
                failed = True
    if failed:
        print("Run the lucen_lupdate target, translate the new entries and remove stale ones.")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
