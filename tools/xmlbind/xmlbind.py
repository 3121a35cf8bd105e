#!/usr/bin/env python3
"""Generates the C++ header of an XML binding from its table.

    xmlbind.py --output HEADER BINDING.bind

A table is plain text, one declaration a line; the members of a type are indented:

    # a note for the reader of the table (not copied)
    // a comment copied into the header in front of the next type, gate or bind; the comment
    // lines in front of `namespace` open the header
    namespace zelvantas::invoicing::example
    type IXMLThing [tag Thing] [collection IXMLItem]
        attribute <name> text|integer [<writer>]
        element   <name>                      a child element with simple content, read as its text
        child     <name> <type>               the child element <name>, bound to <type>
        list      <name> <type>               the child elements <name>, bound to <type>
        text-list <name>                      the child elements <name>, read as their text
        gate      <attribute> <version>...    what version-gated writers compare
    bind GetThing IXMLThing                   declared here, written by hand in the .cpp

An attribute's writer writes what it is given, unless the table says `skip-empty` (text),
`skip-zero` (integer) or `version-gated` (text: skips empty text and writes only when the type's
gate attribute reads one of the gate's versions). A type has the `tag` of its element when it is
the item of a list or a collection; a collection type is itself the list of its items. Members
keep the order of the table: the readers first, then the writers.
"""
import argparse
import sys
from pathlib import Path


class BindError(Exception):
    pass


class Type:
    def __init__(self, name, comment, tag, item):
        self.name, self.comment, self.tag, self.item = name, comment, tag, item
        self.members = []
        self.gate = None  # (comment, attribute, versions)


class Binding:
    def __init__(self):
        self.comment = []
        self.namespace = None
        self.types = {}
        self.binds = []  # (comment, function, type)


def options(words, allowed, where):
    """The `key value` pairs that follow a declaration's name."""
    if len(words) % 2:
        raise BindError(f"{where}: expected pairs of {' / '.join(allowed)} and a value")
    pairs = dict(zip(words[::2], words[1::2]))
    for key in pairs:
        if key not in allowed:
            raise BindError(f"{where}: unknown '{key}'")
    return pairs


def member(words, where):
    kind, name, rest = words[0], words[1] if len(words) > 1 else None, words[2:]
    if name is None:
        raise BindError(f"{where}: {kind} needs a name")
    if kind == "attribute":
        if not rest or rest[0] not in ("text", "integer") or len(rest) > 2:
            raise BindError(f"{where}: attribute {name}: expected text or integer, then a writer")
        writer = rest[1] if len(rest) > 1 else "plain"
        valid = {"text": ("plain", "skip-empty", "version-gated"), "integer": ("plain", "skip-zero")}
        if writer not in valid[rest[0]]:
            raise BindError(f"{where}: attribute {name}: {rest[0]} cannot be {writer}")
        return (kind, name, rest[0], writer)
    if kind == "element" and not rest:
        return (kind, name)
    if kind in ("child", "list") and len(rest) == 1:
        return (kind, name, rest[0])
    if kind == "text-list" and not rest:
        return (kind, name)
    raise BindError(f"{where}: cannot read '{' '.join(words)}'")


def load(path):
    binding = Binding()
    current = None
    comment = []
    for number, line in enumerate(Path(path).read_text(encoding="utf-8").splitlines(), 1):
        where = f"{path}:{number}"
        text = line.strip()
        if not text or text.startswith("#"):
            continue
        if text.startswith("//"):
            comment.append(text)
            continue
        words = text.split()
        if line[0].isspace():
            if current is None:
                raise BindError(f"{where}: a member outside a type")
            if words[0] == "gate":
                if len(words) < 3:
                    raise BindError(f"{where}: gate needs an attribute and versions")
                current.gate = (comment, words[1], words[2:])
            else:
                if comment:
                    raise BindError(f"{where}: comments go in front of types, gates and binds")
                current.members.append(member(words, where))
            comment = []
            continue
        keyword, rest = words[0], words[1:]
        if keyword == "namespace" and len(rest) == 1 and binding.namespace is None:
            binding.comment, binding.namespace = comment, rest[0]
        elif binding.namespace is None:
            raise BindError(f"{where}: the table starts with its namespace")
        elif keyword == "type" and rest:
            pairs = options(rest[1:], ("tag", "collection"), where)
            if rest[0] in binding.types:
                raise BindError(f"{where}: {rest[0]} is declared twice")
            current = Type(rest[0], comment, pairs.get("tag"), pairs.get("collection"))
            binding.types[current.name] = current
        elif keyword == "bind" and len(rest) == 2:
            binding.binds.append((comment, rest[0], rest[1]))
            current = None
        else:
            raise BindError(f"{where}: cannot read '{text}'")
        comment = []
    if binding.namespace is None:
        raise BindError(f"{path}: no namespace")
    check(binding, path)
    return binding


def check(binding, path):
    """Every type named is declared before it is used, and what is read as an item has a tag."""
    declared = set()

    def known(name, user):
        if name not in declared:
            raise BindError(f"{path}: {user} uses {name} before it is declared")
        return binding.types[name]

    def item(name, user, tag=None):
        t = known(name, user)
        if t.tag is None:
            raise BindError(f"{path}: {user} reads {name} as an item, but {name} has no tag")
        if tag is not None and t.tag != tag:
            raise BindError(f"{path}: {user}.{tag} reads {name}, whose tag is {t.tag}")

    for t in binding.types.values():
        if t.item:
            item(t.item, t.name)
        for m in t.members:
            if m[0] == "child":
                known(m[2], t.name)
            elif m[0] == "list":
                item(m[2], t.name, m[1])
        gated = [m[1] for m in t.members if m[0] == "attribute" and m[3] == "version-gated"]
        if gated and t.gate is None:
            raise BindError(f"{path}: {t.name} has version-gated attributes and no gate")
        if t.gate and not any(m[0] == "attribute" and m[1] == t.gate[1] for m in t.members):
            raise BindError(f"{path}: {t.name}: the gate reads {t.gate[1]}, which is not an attribute")
        declared.add(t.name)
    for _, function, type_name in binding.binds:
        known(type_name, function)


WRITERS = {
    ("text", "plain"): "write_text",
    ("text", "skip-empty"): "write_text_unless_empty",
    ("text", "version-gated"): "write_gated",
    ("integer", "plain"): "write_integer",
    ("integer", "skip-zero"): "write_integer_unless_zero",
}


def reader(m):
    kind, name = m[0], m[1]
    if kind == "attribute" and m[2] == "integer":
        return f'std::int32_t {name}() {{ return read_integer("{name}"); }}'
    if kind == "attribute":
        return f'std::string {name}() {{ return read_text("{name}"); }}'
    if kind == "element":
        return f'std::string {name}() {{ return read_child_text("{name}"); }}'
    if kind == "child":
        return f'{m[2]} {name}() {{ return child<{m[2]}>("{name}"); }}'
    if kind == "list":
        return f"ItemList<{m[2]}> {name}() const {{ return ItemList<{m[2]}>(element()); }}"
    return f'TextItemList {name}() const {{ return TextItemList(element(), "{name}"); }}'


def writer(m):
    kind, name = m[0], m[1]
    if kind == "attribute":
        value = "std::int32_t" if m[2] == "integer" else "std::string_view"
        return f'void set_{name}({value} value) {{ {WRITERS[m[2], m[3]]}("{name}", value); }}'
    if kind == "element":
        return f'void set_{name}(std::string_view value) {{ write_child_text("{name}", value); }}'
    return None


def emit_type(t):
    base = f"CollectionNode<{t.item}>" if t.item else "XmlNode"
    constructor = "CollectionNode" if t.item else "XmlNode"
    lines = t.comment + [f"class {t.name} : public {base} {{", "public:", f"    using {base}::{constructor};"]
    if t.tag is not None:
        lines.append(f'    static constexpr std::string_view tag = "{t.tag}";')
    lines.append("")
    lines += ["    " + reader(m) for m in t.members]
    writers = [writer(m) for m in t.members if writer(m)]
    if writers:
        lines += [""] + ["    " + w for w in writers]
    if t.gate:
        comment, attribute, versions = t.gate
        condition = " || ".join(f'{attribute}() == "{v}"' for v in versions)
        lines += ["", "private:"] + ["    " + c for c in comment] + [
            "    void write_gated(std::string_view name, std::string_view value) {",
            "        if (value.empty()) return;",
            f"        if ({condition}) write_text(name, value);",
            "    }"]
    return lines + ["};"]


def header(binding, source_name):
    lines = ["#pragma once", f"// Generated by tools/xmlbind from {source_name}; edit the table, not this file."]
    lines += binding.comment
    lines += ["#include <cstdint>", "#include <string>", "#include <string_view>", "",
              '#include "invoicing/document/bindings/xml_node.hpp"', "", f"namespace {binding.namespace} {{"]
    for t in binding.types.values():
        lines += [""] + emit_type(t)
    previous_was_bind = False
    for comment, function, type_name in binding.binds:
        if comment or not previous_was_bind:
            lines.append("")
        lines += comment + [f"{type_name} {function}(XmlDocument& document);"]
        previous_was_bind = True
    lines += ["", f"}}  // namespace {binding.namespace}"]
    return "\n".join(lines) + "\n"


def main(argv=None):
    parser = argparse.ArgumentParser(description="Generates the C++ header of an XML binding from its table.")
    parser.add_argument("--output", required=True, help="the header to write")
    parser.add_argument("table", help="the binding's .bind table")
    args = parser.parse_args(argv)
    try:
        text = header(load(args.table), Path(args.table).name)
    except BindError as e:
        print(f"xmlbind: {e}", file=sys.stderr)
        return 1
    output = Path(args.output)
    output.parent.mkdir(parents=True, exist_ok=True)
    # An unchanged header keeps its time stamp, so that what includes it is not rebuilt.
    if not output.exists() or output.read_text(encoding="utf-8") != text:
        output.write_text(text, encoding="utf-8")
    return 0


if __name__ == "__main__":
    sys.exit(main())
