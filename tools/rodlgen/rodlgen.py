#!/usr/bin/env python3
"""Generates C++ from a .rodl service definition.

    rodlgen.py --output DIR [--depends OTHER.rodl ...] LIBRARY.rodl

writes DIR/<stem>_types.hpp/.cpp, <stem>_services.hpp/.cpp, <stem>_proxies.hpp/.cpp,
<stem>_async.hpp/.cpp and <stem>_definition.hpp/.cpp, <stem> being the file name of LIBRARY.rodl without its extension. Every
definition that LIBRARY.rodl imports must be given with --depends (each after the ones it imports
itself): its generated headers are included, and its types and services are never generated again.
"""
import argparse
import sys
from pathlib import Path

import cpp
import emit_async
import emit_definition
import emit_proxies
import emit_services
import emit_types
from model import RodlError, load


def generate(rodl, output, depends=()):
    dependencies = []
    for dep in depends:
        try:
            dependencies.append(load(dep, dependencies))
        except RodlError as e:
            raise RodlError(f"{dep}: {e}") from None
    try:
        lib = load(rodl, dependencies)
        cpp.check_names(lib)
    except RodlError as e:
        raise RodlError(f"{rodl}: {e}") from None
    files = {
        f"{lib.stem}_types.hpp": emit_types.header(lib),
        f"{lib.stem}_types.cpp": emit_types.source(lib),
        f"{lib.stem}_services.hpp": emit_services.header(lib),
        f"{lib.stem}_services.cpp": emit_services.source(lib),
        f"{lib.stem}_proxies.hpp": emit_proxies.header(lib),
        f"{lib.stem}_proxies.cpp": emit_proxies.source(lib),
        f"{lib.stem}_async.hpp": emit_async.header(lib),
        f"{lib.stem}_async.cpp": emit_async.source(lib),
        f"{lib.stem}_definition.hpp": emit_definition.header(lib),
        f"{lib.stem}_definition.cpp": emit_definition.source(lib, Path(rodl).read_bytes()),
    }
    output = Path(output)
    output.mkdir(parents=True, exist_ok=True)
    for name, text in files.items():
        path = output / name
        # Unchanged files keep their time stamp, so that dependent objects are not rebuilt.
        if not path.exists() or path.read_text(encoding="utf-8") != text:
            path.write_text(text, encoding="utf-8")


def main(argv=None):
    parser = argparse.ArgumentParser(description="Generates C++ from a .rodl service definition.")
    parser.add_argument("--output", required=True, help="folder of the generated files")
    parser.add_argument("--depends", action="append", default=[], help="a .rodl that LIBRARY.rodl imports")
    parser.add_argument("rodl")
    args = parser.parse_args(argv)
    try:
        generate(args.rodl, args.output, args.depends)
    except RodlError as e:
        print(f"rodlgen: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
