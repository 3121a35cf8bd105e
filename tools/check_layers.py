#!/usr/bin/env python3
"""Fails when a source file includes a header of a layer above its own, or when business code
includes a third-party header that only the platform may use.

Layers, lowest first: platform (system, remoting, data) <- interface <- runtime <- connectors <-
operations <- (invoicing, payments) <- server. Inside invoicing: crypto <- document <- operations;
inside payments: what the payments share (the folder itself) <- bank protocol <- voucher <- bank
operations (which also use the rows), and gateway <- airtime.

Usage: check_layers.py SRC [GENERATED_LIST]. GENERATED_LIST names, one a line and relative to its
own folder (the build's src/), the code generated at build time: the service definitions' code,
the service classes, the document bindings and the schema names. Each generated file is checked
like a source file of the folder it is generated for, and its headers belong to that folder."""
import pathlib
import re
import sys


def _layers() -> dict[str, set[str]]:
    allowed = {
        "platform/system": {"platform/system"},
        "platform/remoting": {"platform/system", "platform/remoting"},
        "platform/data": {"platform/system", "platform/data"},
    }

    def layer(name: str, *below: str) -> None:
        allowed[name] = {name}.union(*(allowed[b] for b in below))

    layer("interface", "platform/system", "platform/remoting", "platform/data")
    layer("runtime", "interface")
    layer("connectors", "runtime")
    layer("operations", "connectors")
    layer("invoicing", "operations")  # the invoice model's definition
    layer("invoicing/crypto", "operations")
    layer("invoicing/document", "invoicing", "invoicing/crypto")
    layer("invoicing/operations", "invoicing/document")
    layer("payments", "operations")  # what the bank, the gateway and airtime share
    layer("payments/bank/protocol", "payments")
    layer("payments/bank/rows", "payments")
    layer("payments/bank/voucher", "payments/bank/protocol")
    layer("payments/bank/operations", "payments/bank/rows", "payments/bank/voucher")
    layer("payments/gateway", "payments")
    layer("payments/airtime", "payments/gateway")
    layer("server", "invoicing/operations", "payments/bank/operations", "payments/airtime")
    return allowed


ALLOWED = _layers()

# Third-party headers that only the platform includes.
PLATFORM_ONLY = re.compile(r"^(boost/|libpq-fe\.h|sqlite3\.h|pugixml\.hpp)")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)
# The folder that tools/xmlbind generates into mirrors src/: .../xmlbind_<target>/<path below src>.
XMLBIND = re.compile(r"^.*?/xmlbind_[^/]+/")


def layer_of(relative: str) -> str | None:
    for layer in sorted(ALLOWED, key=len, reverse=True):
        if relative == layer or relative.startswith(layer + "/"):
            return layer
    return None


def generated_files(listing: pathlib.Path) -> dict[pathlib.Path, tuple[str, str]]:
    """Each generated file with its name in messages and the path by which its layer is known."""
    files = {}
    for line in (line.strip() for line in listing.read_text(encoding="utf-8").splitlines()):
        if line:
            files[listing.parent / line] = (f"(generated) {line}", XMLBIND.sub("", line))
    return files


def main() -> int:
    here = pathlib.Path(__file__).parent.parent
    src = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else here / "src"
    sources = {path: (path.relative_to(src).as_posix(),) * 2 for path in sorted(src.rglob("*"))
               if path.suffix in {".cpp", ".hpp"}}
    faults = []
    generated = {}
    if len(sys.argv) > 2:
        generated = generated_files(pathlib.Path(sys.argv[2]))
        faults += [f"{path}: generated file missing (build first)" for path in generated if not path.exists()]
        if not generated:
            faults.append(f"{sys.argv[2]}: lists no generated file")
    # A header that is not named by its path below src/ (a generated one) belongs to the layer of
    # the folder it is generated for; without the list, to the folder of its definition (.rodl).
    owners = {path.name: layer_of(relative) for path, (_, relative) in generated.items() if path.suffix == ".hpp"}
    rodl_owners = {rodl.stem + "_": layer_of(rodl.parent.relative_to(src).as_posix()) for rodl in src.rglob("*.rodl")}

    def owner(header: str) -> str | None:
        if header in owners:
            return owners[header]
        return next((layer for prefix, layer in rodl_owners.items() if header.startswith(prefix)), None)

    checked = list(sources.items()) + [(path, names) for path, names in generated.items() if path.exists()]
    for path, (name, relative) in checked:
        own = layer_of(relative)
        if own is None:
            faults.append(f"{name}: not in any layer")
            continue
        for bracket, header in INCLUDE.findall(path.read_text(encoding="utf-8")):
            target = None
            if bracket == '"':
                target = layer_of(header) or owner(header)
            elif PLATFORM_ONLY.match(header) and not own.startswith("platform/"):
                faults.append(f"{name}: includes <{header}>, which only the platform may use")
            if target is not None and target not in ALLOWED[own]:
                faults.append(f"{name}: {own} must not include {header} ({target})")
    for fault in faults:
        print(fault)
    print(f"{len(faults)} wrong include(s)" if faults else "layers: every include points down")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
