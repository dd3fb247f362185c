#!/usr/bin/env python3
"""g++'s warnings on our sources: every source file of the compile database once, parsed only
(-fsyntax-only), with the warnings target's flags and -Werror. A target's sources are parsed up to
eight at a time as one; a batch that fails is parsed again source by source, so that a warning names
its own source and two sources' file-local names never clash. The build compiles with clang; this
catches what only the other compiler warns about at a fraction of a second build's time.

Usage: gxx_warnings.py COMPILE_COMMANDS SOURCE_ROOT WARNING_FLAG...
"""
import json
import os
import re
import shlex
import subprocess
import sys
import tempfile
from collections import Counter
from concurrent.futures import ThreadPoolExecutor

# Options that name outputs (the object, ninja's dependency files) or that g++ does not share
# (clang's, such as its precompiled header).
DROP_WITH_VALUE = {"-o", "-MT", "-MF", "-MQ", "-Xclang"}
DROP = {"-c", "-MD", "-MMD", "-Werror"}
DROP_PREFIXES = ("-fsanitize", "-fno-sanitize", "-W", "-fcolor-diagnostics", "-g")
# Qt's module macros. Qt's headers test some of them (QtTest picks its application class and its
# helpers by them), so a precompiled header fits only sources that define the same ones.
QT_MODULE_MACRO = re.compile(r"-DQT_[A-Z]+_LIB$")
# Where a test's files are; only QFINDTESTDATA reads them, and they differ for every test folder.
QT_TESTCASE_MACRO = "-DQT_TESTCASE_"


def gxx_command(entry, warning_flags):
    """The entry's compiler options for g++, less its Qt module macros, its system include folders
    and its optimisation level, which shared_options() gives back the same for every source; and
    those macros and folders."""
    args = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
    # A compiler launcher (ccache) may come first.
    while args and not os.path.basename(args[0]).startswith(("clang", "g++", "c++")):
        args = args[1:]
    out = ["g++"]
    system_folders, modules = [], []
    skip = None
    for i, arg in enumerate(args[1:], start=1):
        if skip is not None:
            skip.append(arg)
            skip = None
        elif arg in DROP_WITH_VALUE:
            skip = []
        elif arg == "-include" and args[i + 1].endswith("cmake_pch.hxx"):
            # The build's own precompiled header; this check brings one that fits every source.
            skip = []
        elif arg == "-isystem":
            skip = system_folders
        elif QT_MODULE_MACRO.match(arg):
            modules.append(arg)
        elif (arg in DROP or arg.startswith(DROP_PREFIXES) or arg.startswith(QT_TESTCASE_MACRO)
              or arg.startswith("-O") or arg == entry["file"]):
            continue
        else:
            out.append(arg)
    return out + warning_flags + ["-Werror", "-fsyntax-only"], system_folders, modules


def shared_options(commands):
    """Every source's Qt module macros and system include folders: the same for all, so that one
    precompiled header fits every source. A module's macro in a source that does not use the module
    changes nothing in our code, only which of Qt's test helpers exist. One optimisation level for
    all: parsing only, it changes no more than __OPTIMIZE__."""
    folders, modules = [], set()
    for _, _, _, source_folders, source_modules in commands:
        folders += [f for f in source_folders if f not in folders]
        modules.update(source_modules)
    options = sorted(modules) + ["-O2"]
    for folder in folders:
        options += ["-isystem", folder]
    return options


def precompile_qt(options, language_options, folder):
    """QtCore and QtTest parsed once, into one precompiled header for every source: parsing them is
    most of each source's time. More of Qt (all of QtWidgets) would cost more to load for each
    source than the parts of it a source includes. Returns the options that include it."""
    header = os.path.join(folder, "qt.h")
    with open(header, "w", encoding="utf-8") as f:
        f.write("#include <QtCore/QtCore>\n")
        if "-DQT_TESTLIB_LIB" in options:
            f.write("#include <QtTest/QtTest>\n")
    result = subprocess.run(["g++", "-x", "c++-header", *language_options, *options, header,
                             "-o", header + ".gch"], capture_output=True, text=True)
    if result.returncode != 0:
        print(f"gxx_warnings: no precompiled Qt headers (slower, the same warnings):\n"
              f"{result.stderr}")
        return []
    # g++ reads the header's text instead where the precompiled one does not fit; say so.
    return ["-include", header, "-Winvalid-pch", "-Wno-error=invalid-pch"]


def language_options(command):
    """The options a precompiled header must share with the sources besides the Qt ones."""
    return [arg for arg in command[1:] if arg.startswith(("-std", "-f", "-DQT_NO_", "-DNDEBUG"))
            and arg != "-fsyntax-only"]


def batches(commands, size=8):
    """The sources in batches of up to `size` that share one command (those of one target)."""
    groups = {}
    for directory, source, command, _, _ in commands:
        groups.setdefault((directory, tuple(command)), []).append(source)
    for (directory, command), sources in groups.items():
        for start in range(0, len(sources), size):
            yield directory, list(command), sources[start:start + size]


def main():
    database, source_root = sys.argv[1], os.path.realpath(sys.argv[2])
    warning_flags = sys.argv[3:]
    build_root = os.path.realpath(os.path.dirname(database))
    with open(database, encoding="utf-8") as f:
        entries = json.load(f)
    # One pass per file: the fuzz targets compile the libraries' sources a second time. Files
    # generated into the build folder (moc's) are Qt's code, not ours.
    seen = set()
    commands = []
    for entry in entries:
        path = os.path.realpath(os.path.join(entry["directory"], entry["file"]))
        if path in seen or not path.startswith(source_root + os.sep):
            continue
        if path.startswith(build_root + os.sep):
            continue
        seen.add(path)
        commands.append((entry["directory"], entry["file"], *gxx_command(entry, warning_flags)))
    if not commands:
        print("gxx_warnings: no sources in the compile database", file=sys.stderr)
        return 1

    # Below the other tests: the end-to-end ones run against the clock.
    os.nice(10)
    shared = shared_options(commands)
    # The sources' own language options, the same nearly everywhere; a source without Qt (the X
    # test client) may differ and then parses without the precompiled header.
    language = Counter(frozenset(language_options(c[2])) for c in commands).most_common(1)[0][0]
    with tempfile.TemporaryDirectory(prefix="gxx-warnings-") as folder:
        prefix = precompile_qt(shared, sorted(language), folder)

        def parse(directory, command, fits, source):
            result = subprocess.run(command + shared + (prefix if fits else []) + [source],
                                    cwd=directory, capture_output=True, text=True)
            return result.returncode, result.stderr

        def run(batch):
            directory, command, sources = batch
            fits = frozenset(language_options(command)) == language
            if len(sources) > 1:
                # Several sources of one target parsed as one: the precompiled header and our
                # own headers are read once for all of them.
                unity = os.path.join(folder, f"batch{id(batch)}.cpp")
                with open(unity, "w", encoding="utf-8") as f:
                    f.writelines(f'#include "{source}"\n' for source in sources)
                code, errors = parse(directory, command, fits, unity)
                if code == 0:
                    return [(source, 0, errors) for source in sources]
            # Each source alone: a batch that fails may only clash within itself (two sources'
            # file-local names), and a warning names its own source.
            return [(source, *parse(directory, command, fits, source)) for source in sources]

        failed = unfit = 0
        workers = max(1, len(os.sched_getaffinity(0)))
        with ThreadPoolExecutor(max_workers=workers) as pool:
            for results in pool.map(run, batches(commands)):
                for path, code, errors in results:
                    if "[-Winvalid-pch]" in errors:
                        unfit += 1
                    if code != 0:
                        failed += 1
                        print(f"--- {os.path.relpath(path, source_root)}\n{errors}", end="")
    if unfit:
        print(f"gxx_warnings: {unfit} sources could not use the precompiled Qt headers")
    print(f"gxx_warnings: {len(commands)} sources, {failed} with warnings or errors")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
