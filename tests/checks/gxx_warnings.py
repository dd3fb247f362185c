#!/usr/bin/env python3
"""g++'s warnings on our sources: every source file of the compile database once, parsed only
(-fsyntax-only), with the warnings target's flags and -Werror. The build compiles with clang; this
catches what only the other compiler warns about at a fraction of a second build's time.

Usage: gxx_warnings.py COMPILE_COMMANDS SOURCE_ROOT WARNING_FLAG...
"""
import json
import os
import shlex
import subprocess
import sys
import tempfile
from collections import Counter
from concurrent.futures import ThreadPoolExecutor

# Options that name outputs (the object, ninja's dependency files) or that g++ does not share.
DROP_WITH_VALUE = {"-o", "-MT", "-MF", "-MQ"}
DROP = {"-c", "-MD", "-MMD", "-g", "-Werror"}
DROP_PREFIXES = ("-fsanitize", "-fno-sanitize", "-W", "-fcolor-diagnostics")


def gxx_command(entry, warning_flags):
    args = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
    # A compiler launcher (ccache) may come first.
    while args and not os.path.basename(args[0]).startswith(("clang", "g++", "c++")):
        args = args[1:]
    out = ["g++"]
    skip = False
    for arg in args[1:]:
        if skip:
            skip = False
            continue
        if arg in DROP_WITH_VALUE:
            skip = True
        elif arg in DROP or arg.startswith(DROP_PREFIXES) or arg == entry["file"]:
            continue
        else:
            out.append(arg)
    return out + warning_flags + ["-Werror", "-fsyntax-only", entry["file"]]


def pch_options(command):
    """What a precompiled header must share with a source: the language and code options, Qt's
    macros (less the test folders') and the system include folders."""
    options = []
    for i, arg in enumerate(command[1:-1], start=1):
        if arg == "-fsyntax-only" or arg.startswith("-DQT_TESTCASE_"):
            continue
        if arg.startswith(("-std", "-O", "-f", "-DQT_", "-DNDEBUG")):
            options.append(arg)
        elif arg == "-isystem":
            options += ["-isystem", command[i + 1]]
    return tuple(options)


def precompile_qtcore(jobs, folder):
    """QtCore parsed once into a precompiled header for each set of options that several sources
    share: parsing it is most of each source's time (the whole of QtWidgets would cost more to load
    than the parts of it a source includes). Sources whose options differ read the header
    itself (g++ ignores a precompiled one that does not fit), which gives the same warnings."""
    groups = Counter(pch_options(command) for _, command in jobs)
    prefixes = {}
    for number, (options, count) in enumerate(groups.most_common()):
        if count < 4:
            break
        header = os.path.join(folder, f"qtcore{number}.h")
        with open(header, "w", encoding="utf-8") as f:
            f.write("#include <QtCore/QtCore>\n")
        result = subprocess.run(["g++", "-x", "c++-header", *options, header, "-o", header + ".gch"],
                                capture_output=True, text=True)
        if result.returncode == 0:
            prefixes[options] = ["-include", header]
        else:
            print(f"gxx_warnings: no precompiled Qt headers for one group:\n{result.stderr}")
    return prefixes


def main():
    database, source_root = sys.argv[1], os.path.realpath(sys.argv[2])
    warning_flags = sys.argv[3:]
    build_root = os.path.realpath(os.path.dirname(database))
    with open(database, encoding="utf-8") as f:
        entries = json.load(f)
    # One pass per file: the fuzz targets compile the libraries' sources a second time. Files
    # generated into the build folder (moc's) are Qt's code, not ours.
    seen = set()
    jobs = []
    for entry in entries:
        path = os.path.realpath(os.path.join(entry["directory"], entry["file"]))
        if path in seen or not path.startswith(source_root + os.sep):
            continue
        if path.startswith(build_root + os.sep):
            continue
        seen.add(path)
        jobs.append((entry["directory"], gxx_command(entry, warning_flags)))
    if not jobs:
        print("gxx_warnings: no sources in the compile database", file=sys.stderr)
        return 1

    # Below the other tests: the end-to-end ones run against the clock.
    os.nice(10)
    with tempfile.TemporaryDirectory(prefix="gxx-warnings-") as folder:
        prefixes = precompile_qtcore(jobs, folder)

        def run(job):
            directory, command = job
            prefix = prefixes.get(pch_options(command), [])
            result = subprocess.run(command[:-1] + prefix + command[-1:], cwd=directory,
                                    capture_output=True, text=True)
            return command[-1], result.returncode, result.stderr

        failed = 0
        workers = max(1, len(os.sched_getaffinity(0)))
        with ThreadPoolExecutor(max_workers=workers) as pool:
            for path, code, errors in pool.map(run, jobs):
                if code != 0:
                    failed += 1
                    print(f"--- {os.path.relpath(path, source_root)}\n{errors}", end="")
    print(f"gxx_warnings: {len(jobs)} sources, {failed} with warnings or errors")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
