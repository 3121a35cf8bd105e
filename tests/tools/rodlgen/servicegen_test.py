"""The service map: what a map may say, and the forwarding it generates."""
import tempfile
import textwrap
import unittest
from pathlib import Path

import servicegen
from model import RodlError

DEFINITION = textwrap.dedent("""\
    <?xml version="1.0" encoding="utf-8"?>
    <Library Name="L" Version="3.0"><Structs><Struct Name="R"><Elements>
    <Element Name="A" DataType="Integer"/></Elements></Struct></Structs>
    <Services><Service Name="S"><Interfaces><Interface Name="Default"><Operations>
    <Operation Name="Get"><Parameters><Parameter Name="Id" DataType="Integer" Flag="In"/>
    <Parameter Name="Result" DataType="R" Flag="Result"/></Parameters></Operation>
    <Operation Name="Put"><Parameters><Parameter Name="Text" DataType="AnsiString" Flag="In"/>
    <Parameter Name="Count" DataType="Integer" Flag="Out"/></Parameters></Operation>
    </Operations></Interface></Interfaces></Service></Services></Library>""")


class ServiceMap(unittest.TestCase):
    def setUp(self):
        temporary = tempfile.TemporaryDirectory()
        self.addCleanup(temporary.cleanup)
        self.folder = Path(temporary.name)
        (self.folder / "L.rodl").write_text(DEFINITION, encoding="utf-8")

    def generate(self, map_text):
        (self.folder / "S.map").write_text(map_text, encoding="utf-8")
        servicegen.generate(self.folder / "L.rodl", self.folder / "S.map", self.folder / "out")
        return ((self.folder / "out" / "TS.hpp").read_text(), (self.folder / "out" / "TS.cpp").read_text())

    def test_refused_maps(self):
        cases = [
            ("no service line", "group a.hpp ns\n", "no service line"),
            ("unknown service", "service X class TS\n", "L has no service X"),
            ("operation before a group", "service S class TS\nGet\n", "belongs below a group line"),
            ("unknown operation", "service S class TS\ngroup a.hpp ns\nGone\nGet\nPut\n", "S has no operation Gone"),
            ("operation listed twice", "service S class TS\ngroup a.hpp ns\nGet\ngroup b.hpp nb\nGet\n",
             "Get is listed twice"),
            ("empty map", "# nothing\n", "no service line"),
            ("operation left out", "service S class TS\ngroup a.hpp ns\nGet\n", "S's operations not in the map: Put"),
        ]
        for what, text, message in cases:
            with self.subTest(what):
                with self.assertRaises(RodlError) as raised:
                    self.generate(text)
                self.assertIn(message, str(raised.exception))

    def test_listed_operations_forward_with_the_context(self):
        header, source = self.generate("service S class TS  # the class\n\ngroup ops/g/g.hpp a::g\nGet\nPut\n")
        self.assertIn("class TS final : public ::zelvantas::L::S_Pending", header)
        self.assertIn('#include "ops/g/g.hpp"', source)
        self.assertIn("return operation_result<::zelvantas::remoting::Nested<::zelvantas::L::R>>(::a::g::Get(context_, Id));",
                      source)
        self.assertIn("void TS::Put(const std::string& Text, std::int32_t& Count) {\n    ::a::g::Put(context_, Text, Count);",
                      source)


if __name__ == "__main__":
    unittest.main()
