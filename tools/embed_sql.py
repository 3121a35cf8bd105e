#!/usr/bin/env python3
"""Writes a C++ source that holds the text of SQL files, and a header that names their datasets and
commands: embed_sql.py <output.cpp> <names.hpp> <file.sql>...

The files are listed with "tables.sql" first (it creates what the other files use), then by name.
The source defines zelvantas::data::embedded_schema_files(). The header holds one constant per
dataset (zelvantas::data::datasets) and per command (zelvantas::data::commands), named by the item's
name with every character that C++ does not allow in a name replaced by "_": the operations name
their items through these constants, so a misspelt name fails the build.
"""
import os
import re
import sys

DIRECTIVE = re.compile(r"^\s*-- @(dataset|command)\s+(.+?)\s*$")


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


def identifier(name: str) -> str:
    ident = re.sub(r"[^0-9A-Za-z_]", "_", name)
    return "_" + ident if ident[0].isdigit() else ident


def names_header(texts: list[bytes]) -> str:
    items = {"dataset": {}, "command": {}}
    for text in texts:
        for line in text.decode("utf-8").splitlines():
            match = DIRECTIVE.match(line)
            if match:
                kind, name = match.groups()
                ident = identifier(name)
                # Names are found ignoring letter case, datasets and commands alike.
                if any(existing.lower() == name.lower() for named in items.values() for existing in named.values()):
                    sys.exit(f"embed_sql.py: a second item named \"{name}\"")
                if items[kind].get(ident, name) != name:
                    sys.exit(f"embed_sql.py: {kind}s \"{items[kind][ident]}\" and \"{name}\" share the name {ident}")
                items[kind][ident] = name
    blocks = []
    for kind in ("dataset", "command"):
        lines = [f'inline constexpr std::string_view {ident} = "{name}";'
                 for ident, name in sorted(items[kind].items(), key=lambda item: item[0].lower())]
        blocks.append(f"namespace {kind}s {{\n" + "\n".join(lines) + f"\n}}  // namespace {kind}s\n")
    return (
        "// Generated at build time from schema/*.sql by tools/embed_sql.py; not kept in the\n"
        "// repository.\n"
        "#pragma once\n"
        "#include <string_view>\n\n"
        "namespace zelvantas::data {\n\n" + "\n".join(blocks) + "\n}  // namespace zelvantas::data\n"
    )


def write_if_changed(path: str, text: str) -> None:
    """Leaves an unchanged file alone, so what includes it is not rebuilt."""
    if os.path.exists(path):
        with open(path, encoding="ascii") as f:
            if f.read() == text:
                return
    with open(path, "w", encoding="ascii") as f:
        f.write(text)


def main() -> None:
    output, names, paths = sys.argv[1], sys.argv[2], sys.argv[3:]
    paths.sort(key=lambda p: (os.path.basename(p) != "tables.sql", os.path.basename(p)))
    entries = []
    texts = []
    for path in paths:
        with open(path, "rb") as f:
            text = f.read()
        texts.append(text)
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
    write_if_changed(names, names_header(texts))


if __name__ == "__main__":
    main()
