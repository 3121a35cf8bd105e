"""The generator's checks of a definition and the orders it computes."""
import tempfile
import textwrap
import unittest
from pathlib import Path

import cpp
import emit_async
import rodlgen
from model import RodlError, load


def rodl(body):
    return textwrap.dedent(f"""\
        <?xml version="1.0" encoding="utf-8"?>
        <Library Name="L" Version="3.0">{body}</Library>""")


UID = "{5730396E-2B5F-44B2-93E0-E78CC6C4624D}"


def service(operations, extra=""):
    return (f'<Services><Service Name="S" {extra}><Interfaces><Interface Name="Default">'
            f'<Operations>{operations}</Operations></Interface></Interfaces></Service></Services>')


def struct(name, elements):
    items = "".join(f'<Element Name="{n}" DataType="{t}"/>' for n, t in elements)
    return f'<Struct Name="{name}"><Elements>{items}</Elements></Struct>'


class Generator(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)

    def write(self, name, text):
        path = Path(self.folder.name) / name
        path.write_text(text, encoding="utf-8")
        return path

    def test_refused_definitions(self):
        cases = [
            ("not XML", "<Library", "not well-formed XML"),
            ("unknown type", rodl(f"<Structs>{struct('T', [('A', 'Float')])}</Structs>"),
             "Struct 'T': element 'A': unknown DataType 'Float'"),
            ("field names equal ignoring case", rodl(f"<Structs>{struct('T', [('Ab', 'Integer'), ('AB', 'Integer')])}</Structs>"),
             "Struct 'T': element 'AB' is defined twice"),
            ("two types of one name", rodl(f"<Structs>{struct('T', [])}</Structs>"
                                           "<Arrays><Array Name='t'><ElementType DataType='Integer'/></Array></Arrays>"),
             "type 't' is defined twice"),
            ("type named like a built-in", rodl(f"<Structs>{struct('Integer', [])}</Structs>"),
             "has the name of a built-in type"),
            ("name that is no identifier", rodl(f"<Structs>{struct('T-1', [])}</Structs>"), "is not a valid name"),
            ("result not last", rodl(service('<Operation Name="Op"><Parameters>'
                                             '<Parameter Name="Result" DataType="Integer" Flag="Result"/>'
                                             '<Parameter Name="a" DataType="Integer" Flag="In"/></Parameters></Operation>')),
             "the result must be the last parameter"),
            ("bad flag", rodl(service('<Operation Name="Op"><Parameters>'
                                      '<Parameter Name="a" DataType="Integer" Flag="Ref"/></Parameters></Operation>')),
             "Flag must be one of"),
            ("unknown ancestor", rodl(service("", 'Ancestor="Nobody"')), "unknown Ancestor 'Nobody'"),
            ("bad UID", rodl(service("", 'UID="{1234}"')), "is not a valid UID"),
            ("array without element type", rodl("<Arrays><Array Name='A'/></Arrays>"), "has no ElementType"),
            ("bad AsyncUID", rodl(service("", 'AsyncUID="{1234}"')), "is not a valid UID"),
            ("Async without an asynchronous interface", rodl(service('<Operation Name="Op" Async="0"/>')),
             "Async is only allowed in a service with an AsyncUID"),
            ("Async that is no flag", rodl(service('<Operation Name="Op" Async="no"/>', f'AsyncUID="{UID}"')),
             "Async must be 0 or 1"),
            ("import that is not given", rodl('<Imports><Import Name="M" File="M.rodl"/></Imports>'),
             "Import 'M': M.rodl is not one of the --depends files"),
        ]
        for what, text, message in cases:
            with self.subTest(what):
                with self.assertRaises(RodlError) as raised:
                    load(self.write("L.rodl", text))
                self.assertIn(message, str(raised.exception))

    def test_wire_order_ignores_case_digits_first_underscore_last(self):
        names = ["IVA", "Impuesto", "Note_A", "NoteB", "Venc1", "Venc0", "FechaImpresion", "Fecha", "idTrans", "Accepted"]
        lib = load(self.write("L.rodl", rodl(f"<Structs>{struct('T', [(n, 'Integer') for n in names])}</Structs>")))
        order = [names[i] for i in lib.structs[0].wire_order()]
        self.assertEqual(order, ["Accepted", "Fecha", "FechaImpresion", "idTrans", "Impuesto", "IVA", "NoteB",
                                 "Note_A", "Venc0", "Venc1"])

    def test_built_in_types_ignore_case_and_keywords_are_escaped(self):
        lib = load(self.write("L.rodl", rodl(f"<Structs>{struct('T', [('delete', 'WideString')])}</Structs>")))
        field = lib.structs[0].fields[0]
        self.assertEqual(field.type.name, "Widestring")
        self.assertEqual(cpp.ident(field.name), "delete_")

    def test_guid_bytes_are_in_wire_layout(self):
        self.assertEqual(cpp.guid_bytes("{5730396E-2B5F-44B2-93E0-E78CC6C4624D}"),
                         [0x6E, 0x39, 0x30, 0x57, 0x5F, 0x2B, 0xB2, 0x44, 0x93, 0xE0, 0xE7, 0x8C, 0xC6, 0xC4, 0x62, 0x4D])

    def test_names_of_generated_members_are_refused(self):
        cases = [
            (rodl(f"<Structs>{struct('T', [('remoting_type', 'Integer')])}</Structs>"), "'remoting_type' is reserved"),
            (rodl(service('<Operation Name="service_name"/>')), "'service_name' is reserved"),
            (rodl(service('<Operation Name="send"/>')), "'send' is reserved"),
        ]
        for text, message in cases:
            with self.subTest(message):
                source = self.write("L.rodl", text)
                with self.assertRaises(RodlError) as raised:
                    rodlgen.generate(source, Path(self.folder.name) / "out")
                self.assertIn(message, str(raised.exception))

    def test_unchanged_output_is_not_rewritten(self):
        source = self.write("L.rodl", rodl(f"<Structs>{struct('T', [('A', 'Integer')])}</Structs>"))
        out = Path(self.folder.name) / "out"
        rodlgen.generate(source, out)
        before = {p.name: p.stat().st_mtime_ns for p in out.iterdir()}
        self.assertEqual(sorted(before), ["L_async.cpp", "L_async.hpp", "L_definition.cpp", "L_definition.hpp",
                                          "L_proxies.cpp",
                                          "L_proxies.hpp", "L_services.cpp", "L_services.hpp",
                                          "L_types.cpp", "L_types.hpp"])
        rodlgen.generate(source, out)
        self.assertEqual(before, {p.name: p.stat().st_mtime_ns for p in out.iterdir()})

    def test_asynchronous_interface_is_kept(self):
        lib = load(self.write("L.rodl", rodl(service('<Operation Name="A"/><Operation Name="B" Async="0"/>',
                                                     f'AsyncUID="{UID}"'))))
        self.assertEqual(lib.services[0].async_uid, UID)
        self.assertEqual([op.asynchronous for op in lib.services[0].operations], [True, False])

    def test_command_line_reports_the_file_and_fails(self):
        source = self.write("L.rodl", rodl(f"<Structs>{struct('T', [('A', 'Nope')])}</Structs>"))
        self.assertEqual(rodlgen.main(["--output", str(Path(self.folder.name) / "out"), str(source)]), 1)


class AsyncInterfaces(unittest.TestCase):
    """The asynchronous interface: the ancestors' block first, each block its Invoke_ methods and then
    the Retrieve_ methods of the operations that answer; operations marked Async="0" left out."""

    def setUp(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        self.folder = Path(folder.name)

    def generate(self, services):
        source = self.folder / "L.rodl"
        source.write_text(rodl(f"<Services>{services}</Services>"), encoding="utf-8")
        rodlgen.generate(source, self.folder / "out")
        return load(source), (self.folder / "out" / "L_async.hpp").read_text(encoding="utf-8")

    @staticmethod
    def service(name, operations, attributes=""):
        return (f'<Service Name="{name}" {attributes}><Interfaces><Interface Name="Default">'
                f'<Operations>{operations}</Operations></Interface></Interfaces></Service>')

    def test_slots_in_interface_order(self):
        result = '<Parameters><Parameter Name="Result" DataType="Integer" Flag="Result"/></Parameters>'
        out_only = '<Parameters><Parameter Name="n" DataType="Integer" Flag="Out"/></Parameters>'
        lib, text = self.generate(
            self.service("Base", f'<Operation Name="B1">{result}</Operation><Operation Name="B2"/>', 'Abstract="1"') +
            self.service("S", f'<Operation Name="OneWay"/><Operation Name="Sync" Async="0">{result}</Operation>'
                              f'<Operation Name="Answer">{result}</Operation><Operation Name="Out">{out_only}</Operation>',
                         f'Ancestor="Base" AsyncUID="{UID}"'))
        slots = [f"{kind}_{op.name}" for kind, op in emit_async.slots(lib, lib.services[1])]
        self.assertEqual(slots, ["Invoke_B1", "Invoke_B2", "Retrieve_B1",
                                 "Invoke_OneWay", "Invoke_Answer", "Invoke_Out", "Retrieve_Answer", "Retrieve_Out"])
        self.assertIn("class IS_Async : public virtual ::zelvantas::remoting::AsyncInterface {", text)
        self.assertIn("class TS_AsyncProxy final : public ::zelvantas::remoting::AsyncProxy, public IS_Async {", text)
        self.assertIn("std::unique_ptr<IS_Async> CoS_Async(", text)
        self.assertIn("virtual void Retrieve_Out(std::int32_t& n) = 0;", text)
        self.assertNotIn("Sync", text)

    def test_only_services_with_an_asynchronous_interface_get_one(self):
        _, text = self.generate(self.service("Plain", '<Operation Name="A"/>') +
                                self.service("Abstract", '<Operation Name="A"/>', f'Abstract="1" AsyncUID="{UID}"'))
        self.assertNotIn("class", text)


class Imports(unittest.TestCase):
    """A definition that imports another: names resolve to the imported library unless the file
    defines them itself, and nothing imported is generated again."""

    MAIN = rodl(f"""
        <Services><Service Name="Base" UID="{UID}" Abstract="1"><Interfaces><Interface Name="Default">
          <Operations><Operation Name="Ping"/></Operations></Interface></Interfaces></Service></Services>
        <Structs>{struct('TShared', [('A', 'Integer')])}{struct('TOnlyMain', [('A', 'Integer')])}</Structs>""")

    def setUp(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        self.root = Path(folder.name)
        (self.root / "main").mkdir()
        (self.root / "sib").mkdir()
        self.main = self.root / "main" / "M.rodl"
        self.main.write_text(self.MAIN.replace('Name="L"', 'Name="LibraryMain"'), encoding="utf-8")

    def sibling(self, body, name="LibraryMain", file="../main/M.rodl"):
        path = self.root / "sib" / "S.rodl"
        path.write_text(rodl(f'<Imports><Import Name="{name}" File="{file}"/></Imports>{body}')
                        .replace('Name="L"', 'Name="LibrarySib"', 1), encoding="utf-8")
        return path

    def test_imported_names_resolve_to_the_imported_library_and_own_names_win(self):
        path = self.sibling(service('<Operation Name="Op"><Parameters>'
                                    '<Parameter Name="a" DataType="TOnlyMain" Flag="In"/>'
                                    '<Parameter Name="b" DataType="TShared" Flag="In"/></Parameters></Operation>',
                                    'Ancestor="Base"') +
                            f"<Structs>{struct('TShared', [('B', 'AnsiString')])}</Structs>")
        main = load(self.main)
        lib = load(path, [main])
        a, b = lib.services[0].operations[0].parameters
        self.assertIs(a.type.library, main)
        self.assertIs(b.type.library, lib)
        self.assertIs(lib.services[0].ancestor, main.services[0])
        self.assertEqual([op.name for _, op in lib.all_operations(lib.services[0])], ["Ping", "Op"])

        out = self.root / "out"
        rodlgen.generate(path, out, [self.main])
        types_hpp = (out / "S_types.hpp").read_text(encoding="utf-8")
        services_hpp = (out / "S_services.hpp").read_text(encoding="utf-8")
        types_cpp = (out / "S_types.cpp").read_text(encoding="utf-8")
        self.assertIn('#include "M_types.hpp"', types_hpp)
        self.assertIn("class S : public ::zelvantas::LibraryMain::Base {", services_hpp)
        self.assertIn("const ::zelvantas::remoting::Nested<::zelvantas::LibraryMain::TOnlyMain>& a", services_hpp)
        self.assertIn("const ::zelvantas::remoting::Nested<::zelvantas::LibrarySib::TShared>& b", services_hpp)
        self.assertNotIn("TOnlyMain", types_cpp)  # registered by its own library only

    def test_refused_imports(self):
        cases = [
            ({"name": "LibraryOther"}, "Import 'LibraryOther': ../main/M.rodl is the library 'LibraryMain'"),
            ({"file": ""}, "Import 'LibraryMain': File is missing"),
        ]
        for attributes, message in cases:
            with self.subTest(message):
                with self.assertRaises(RodlError) as raised:
                    load(self.sibling("", **attributes), [load(self.main)])
                self.assertIn(message, str(raised.exception))


if __name__ == "__main__":
    unittest.main()
