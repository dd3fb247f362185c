#!/usr/bin/env python3
"""The tracked C++ files as .clang-format lays them out: clang-format --dry-run --Werror over each,
naming every file that drifts. `clang-format -i FILE` mends one.

Usage: check_format.py SOURCE_ROOT CLANG_FORMAT
"""
import os
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

EXTENSIONS = (".cpp", ".h")


def tracked_files(root):
    try:
        listed = subprocess.run(["git", "-C", root, "ls-files", "-z"], capture_output=True,
                                check=True).stdout.decode().split("\0")
        return sorted(f for f in listed if f.endswith(EXTENSIONS))
    except (OSError, subprocess.CalledProcessError):
        # Not a git checkout (an unpacked archive): every source outside the build folders.
        found = []
        for folder, dirs, files in os.walk(root):
            dirs[:] = [d for d in dirs if not d.startswith(("build", "."))]
            found += [os.path.relpath(os.path.join(folder, f), root) for f in files
                      if f.endswith(EXTENSIONS)]
        return sorted(found)


def main():
    root, clang_format = sys.argv[1], sys.argv[2] if len(sys.argv) > 2 else ""
    if not clang_format or clang_format.endswith("-NOTFOUND"):
        print("check_format: clang-format is not installed (bash tools/setup.sh installs it)")
        return 1
    files = tracked_files(root)
    if not files:
        print("check_format: no C++ files found")
        return 1
    batches = [files[i:i + 40] for i in range(0, len(files), 40)]

    def run(batch):
        return subprocess.run([clang_format, "--dry-run", "--Werror", *batch], cwd=root,
                              capture_output=True, text=True)

    drifting = set()
    with ThreadPoolExecutor(max_workers=max(1, len(os.sched_getaffinity(0)))) as pool:
        for result in pool.map(run, batches):
            for line in result.stderr.splitlines():
                # "path:line:column: error: code should be clang-formatted [-Wclang-format-violations]"
                if "clang-format-violations" in line:
                    drifting.add(line.split(":", 1)[0])
            if result.returncode != 0 and "clang-format-violations" not in result.stderr:
                print(result.stderr, end="")
                return 1
    for path in sorted(drifting):
        print(f"drifts from .clang-format: {path}")
    print(f"check_format: {len(files)} files, {len(drifting)} drifting")
    return 1 if drifting else 0


if __name__ == "__main__":
    sys.exit(main())
