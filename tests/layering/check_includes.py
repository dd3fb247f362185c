#!/usr/bin/env python3
"""Checks that each source folder includes only from the folders it may use.

Usage: check_includes.py SOURCE_ROOT ALLOWED_LIST
Every '#include "folder/..."' in a .cpp or .h file under a listed folder must
name the folder itself or one of its allowed folders. Includes of files next to
the includer (no folder part) and of system headers are not checked.
"""
import pathlib
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"/]+)/')


def read_allowed(path):
    allowed = {}
    for raw in pathlib.Path(path).read_text().splitlines():
        line = raw.split('#', 1)[0].strip()
        if not line:
            continue
        folder, _, rest = line.partition(':')
        allowed[folder.strip()] = set(rest.split()) | {folder.strip()}
    return allowed


def main():
    root = pathlib.Path(sys.argv[1])
    allowed = read_allowed(sys.argv[2])
    known = set(allowed)
    faults = []
    for folder, may_use in sorted(allowed.items()):
        base = root / folder
        if not base.is_dir():
            continue
        for source in sorted(base.rglob('*')):
            if source.suffix not in ('.cpp', '.h'):
                continue
            for number, text in enumerate(source.read_text(errors='replace').splitlines(), 1):
                match = INCLUDE.match(text)
                if not match:
                    continue
                target = match.group(1)
                # Includes relative to a tool's own folder (for example "core/...").
                if target not in known:
                    continue
                if target not in may_use:
                    faults.append(f'{source.relative_to(root)}:{number}: {folder}/ may not include {target}/')
    for fault in faults:
        print(fault)
    print(f'{len(faults)} layering faults')
    return 1 if faults else 0


if __name__ == '__main__':
    sys.exit(main())
