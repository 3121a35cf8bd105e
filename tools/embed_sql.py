#!/usr/bin/env python3
"""Writes a C++ source that holds the text of SQL files: embed_sql.py <output.cpp> <file.sql>...

The files are listed with "tables.sql" first (it creates what the other files use), then by name.
The output defines zelvantas::data::embedded_schema_files().
"""
import os
import sys


def literal(text: bytes) -> str:
    """The bytes as C++ string literal pieces, one source line per line of the file."""
    pieces = []
    for line in text.splitlines(keepends=True):
        out = []
        for byte in line:
            ch = chr(byte)
            if ch == "\\" or ch == '"':
                out.append("\\" + ch)
            elif ch == "\n":
                out.append("\\n")
            elif 32 <= byte < 127:
                out.append(ch)
            else:
                out.append("\\%03o" % byte)
        pieces.append('"' + "".join(out) + '"')
    return "\n         ".join(pieces) if pieces else '""'


def main() -> None:
    output, paths = sys.argv[1], sys.argv[2:]
    paths.sort(key=lambda p: (os.path.basename(p) != "tables.sql", os.path.basename(p)))
    entries = []
    for path in paths:
        with open(path, "rb") as f:
            text = f.read()
        entries.append('        {"%s",\n         %s},' % (os.path.basename(path), literal(text)))
    source = (
        "// Generated at build time from schema/*.sql by tools/embed_sql.py; not kept in the\n"
        "// repository.\n"
        '#include "platform/data/embedded_schema.hpp"\n\n'
        "namespace zelvantas::data {\n\n"
        "std::span<const SchemaFile> embedded_schema_files() {\n"
        "    static const SchemaFile files[] = {\n"
        + "\n".join(entries)
        + "\n    };\n"
        "    return files;\n"
        "}\n\n"
        "}  // namespace zelvantas::data\n"
    )
    with open(output, "w", encoding="ascii") as f:
        f.write(source)


if __name__ == "__main__":
    main()
