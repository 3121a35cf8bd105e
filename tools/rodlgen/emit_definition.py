"""<stem>_definition.hpp / .cpp: the .rodl document itself, as the text the server hands out for
a request that asks for its service definition."""
from cpp import header_comment, namespace


def header(lib):
    return (f"{header_comment(lib)}#pragma once\n\n#include <string_view>\n\n"
            f"namespace {namespace(lib)} {{\n\n"
            f"// The text of {lib.stem}.rodl (UTF-8 XML).\n"
            f"std::string_view definition_text();\n\n"
            f"}}  // namespace {namespace(lib)}\n")


def _literal(data):
    """The bytes as C++ string literal pieces, one per line of the document."""
    pieces = []
    for line in data.splitlines(keepends=True):
        chars = []
        for byte in line:
            if byte in (0x22, 0x5C):
                chars.append("\\" + chr(byte))
            elif byte == 0x0A:
                chars.append("\\n")
            elif 32 <= byte < 127:
                chars.append(chr(byte))
            else:
                chars.append(f"\\{byte:03o}")
        pieces.append('"' + "".join(chars) + '"')
    return "\n    ".join(pieces) or '""'


def source(lib, data):
    return (f"{header_comment(lib)}#include \"{lib.stem}_definition.hpp\"\n\n"
            f"namespace {namespace(lib)} {{\n\n"
            f"std::string_view definition_text() {{\n"
            f"    static constexpr char text[] =\n    {_literal(data)};\n"
            f"    return {{text, sizeof text - 1}};\n}}\n\n"
            f"}}  // namespace {namespace(lib)}\n")
