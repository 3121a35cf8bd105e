"""<stem>_async.hpp / .cpp: per service with an asynchronous interface (AsyncUID) that is not
abstract, the interface I<Service>_Async, its proxy T<Service>_AsyncProxy and the creator
Co<Service>_Async.

After the platform's operations (remoting::AsyncInterface) the interface has a block per service of
the chain, ancestors first: one Invoke_<Operation> per operation that belongs to the asynchronous
interface (Async not "0"), then one Retrieve_<Operation> per such operation that answers (it has a
result or Out/InOut parameters). Invoke_ writes the In and InOut arguments in definition order into
a request named after the operation and hands it to the proxy's worker, saying whether an answer is
expected; Retrieve_ reads "Result" and then the Out and InOut parameters from the stored answer.
Asynchronous proxies are not registered: their creators make them."""
from cpp import REMOTING, codec, guid_bytes, header_comment, ident, in_parameter, namespace, string_literal, \
    value_type
from emit_proxies import FACTORY_PARAMETERS, read_reply


def interface(service):
    return f"I{service.name}_Async"


def proxy(service):
    return f"T{service.name}_AsyncProxy"


def creator(service):
    return f"Co{service.name}_Async"


def asynchronous_services(lib):
    return [s for s in lib.services if s.async_uid and not s.abstract]


def answers(op):
    return op.result is not None or any(p.flag in ("Out", "InOut") for p in op.parameters)


def slots(lib, service):
    """("Invoke" or "Retrieve", operation) in the interface's order."""
    out, owner = [], None
    block = []
    for s, op in lib.all_operations(service) + [(None, None)]:
        if s is not owner:
            out += [("Invoke", o) for o in block] + [("Retrieve", o) for o in block if answers(o)]
            owner, block = s, []
        if op is not None and op.asynchronous:
            block.append(op)
    return out


def _signature(kind, op, scope="", name=lambda p: ident(p.name)):
    if kind == "Invoke":
        params = [f"{in_parameter(p.type)} {name(p)}" for p in op.parameters if p.flag in ("In", "InOut")]
        result = "void"
    else:
        params = [f"{value_type(p.type)}& {name(p)}" for p in op.parameters if p.flag in ("Out", "InOut")]
        result = value_type(op.result.type) if op.result else "void"
    return f"{result} {scope}{kind}_{op.name}({', '.join(params)})"


def header(lib):
    out = [header_comment(lib), "#pragma once\n", "#include <memory>\n\n",
           '#include "platform/remoting/async_proxy.hpp"\n', f'#include "{lib.stem}_services.hpp"\n\n',
           f"namespace {namespace(lib)} {{\n"]
    for s in asynchronous_services(lib):
        hexes = ", ".join(f"0x{b:02X}" for b in guid_bytes(s.async_uid))
        out.append(f"\n// The asynchronous interface of {s.name}: each Invoke_ sends its request on a worker thread\n"
                   "// and returns at once; Retrieve_ reads the answer once answer_received().\n")
        out.append(f"class {interface(s)} : public virtual {REMOTING}::AsyncInterface {{\npublic:\n")
        out.append(f"    // {s.async_uid}\n")
        out.append(f"    static constexpr {REMOTING}::Guid interface_id{{{{{hexes}}}}};\n\n")
        out += [f"    virtual {_signature(kind, op)} = 0;\n" for kind, op in slots(lib, s)]
        out.append("};\n\n")
        out.append(f"class {proxy(s)} final : public {REMOTING}::AsyncProxy, public {interface(s)} {{\npublic:\n")
        out.append(f"    {proxy(s)}({FACTORY_PARAMETERS});\n\n")
        out += [f"    {_signature(kind, op)} override;\n" for kind, op in slots(lib, s)]
        out.append("};\n\n")
        out.append(f"// A new {proxy(s)} over `message` and `channel`; the channel must outlive it.\n")
        out.append(f"std::unique_ptr<{interface(s)}> {creator(s)}({FACTORY_PARAMETERS});\n")
    out.append(f"\n}}  // namespace {namespace(lib)}\n")
    return "".join(out)


def _parameter_name(parameter):
    # Prefixed, so that no definition name meets the method's own variables.
    return f"p_{parameter.name}"


def _method(service, kind, op):
    out = [f"{_signature(kind, op, proxy(service) + '::', _parameter_name)} {{\n"]
    if kind == "Invoke":
        out.append(f"    {REMOTING}::MessageWriter request(interface_name(), {string_literal(op.name)});\n")
        for p in op.parameters:
            if p.flag in ("In", "InOut"):
                out.append(f"    {codec(p.type)}::write(request, p_{p.name});\n")
        expected = "true" if answers(op) else "false"
        out.append(f"    send(std::move(request), {string_literal(op.name)}, {expected});\n")
    else:
        out.append(f"    const std::string reply = take_answer({string_literal(op.name)});\n")
        out.append(read_reply(op))
    out.append("}\n\n")
    return "".join(out)


def source(lib):
    out = [header_comment(lib), f'#include "{lib.stem}_async.hpp"\n\n#include <string>\n#include <utility>\n\n',
           '#include "platform/remoting/message_reader.hpp"\n',
           '#include "platform/remoting/message_writer.hpp"\n\n',
           f"namespace {namespace(lib)} {{\n\n"]
    for s in asynchronous_services(lib):
        out.append(f"{proxy(s)}::{proxy(s)}({FACTORY_PARAMETERS})\n"
                   f"    : AsyncProxy({ident(s.name)}::service_name, message, channel) {{}}\n\n")
        out += [_method(s, kind, op) for kind, op in slots(lib, s)]
        out.append(f"std::unique_ptr<{interface(s)}> {creator(s)}({FACTORY_PARAMETERS}) {{\n"
                   f"    return std::make_unique<{proxy(s)}>(message, channel);\n}}\n\n")
    out.append(f"}}  // namespace {namespace(lib)}\n")
    return "".join(out)
