#!/usr/bin/env python3
"""Checks the locking contracts with clang's thread-safety analysis, whatever compiler built the
tree: every source below FOLDER that takes part in them (it, or its header of the same name, names
a Mutex, a lock or an annotation of platform/system/thread_annotations.hpp) is compiled syntax-only
by clang++ with the flags the build gave it, and any thread-safety warning or compile error fails.
With --every-source, every source below FOLDER is compiled so, whether it takes part or not: code
that only clang refuses is found by the build of the tree with gcc too.

Usage: check_locking.py [--every-source] [--except SUBFOLDER] COMPILE_COMMANDS FOLDER [JOBS].
COMPILE_COMMANDS is the build's compile_commands.json; the sources it lists below FOLDER, but for
those below SUBFOLDER, are checked, JOBS at a time (default 2). Exits 77 when clang++ is absent
(the test is then reported as skipped)."""
import argparse
import concurrent.futures
import json
import pathlib
import re
import shlex
import shutil
import subprocess
import sys

LOCKING = re.compile(r"\b(Mutex|SharedMutex|MutexLock|ReaderLock|WriterLock|GUARDED_BY|EXCLUSIVE_LOCKS_REQUIRED|"
                     r"LOCKS_EXCLUDED|EXCLUSIVE_LOCK_FUNCTION|SHARED_LOCK_FUNCTION|UNLOCK_FUNCTION|LOCKABLE|"
                     r"SCOPED_LOCKABLE)\b")
# Only the analysis speaks: the build's other warnings are the build's business.
CHECK_FLAGS = ["-fsyntax-only", "-Wno-everything", "-Wthread-safety", "-Werror=thread-safety"]


def takes_part(source: pathlib.Path) -> bool:
    header = source.with_suffix(".hpp")
    return any(LOCKING.search(path.read_text(errors="replace")) for path in (source, header) if path.is_file())


def clang_command(entry: dict, compiler: str) -> list[str]:
    args = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
    kept, skip = [compiler], False
    for arg in args[1:]:
        if skip:
            skip = False
        elif arg == "-o":
            skip = True
        elif arg != "-c":
            kept.append(arg)
    return kept + CHECK_FLAGS


def check(entry: dict, compiler: str) -> tuple[str, int, str]:
    run = subprocess.run(clang_command(entry, compiler), cwd=entry["directory"], capture_output=True, text=True)
    return entry["file"], run.returncode, run.stdout + run.stderr


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--every-source", action="store_true")
    parser.add_argument("--except", dest="left_out", type=pathlib.Path)
    parser.add_argument("commands", type=pathlib.Path)
    parser.add_argument("folder", type=pathlib.Path)
    parser.add_argument("jobs", type=int, nargs="?", default=2)
    args = parser.parse_args()
    commands, folder, jobs = args.commands, args.folder.resolve(), args.jobs
    left_out = args.left_out.resolve() if args.left_out else None
    compiler = shutil.which("clang++")
    if compiler is None:
        print("check_locking: clang++ is not installed, so the locking contracts are not checked")
        return 77
    entries = [e for e in json.loads(commands.read_text())
               if pathlib.Path(e["file"]).resolve().is_relative_to(folder)
               and not (left_out and pathlib.Path(e["file"]).resolve().is_relative_to(left_out))
               and (args.every_source or takes_part(pathlib.Path(e["file"]).resolve()))]
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        results = sorted(pool.map(lambda e: check(e, compiler), entries))
    failed = [(file, output) for file, code, output in results if code != 0]
    for file, output in failed:
        print(f"{file}:\n{output}")
    print(f"check_locking: {len(entries)} sources checked, {len(failed)} with faults")
    return 1 if failed or not entries else 0


if __name__ == "__main__":
    sys.exit(main())
