#!/usr/bin/env python3
"""Fails when a source file includes a header of a layer above its own, or when business code
includes a third-party header that only the platform may use.

Layers, lowest first: platform (system, remoting, data) <- interface <- runtime <- connectors <-
operations <- (invoicing, payments) <- server. Generated headers belong to the folder whose
definition they come from."""
import pathlib
import re
import sys

ALLOWED = {
    "platform/system": {"platform/system"},
    "platform/remoting": {"platform/system", "platform/remoting"},
    "platform/data": {"platform/system", "platform/data"},
    "interface": {"platform/system", "platform/remoting", "platform/data", "interface"},
}
ALLOWED["runtime"] = ALLOWED["interface"] | {"runtime"}
ALLOWED["connectors"] = ALLOWED["runtime"] | {"connectors"}
ALLOWED["operations"] = ALLOWED["connectors"] | {"operations"}
ALLOWED["invoicing"] = ALLOWED["operations"] | {"invoicing"}
ALLOWED["payments"] = ALLOWED["operations"] | {"payments"}
ALLOWED["server"] = ALLOWED["invoicing"] | ALLOWED["payments"] | {"server"}

# Third-party headers that only the platform includes.
PLATFORM_ONLY = re.compile(r"^(boost/|libpq-fe\.h|sqlite3\.h|pugixml\.hpp)")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)


def layer_of(relative: str) -> str | None:
    for layer in sorted(ALLOWED, key=len, reverse=True):
        if relative == layer or relative.startswith(layer + "/"):
            return layer
    return None


def generated_layers(src: pathlib.Path) -> dict[str, str]:
    """The generated header prefix of each service definition (Library<Name>_) and its layer."""
    owners = {}
    for rodl in src.rglob("*.rodl"):
        owners[rodl.stem + "_"] = layer_of(rodl.parent.relative_to(src).as_posix())
    return owners


def main() -> int:
    src = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else pathlib.Path(__file__).parent.parent / "src"
    generated = generated_layers(src)
    faults = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in {".cpp", ".hpp"}:
            continue
        relative = path.relative_to(src).as_posix()
        own = layer_of(relative)
        if own is None:
            faults.append(f"{relative}: not in any layer")
            continue
        for bracket, header in INCLUDE.findall(path.read_text(encoding="utf-8")):
            target = None
            if bracket == '"':
                target = layer_of(header)
                if target is None:
                    target = next((layer for prefix, layer in generated.items() if header.startswith(prefix)), None)
            elif PLATFORM_ONLY.match(header) and not own.startswith("platform/"):
                faults.append(f"{relative}: includes <{header}>, which only the platform may use")
            if target is not None and target not in ALLOWED[own]:
                faults.append(f"{relative}: {own} must not include {header} ({target})")
    for fault in faults:
        print(fault)
    print(f"{len(faults)} wrong include(s)" if faults else "layers: every include points down")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
