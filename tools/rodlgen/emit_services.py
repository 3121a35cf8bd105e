"""<stem>_services.hpp / .cpp: one abstract class per service (one pure virtual method per
operation, parameters in definition order) and, per service that is not abstract, the invoker table:
for each operation a function that reads the In and InOut arguments in definition order, calls the
service and writes "Result" and then the Out and InOut parameters into the response. Each such
service also gets <Service>_Pending, whose every operation raises that it is not available yet:
the base of a service class while its operations are being built."""
from cpp import REMOTING, codec, guid_bytes, header_comment, ident, namespace, qualified_service, \
    signature, string_literal, value_type


def _unnamed(parameter):
    return f"/*{parameter.name}*/"


def header(lib):
    out = [header_comment(lib), "#pragma once\n", "#include <span>\n#include <string_view>\n\n",
           '#include "platform/remoting/guid.hpp"\n',
           '#include "platform/remoting/operation_table.hpp"\n',
           f'#include "{lib.stem}_types.hpp"\n']
    out += [f'#include "{d.stem}_services.hpp"\n' for d in lib.imports]
    out.append(f"\nnamespace {namespace(lib)} {{\n\n")
    for s in lib.services:
        base = f" : public {qualified_service(s.ancestor)}" if s.ancestor else ""
        out.append(f"class {ident(s.name)}{base} {{\npublic:\n")
        out.append(f"    static constexpr std::string_view service_name = {string_literal(s.name)};\n")
        if s.uid:
            hexes = ", ".join(f"0x{b:02X}" for b in guid_bytes(s.uid))
            out.append(f"    // {s.uid}\n")
            out.append(f"    static constexpr {REMOTING}::Guid interface_id{{{{{hexes}}}}};\n")
        out.append("\n")
        if not s.ancestor:
            out.append(f"    virtual ~{ident(s.name)}() = default;\n")
        for op in s.operations:
            out.append(f"    virtual {signature(op)} = 0;\n")
        out.append("};\n\n")
    for s in lib.services:
        if s.abstract:
            continue
        out.append(f"// {s.name} with every operation raising that it is not available yet.\n")
        out.append(f"class {s.name}_Pending : public {ident(s.name)} {{\npublic:\n")
        out += [f"    {signature(op)} override;\n" for _, op in lib.all_operations(s)]
        out.append("};\n\n")
    for s in lib.services:
        if not s.abstract:
            out.append(f"// The invoker table of {s.name}: the operations of its interface, inherited ones first.\n")
            out.append(f"std::span<const {REMOTING}::Operation<{ident(s.name)}>> {s.name}_operations();\n\n")
    out.append(f"}}  // namespace {namespace(lib)}\n")
    return "".join(out)


def _handler(service, owner, op):
    reads = [p for p in op.parameters if p.flag in ("In", "InOut")]
    request = "request" if reads else "/*request*/"
    out = [f"{REMOTING}::MessageWriter op_{op.name}({ident(service.name)}& service, "
           f"{REMOTING}::MessageReader& {request}) {{\n"]
    for p in op.parameters:
        if p.flag == "Out":
            out.append(f"    {value_type(p.type)} p_{p.name}{{}};\n")
        else:
            out.append(f"    auto p_{p.name} = {codec(p.type)}::read(request);\n")
    args = ", ".join(f"p_{p.name}" for p in op.parameters)
    call = f"service.{ident(op.name)}({args})"
    out.append(f"    auto result = {call};\n" if op.result else f"    {call};\n")
    out.append(f"    {REMOTING}::MessageWriter response({string_literal(owner.name)}, "
               f"{string_literal(op.name + 'Response')});\n")
    if op.result:
        out.append(f"    {codec(op.result.type)}::write(response, result);\n")
    for p in op.parameters:
        if p.flag in ("Out", "InOut"):
            out.append(f"    {codec(p.type)}::write(response, p_{p.name});\n")
    out.append("    return response;\n}\n\n")
    return "".join(out)


def source(lib):
    out = [header_comment(lib), f'#include "{lib.stem}_services.hpp"\n\n#include <array>\n\n'
           '#include "platform/system/error.hpp"\n\n',
           f"namespace {namespace(lib)} {{\n"]
    for s in lib.services:
        if s.abstract:
            continue
        operations = lib.all_operations(s)
        out.append(f"\nnamespace invoke_{s.name} {{\nnamespace {{\n\n")
        out += [_handler(s, owner, op) for owner, op in operations]
        out.append(f"constexpr std::array<{REMOTING}::Operation<{ident(s.name)}>, {len(operations)}> table{{{{\n")
        out += [f"    {{{string_literal(op.name)}, &op_{op.name}}},\n" for _, op in operations]
        out.append("}};\n\n}  // namespace\n}  // namespace " + f"invoke_{s.name}\n\n")
        out.append(f"std::span<const {REMOTING}::Operation<{ident(s.name)}>> {s.name}_operations() {{\n"
                   f"    return invoke_{s.name}::table;\n}}\n")
        for _, op in operations:
            out.append(f"\n{signature(op, s.name + '_Pending::', _unnamed)} {{\n"
                       f"    throw ::zelvantas::Error(\"The operation {op.name} is not available yet\");\n}}\n")
    out.append(f"\n}}  // namespace {namespace(lib)}\n")
    return "".join(out)
