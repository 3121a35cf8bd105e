"""<stem>_proxies.hpp / .cpp: per service that is not abstract, the client proxy T<Service>_Proxy.
It implements the service's interface, inherited operations included: each method writes the In and
InOut arguments in definition order into a request named after the operation (the interface name
being the proxy's, also for inherited operations), sends it through the proxy's channel, and reads
"Result" and then the Out and InOut parameters from the reply; an error reply raises. Also the
registration of the proxies under their interface identifiers, and the definition's registration:
its types, then its proxies."""
from cpp import REMOTING, codec, header_comment, ident, namespace, signature, string_literal

FACTORY_PARAMETERS = f"const {REMOTING}::ClientMessage& message, {REMOTING}::ClientChannel& channel"


def _proxy(service):
    return f"T{service.name}_Proxy"


def _registered(lib):
    """The services whose proxies are registered, in definition order."""
    return [s for s in lib.services if not s.abstract and s.uid]


def header(lib):
    out = [header_comment(lib), "#pragma once\n", "#include <memory>\n#include <string_view>\n\n",
           '#include "platform/remoting/proxy.hpp"\n', f'#include "{lib.stem}_services.hpp"\n\n',
           f"namespace {namespace(lib)} {{\n\n"]
    for s in lib.services:
        if s.abstract:
            continue
        name = _proxy(s)
        out.append(f"// The client of {s.name}: every operation is a call through the proxy's channel.\n")
        out.append(f"class {name} final : public {REMOTING}::Proxy, public {ident(s.name)} {{\npublic:\n")
        out.append("    using Proxy::Proxy;\n\n")
        out.append(f"    // A new {name} over `message` and `channel`: the class in the proxy registry.\n")
        out.append(f"    static std::unique_ptr<{REMOTING}::Proxy> create({FACTORY_PARAMETERS});\n\n")
        out.append("    std::string_view class_interface_name() const override "
                   f"{{ return {ident(s.name)}::service_name; }}\n\n")
        out += [f"    {signature(op)} override;\n" for _, op in lib.all_operations(s)]
        out.append("};\n\n")
    out.append("// Registers the proxy of each service under its interface identifier, in definition order;\n"
               "// unregister_proxies() removes them in the same order.\n")
    out.append("void register_proxies();\nvoid unregister_proxies();\n\n")
    out.append("// The registration of the definition at start-up: register_types(), then register_proxies();\n"
               "// unregister_definition() removes the types, then the proxies.\n")
    out.append("void register_definition();\nvoid unregister_definition();\n\n")
    out.append(f"}}  // namespace {namespace(lib)}\n")
    return "".join(out)


def _parameter_name(parameter):
    # Prefixed, so that no definition name meets the method's own variables.
    return f"p_{parameter.name}"


def _method(service, op):
    out = [f"{signature(op, _proxy(service) + '::', _parameter_name)} {{\n"]
    for p in op.parameters:
        if p.flag == "Out":
            out.append(f"    p_{p.name} = {{}};\n")
    out.append(f"    {REMOTING}::MessageWriter request(interface_name(), {string_literal(op.name)});\n")
    for p in op.parameters:
        if p.flag in ("In", "InOut"):
            out.append(f"    {codec(p.type)}::write(request, p_{p.name});\n")
    out.append("    const std::string reply = send(std::move(request));\n")
    out.append(read_reply(op))
    out.append("}\n\n")
    return "".join(out)


def read_reply(op):
    """The statements that read the reply in `reply`: "Result", then the Out and InOut parameters
    into the caller's p_<name> variables."""
    out = [f"    {REMOTING}::MessageReader response(reply, message_options());  // an error reply raises here\n"]
    outputs = [p for p in op.parameters if p.flag in ("Out", "InOut")]
    if not outputs:
        if op.result:
            out.append(f"    return {codec(op.result.type)}::read(response);\n")
        return "".join(out)
    if op.result:
        out.append(f"    auto result = {codec(op.result.type)}::read(response);\n")
    # The caller's variables change only once the whole reply has been read.
    for p in outputs:
        out.append(f"    auto o_{p.name} = {codec(p.type)}::read(response);\n")
    for p in outputs:
        out.append(f"    p_{p.name} = std::move(o_{p.name});\n")
    if op.result:
        out.append("    return result;\n")
    return "".join(out)


def source(lib):
    out = [header_comment(lib), f'#include "{lib.stem}_proxies.hpp"\n\n#include <string>\n#include <utility>\n\n',
           '#include "platform/remoting/message_reader.hpp"\n',
           '#include "platform/remoting/message_writer.hpp"\n',
           '#include "platform/remoting/proxy_registry.hpp"\n\n',
           f"namespace {namespace(lib)} {{\n\n"]
    for s in lib.services:
        if s.abstract:
            continue
        name = _proxy(s)
        out.append(f"std::unique_ptr<{REMOTING}::Proxy> {name}::create({FACTORY_PARAMETERS}) {{\n"
                   f"    return std::make_unique<{name}>(message, channel);\n}}\n\n")
        out += [_method(s, op) for _, op in lib.all_operations(s)]
    for verb in ("register", "unregister"):
        out.append(f"void {verb}_proxies() {{\n")
        out += [f"    {REMOTING}::{verb}_proxy({ident(s.name)}::interface_id, &{_proxy(s)}::create);\n"
                for s in _registered(lib)]
        out.append("}\n\n")
    out.append("void register_definition() {\n    register_types();\n    register_proxies();\n}\n\n")
    out.append("void unregister_definition() {\n    unregister_types();\n    unregister_proxies();\n}\n\n")
    out.append(f"}}  // namespace {namespace(lib)}\n")
    return "".join(out)
