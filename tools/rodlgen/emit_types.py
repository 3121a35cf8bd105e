"""<stem>_types.hpp / .cpp: enumerations, record structs, list types, their field tables and the
registration of the records and lists in file order."""
from cpp import REMOTING, WIRE, codec, header_comment, ident, initialiser, namespace, qualified, \
    string_literal, value_type
from model import TypeRef


def _ref(library, kind, name):
    return TypeRef(kind, name, library)


def header(lib):
    out = [header_comment(lib), "#pragma once\n",
           "#include <cstdint>\n#include <span>\n#include <string>\n#include <vector>\n\n",
           '#include "platform/remoting/nested.hpp"\n',
           '#include "platform/remoting/type_registry.hpp"\n',
           '#include "platform/remoting/values.hpp"\n',
           '#include "platform/remoting/wire.hpp"\n']
    out += [f'#include "{d.stem}_types.hpp"\n' for d in lib.imports]
    out.append(f"\nnamespace {namespace(lib)} {{\n\n")

    for e in lib.enums:
        values = ", ".join(ident(v) for v in e.values)
        out.append(f"enum class {ident(e.name)} : std::int32_t {{ {values} }};\n\n")

    for s in lib.structs:
        out.append(f"struct {ident(s.name)};\n")
    for a in lib.arrays:
        out.append(f"struct {ident(a.name)};\n")
    out.append("\n")

    for s in lib.structs:
        out.append(f"struct {ident(s.name)} {{\n")
        for f in s.fields:
            out.append(f"    {value_type(f.type)} {ident(f.name)}{initialiser(f.type)};\n")
        out.append(f"\n    static const {REMOTING}::TypeInfo remoting_type;\n")
        out.append(f"    bool operator==(const {ident(s.name)}&) const = default;\n}};\n\n")

    for a in lib.arrays:
        out.append(f"struct {ident(a.name)} : std::vector<{value_type(a.element)}> {{\n")
        out.append(f"    using element = {codec(a.element)};\n")
        out.append("    using vector::vector;\n")
        out.append(f"    static const {REMOTING}::TypeInfo remoting_type;\n}};\n\n")

    out.append("// The records, then the lists, in the order of the definition.\n")
    out.append(f"std::span<const {REMOTING}::TypeInfo* const> types();\n")
    out.append("// Adds types() to the type registry, in that order; unregister_types() removes them.\n")
    out.append("void register_types();\nvoid unregister_types();\n\n")
    out.append(f"}}  // namespace {namespace(lib)}\n")
    return "".join(out)


def source(lib):
    out = [header_comment(lib), f'#include "{lib.stem}_types.hpp"\n\n#include <array>\n\n',
           f"namespace {namespace(lib)} {{\nnamespace {{\n\n"]
    for s in lib.structs:
        name = ident(s.name)
        out.append(f"constexpr std::array<{REMOTING}::FieldInfo, {len(s.fields)}> {name}_fields{{{{\n")
        for f in s.fields:
            out.append(f"    {WIRE}::field<{name}, &{name}::{ident(f.name)}, {codec(f.type)}>("
                       f"{string_literal(f.name)}, {string_literal(f.type.name)}),\n")
        out.append("}};\n")
        order = ", ".join(str(i) for i in s.wire_order())
        out.append(f"constexpr std::array<std::uint16_t, {len(s.fields)}> {name}_wire_order{{{{{order}}}}};\n\n")
    out.append("}  // namespace\n\n")

    for s in lib.structs:
        name = ident(s.name)
        out.append(f"constinit const {REMOTING}::TypeInfo {name}::remoting_type{{{string_literal(s.name)}, "
                   f"{REMOTING}::TypeKind::record, {name}_fields, {name}_wire_order}};\n")
    for a in lib.arrays:
        out.append(f"constinit const {REMOTING}::TypeInfo {ident(a.name)}::remoting_type{{"
                   f"{string_literal(a.name)}, {REMOTING}::TypeKind::list, {{}}, {{}}}};\n")

    all_types = [ident(s.name) for s in lib.structs] + [ident(a.name) for a in lib.arrays]
    out.append(f"\nnamespace {{\nconstexpr std::array<const {REMOTING}::TypeInfo*, {len(all_types)}> all_types{{{{\n")
    out += [f"    &{t}::remoting_type,\n" for t in all_types]
    out.append("}};\n}  // namespace\n\n")
    out.append(f"std::span<const {REMOTING}::TypeInfo* const> types() {{ return all_types; }}\n\n")
    out.append("void register_types() {\n"
               f"    for (const auto* type : all_types) {REMOTING}::register_type(*type);\n}}\n\n")
    out.append("void unregister_types() {\n"
               f"    for (const auto* type : all_types) {REMOTING}::unregister_type(*type);\n}}\n\n")
    out.append(f"}}  // namespace {namespace(lib)}\n")
    return "".join(out)
