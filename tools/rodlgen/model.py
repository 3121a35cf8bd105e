"""Reads a .rodl service definition into a checked model.

Element order in the file is the definition order; records and lists are registered in file order.
A definition may import other definitions (<Imports><Import Name=".." File=".."/></Imports>, File
relative to the importing file): its DataTypes may then name their types and its services may
extend their services; its own names win over imported ones.
"""
import re
import xml.etree.ElementTree as ET
from dataclasses import dataclass, field
from pathlib import Path

BUILTIN_TYPES = (
    "Integer", "Int64", "Double", "Currency", "DateTime", "Boolean", "AnsiString", "Utf8String",
    "Widestring", "Xml", "Binary", "Variant",
)
FLAGS = ("In", "Out", "InOut", "Result")
IDENTIFIER = re.compile(r"[A-Za-z_][A-Za-z0-9_]*\Z")
UID = re.compile(r"\{[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}\}\Z")


class RodlError(Exception):
    pass


@dataclass
class TypeRef:
    kind: str  # "builtin", "struct", "array" or "enum"
    name: str  # canonical spelling
    library: "Library"  # the library that defines it (None for a builtin)


@dataclass
class Field:
    name: str
    type: TypeRef


@dataclass
class Struct:
    name: str
    fields: list

    def wire_order(self):
        """Indexes of the fields in the order they travel: names compared after turning ASCII
        lower-case letters into upper-case, character code by character code."""
        return sorted(range(len(self.fields)), key=lambda i: self.fields[i].name.upper())


@dataclass
class Array:
    name: str
    element: TypeRef


@dataclass
class Enum:
    name: str
    values: list


@dataclass
class Parameter:
    name: str
    type: TypeRef
    flag: str


@dataclass
class Operation:
    name: str
    parameters: list  # without the result
    result: Parameter  # or None
    asynchronous: bool = True  # part of the service's asynchronous interface, when it has one


@dataclass
class Service:
    name: str
    uid: str
    ancestor_name: str
    abstract: bool
    operations: list
    async_uid: str = ""  # the identifier of the asynchronous interface, when the service has one
    library: "Library" = field(default=None, repr=False, compare=False)  # the defining library
    ancestor: "Service" = field(default=None, repr=False, compare=False)  # resolved, of any library


@dataclass(eq=False)
class Library:
    name: str
    stem: str  # file name without extension: names the generated files
    path: Path = None  # absolute
    imports: list = field(default_factory=list)  # the imported libraries, in file order
    structs: list = field(default_factory=list)
    arrays: list = field(default_factory=list)
    enums: list = field(default_factory=list)
    services: list = field(default_factory=list)

    def all_operations(self, service):
        """(defining service, operation) for the operations of `service` and its ancestors, the
        ancestors' first: the order of the interface."""
        chain = []
        while service is not None:
            chain.insert(0, service)
            service = service.ancestor
        return [(s, op) for s in chain for op in s.operations]


def _children(parent, container, tag):
    node = parent.find(container)
    return [] if node is None else node.findall(tag)


def _identifier(name, what):
    if name is None or not IDENTIFIER.match(name):
        raise RodlError(f"{what}: {name!r} is not a valid name (ASCII letters, digits and '_')")
    return name


def _unique(names, what):
    seen = {}
    for n in names:
        key = n.upper()
        if key in seen:
            raise RodlError(f"{what} {n!r} is defined twice (names ignore letter case)")
        seen[key] = n


def _imports(root, path, dependencies):
    imported = []
    for node in _children(root, "Imports", "Import"):
        name, file = node.get("Name"), node.get("File")
        if not file:
            raise RodlError(f"Import {name!r}: File is missing")
        target = (path.parent / file).resolve()
        lib = next((d for d in dependencies if d.path == target), None)
        if lib is None:
            raise RodlError(f"Import {name!r}: {file} is not one of the --depends files")
        if lib.name != name:
            raise RodlError(f"Import {name!r}: {file} is the library {lib.name!r}")
        if lib not in imported:  # compared by identity
            imported.append(lib)
    return imported


def load(path, dependencies=()):
    """The library of `path`; its Imports must name files among the `dependencies` (libraries
    loaded before)."""
    path = Path(path).resolve()
    try:
        root = ET.parse(path).getroot()
    except ET.ParseError as e:
        raise RodlError(f"not well-formed XML: {e}") from None
    if root.tag != "Library":
        raise RodlError("the root element must be <Library>")
    lib = Library(_identifier(root.get("Name"), "Library"), path.stem, path)
    if not IDENTIFIER.match(lib.stem):
        raise RodlError(f"the file name {path.name!r} must be a valid name")
    lib.imports = _imports(root, path, dependencies)

    declared = {}  # upper-case name -> (kind, canonical name, library)
    for dep in lib.imports:
        for kind, items in (("struct", dep.structs), ("array", dep.arrays), ("enum", dep.enums)):
            for item in items:
                declared.setdefault(item.name.upper(), (kind, item.name, dep))

    structs = _children(root, "Structs", "Struct")
    arrays = _children(root, "Arrays", "Array")
    enums = _children(root, "Enums", "Enum")
    own = [(n.get("Name"), "Struct") for n in structs] + [(n.get("Name"), "Array") for n in arrays] + \
          [(n.get("Name"), "Enum") for n in enums]
    for name, what in own:
        _identifier(name, what)
        if name.upper() in (b.upper() for b in BUILTIN_TYPES):
            raise RodlError(f"{what} {name!r} has the name of a built-in type")
    _unique([n for n, _ in own], "type")
    for kind, nodes in (("struct", structs), ("array", arrays), ("enum", enums)):
        for node in nodes:
            declared[node.get("Name").upper()] = (kind, node.get("Name"), lib)

    def resolve(data_type, where):
        if data_type is None:
            raise RodlError(f"{where}: DataType is missing")
        for builtin in BUILTIN_TYPES:
            if builtin.upper() == data_type.upper():
                return TypeRef("builtin", builtin, None)
        if data_type.upper() in declared:
            kind, name, owner = declared[data_type.upper()]
            return TypeRef(kind, name, owner)
        raise RodlError(f"{where}: unknown DataType {data_type!r}")

    for node in enums:
        name = node.get("Name")
        values = [_identifier(v.get("Name"), f"Enum {name!r}") for v in _children(node, "EnumValues", "EnumValue")]
        if not values:
            raise RodlError(f"Enum {name!r} has no values")
        if len(values) > 256:
            raise RodlError(f"Enum {name!r} has more than 256 values")
        _unique(values, f"Enum {name!r}: value")
        lib.enums.append(Enum(name, values))

    for node in structs:
        name = node.get("Name")
        fields = []
        for e in _children(node, "Elements", "Element"):
            where = f"Struct {name!r}: element {e.get('Name')!r}"
            fields.append(Field(_identifier(e.get("Name"), f"Struct {name!r}: element"), resolve(e.get("DataType"), where)))
        _unique([f.name for f in fields], f"Struct {name!r}: element")
        if len(fields) > 65535:
            raise RodlError(f"Struct {name!r} has too many elements")
        lib.structs.append(Struct(name, fields))

    for node in arrays:
        name = node.get("Name")
        element = node.find("ElementType")
        if element is None:
            raise RodlError(f"Array {name!r} has no ElementType")
        lib.arrays.append(Array(name, resolve(element.get("DataType"), f"Array {name!r}")))

    for node in _children(root, "Services", "Service"):
        service = _service(node, resolve)
        service.library = lib
        lib.services.append(service)
    _unique([s.name for s in lib.services], "Service")
    services = {}  # name -> service; own services win over imported ones
    for dep in reversed(lib.imports):
        services.update((s.name, s) for s in dep.services)
    services.update((s.name, s) for s in lib.services)
    for s in lib.services:
        if s.ancestor_name:
            if s.ancestor_name not in services:
                raise RodlError(f"Service {s.name!r}: unknown Ancestor {s.ancestor_name!r}")
            s.ancestor = services[s.ancestor_name]
    for s in lib.services:
        seen, a = {id(s)}, s.ancestor
        while a is not None:
            if id(a) in seen:
                raise RodlError(f"Service {s.name!r}: its ancestors form a cycle")
            seen.add(id(a))
            a = a.ancestor
        _unique([op.name for _, op in lib.all_operations(s)], f"Service {s.name!r}: operation")
    return lib


def _flag(value, what):
    """A Boolean attribute: "1"/"true" or "0"/"false" (letter case ignored)."""
    if value.lower() in ("1", "true"):
        return True
    if value.lower() in ("0", "false"):
        return False
    raise RodlError(f"{what} must be 0 or 1")


def _service(node, resolve):
    name = _identifier(node.get("Name"), "Service")
    interfaces = _children(node, "Interfaces", "Interface")
    if len(interfaces) != 1:
        raise RodlError(f"Service {name!r} must have exactly one Interface")
    interface = interfaces[0]
    uid = interface.get("UID") or node.get("UID") or ""
    async_uid = node.get("AsyncUID", "")
    for u in (uid, async_uid):
        if u and not UID.match(u):
            raise RodlError(f"Service {name!r}: {u!r} is not a valid UID")
    operations = []
    for op in _children(interface, "Operations", "Operation"):
        op_name = _identifier(op.get("Name"), f"Service {name!r}: operation")
        where = f"Service {name!r}: operation {op_name!r}"
        params, result = [], None
        nodes = _children(op, "Parameters", "Parameter")
        for i, p in enumerate(nodes):
            p_name = _identifier(p.get("Name"), f"{where}: parameter")
            flag = p.get("Flag", "In")
            if flag not in FLAGS:
                raise RodlError(f"{where}: parameter {p_name!r}: Flag must be one of {', '.join(FLAGS)}")
            param = Parameter(p_name, resolve(p.get("DataType"), f"{where}: parameter {p_name!r}"), flag)
            if flag == "Result":
                if p_name != "Result" or i != len(nodes) - 1:
                    raise RodlError(f"{where}: the result must be the last parameter, named 'Result'")
                result = param
            else:
                params.append(param)
        _unique([p.name for p in params], f"{where}: parameter")
        asynchronous = True
        if op.get("Async") is not None:
            if not async_uid:
                raise RodlError(f"{where}: Async is only allowed in a service with an AsyncUID")
            asynchronous = _flag(op.get("Async"), f"{where}: Async")
        operations.append(Operation(op_name, params, result, asynchronous))
    abstract = _flag(node.get("Abstract", "0"), f"Service {name!r}: Abstract")
    return Service(name, uid, node.get("Ancestor") or "", abstract, operations, async_uid)
