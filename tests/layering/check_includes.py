#!/usr/bin/env python3
"""Checks that the folders include one another as the allowed list says, and no more.

Usage: check_includes.py SOURCE_ROOT ALLOWED_LIST QT_INCLUDE_DIR... --windows PATH...

The allowed list names the folders from the bottom up, one line each: "folder: folders it
includes". It is the real graph:
- every '#include "folder/..."' in a .cpp or .h file under a listed folder must name the
  folder itself or one it lists;
- every folder a line lists must be included somewhere in that folder (a stale edge would let
  a new include through unseen);
- a line may only list folders on the lines before it (below it in the layering), so an
  include running upwards fails even when someone adds it to the list.
Includes of files next to the includer (no folder part) and of system headers are not part
of the graph.

The window libraries, Qt Widgets, Qt GUI and Qt Charts, may be included only by the files and
folders given after --windows (a folder ends in '/'): '<QtWidgets/...>', '<QtWidgets>' and
plain '<QWidget>' or '<qwidget.h>' alike, each plain name looked up in the Qt include folders.
"""
import pathlib
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"/]+)/')
SYSTEM_INCLUDE = re.compile(r'^\s*#\s*include\s+<([^>]+)>')
WINDOW_MODULES = ('QtWidgets', 'QtGui', 'QtCharts')


def read_allowed(path):
    """The folders in file order, each with the folders it lists."""
    order = []
    allowed = {}
    for raw in pathlib.Path(path).read_text().splitlines():
        line = raw.split('#', 1)[0].strip()
        if not line:
            continue
        folder, _, rest = line.partition(':')
        folder = folder.strip()
        order.append(folder)
        allowed[folder] = rest.split()
    return order, allowed


def window_headers(include_dirs):
    """Header name -> window module, for the names only a window module has."""
    roots = {d for d in map(pathlib.Path, include_dirs) if d.is_dir()}
    roots |= {d.parent for d in roots if d.name.startswith('Qt')}
    found = {}
    others = set()
    for root in roots:
        for module in root.glob('Qt*'):
            if not module.is_dir():
                continue
            names = {p.name for p in module.iterdir() if p.is_file()}
            if module.name in WINDOW_MODULES:
                for name in names:
                    found.setdefault(name, module.name)
            else:
                others |= names
    return {name: module for name, module in found.items() if name not in others}


def window_module(target, headers):
    first = target.split('/', 1)[0]
    if first in WINDOW_MODULES:
        return first
    if '/' not in target:
        return headers.get(target)
    return None


def may_use_windows(relative, windows):
    return any(relative == w or (w.endswith('/') and relative.startswith(w)) for w in windows)


def main():
    args = sys.argv[1:]
    split = args.index('--windows') if '--windows' in args else len(args)
    root = pathlib.Path(args[0])
    order, allowed = read_allowed(args[1])
    headers = window_headers(args[2:split])
    windows = args[split + 1:]
    if not headers:
        print('no window headers found in the Qt include folders: the check would see nothing')
        return 1
    known = set(order)
    faults = []
    used = {folder: set() for folder in order}
    for position, folder in enumerate(order):
        for target in allowed[folder]:
            if target not in known:
                faults.append(f'{folder}: lists {target}/, which the list does not name')
            elif order.index(target) >= position:
                faults.append(f'{folder}: lists {target}/, which is not below it')
        base = root / folder
        if not base.is_dir():
            faults.append(f'{folder}/: no such folder')
            continue
        for source in sorted(base.rglob('*')):
            if source.suffix not in ('.cpp', '.h'):
                continue
            relative = source.relative_to(root).as_posix()
            for number, text in enumerate(source.read_text(errors='replace').splitlines(), 1):
                match = INCLUDE.match(text)
                if match:
                    target = match.group(1)
                    # Includes relative to a tool's own folder (for example "core/...").
                    if target not in known or target == folder:
                        continue
                    used[folder].add(target)
                    if target not in allowed[folder]:
                        faults.append(f'{relative}:{number}: {folder}/ may not include {target}/')
                    continue
                match = SYSTEM_INCLUDE.match(text)
                if match and not may_use_windows(relative, windows):
                    module = window_module(match.group(1), headers)
                    if module:
                        faults.append(f'{relative}:{number}: <{match.group(1)}> is {module}, '
                                      'which only the windows may include')
    for folder in order:
        for target in allowed[folder]:
            if target in known and target not in used[folder]:
                faults.append(f'{folder}: lists {target}/, which nothing in {folder}/ includes')
    for fault in faults:
        print(fault)
    print(f'{len(faults)} layering faults')
    return 1 if faults else 0


if __name__ == '__main__':
    sys.exit(main())
