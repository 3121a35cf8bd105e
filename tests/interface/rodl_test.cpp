// Checks the service definition document against the shape its callers and the code generator
// rely on: registration order of the types, field and type counts, resolvable types, the operation
// order of both interfaces and the placement of results.
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/system/text.hpp"
#include "support/rodl_builtin_types.hpp"
#include "support/test_data.hpp"

namespace zelvantas {
namespace {

using testing::source_file;

// The records and lists in the order in which they are registered with the type registry.
const std::vector<std::string> kRecords = {
    "TLoginInfoZ", "TOpcionZ", "TDatosFactura",
    "TFactura", "TDetalleFactura", "TDocumentosConSaldo",
    "TCliente", "TParametrosZ", "TDetalleCupon",
    "TReporteZ", "TCuponValido", "TConsumo",
    "TAutorizacion", "TAutoriza", "TTarjeta",
    "TMovimiento", "TSaldoDocumento", "TDatosVehiculo",
    "TTarjetaLLave", "TBancaria", "TGeneraCupon",
    "TDatosTicketConsumo", "TProductoZ", "TDatosClienteOtros",
    "TTiempoAire", "TDatosVerifica", "TDatosVerifoneZ",
    "TConfirmaEnvioZ", "TFacturaElectronicaZ", "TFacturaElectronicaDetalleImporteZ",
    "TFacturaElectronicaDetalleImpuestosZ", "TDocumentoCupones", "TMSGRespuesta",
    "TRequestDatos", "TZ_MensajeRespuesta", "TAuditoriaConsumo",
    "Z_TAutorizaConsumo", "Z_TRespuestaAutorizaConsumo", "TDatosVehiculo2",
    "TListaCaducaCupon", "Z_TRespuestaMensaje", "Z_TBancariaParametros",
    "Z_Nodo_Bank_TRespuestaTransaccion", "Z_TAuth", "Z_TRespuestaCancelaCupon",
    "Z_TRespuestaGuardaConsumo", "Z_TGuardaConsumo", "Z_TRespuestaSaldo",
    "Z_Puntos_TPuntosFactura", "Z_TValidaTarjeta", "Z_Gas_TParametroVenta",
    "Z_Gas_TProducto", "Z_Gas_TRespuestaGenerica", "Z_Gas_TDatosTarjeta",
    "Z_CFD_TFactura", "Z_CFD_TRespuestaTimbre", "Z_CFD_TRespuestaGenerica",
    "Z_CFD_TRespuestaSaldo", "Z_CFD_TRFCDatos", "Z_TRAXO_TAutoriza",
    "Z_ParametrosFacturacion", "Z_TDatosCertificado", "Z_TReciboDatos",
    "Z_TRespuestaGenerica", "Z_Gas_TConsultaDatosVehiculo", "Z_TBancariaRespuesta",
    "Z_CuponManual_TRespuestaCuponManual", "Z_Gas_TRespuestaConsumoCupon", "Z_TBancariaParametros2",
    "Z_Gas_TRespuestaBancaria", "Z_Gas_TRespuestaBancaria2", "Z_Gas_TParametrosBancaria",
    "Z_Bank_TBancariaParametros", "Z_Bank_TBancariaRespuesta", "Z_Gas_TDatosRFID",
    "Z_WS_TCuponDatos", "Z_WS_TCupones", "Z_WS_TCuponDatos2",
    "Z_WS_TRespuestaConsultaPrecios", "Z_WS_TProducto", "Z_WS_TRespuetaAltaCupon",
    "Z_App_TDatosVehiculo", "Z_App_TAuth", "Z_App_TDatosProducto",
    "Z_App_TRespuestaAutorizacionCupon", "Z_App_TDatosAutorizacionCupon", "Z_App_TRespuestaGenerica",
    "Z_Puntos_TConsumoFactura",
};

// The order matters as much as the names: the test compares this table position by position with
// the Array elements that carry no data service group, so a list added to the document needs its
// entry at the same place here.
const std::vector<std::string> kLists = {
    "ArrayOpcionZ", "ATDetalleFactura", "TDocumentosConSaldoArray",
    "ATDetalleCupon", "aConsumo", "aTarjetaLlave",
    "AGeneraCupon", "AAutorizacion", "AProductoZ",
    "ATFacturaElectronicaDetalleImportes", "ATFacturaElectronicaDetalleImpuestos", "TDocumentosCuponesArray",
    "AListaCaducaCupon", "Z_Gas_aProductos", "Z_CFD_aListaRFC",
    "AListaGenerica", "Z_CuponManual_AListaConsumo", "Z_CuponManual_AListaRespuestaCuponManual",
    "Z_WS_aCuponLista", "Z_WS_aProductoLista", "Z_App_aListaProductos",
    "Z_App_aListaAutorizacionCupon", "Z_Puntos_AListaConsumoFactura",
};

// The main interface: the inherited generic data operations, then the service's own operations.
const std::vector<std::string> kMainOperations = {
    "GetSchema", "GetData", "UpdateData",
    "ExecuteCommand", "ExecuteCommandEx", "GetTableSchema",
    "GetCommandSchema", "SQLGetData", "SQLGetDataEx",
    "SQLExecuteCommand", "SQLExecuteCommandEx", "GetDatasetScripts",
    "RegisterForDataChangeNotification", "UnregisterForDataChangeNotification",
    "AbreDataSetReportes", "ActualizaHistorial", "AfectarMovimientos", "AfectarSaldoDocumento",
    "AgregaReferencia", "AgregaSecuencias", "AutorizaTarjeta", "Bancaria",
    "BuscaAutorizacionTajeta", "BuscarReporte", "CambioFactura", "CancelaGrupo",
    "CancelarCupones", "CancelarLote", "CaracteresCupon", "CierrePeriodo",
    "ClaveACupon", "DatosCliente", "DatosFactura", "DatosVehiculo",
    "DocumentosConSaldo", "EliminaAutorizacion", "EliminaAutorizacionVehiculo", "EliminaFactura",
    "EliminaReferencia", "EliminaVehiculoProducto", "FacturaRecibo", "FacturaCupon",
    "Fecha", "Folio", "GasolineroID", "GasolineroNombre",
    "GeneraCupones", "GenerarFacturas", "GuardaAccesos", "GuardaAutorizacion",
    "GuardarConsumo", "InsertaBitacora", "Login", "ModificarFolioActual",
    "ObtenCuponValido", "QuemarCupon", "ReferenciaTarjeta", "Series",
    "StatusCupon", "TarjetaConsumo", "TarjetasLLave", "ValidaSecuencias",
    "VehiculoProducto", "REDConsumo", "REDAutorizaciones", "PrecioProducto",
    "TiempoAire", "CashBack", "DatosProducto", "IVAEstacion",
    "DatosClienteOtros", "ClasificacionCliente", "ClasificacionVehiculo", "Clasificacion",
    "DatosVerifica", "DatosVerificaReferencia", "Rendimiento", "DatosVerifone",
    "CambiaNIP", "CambiaClienteConsumo", "CuponManual", "GeneraFacturasXCliente",
    "ValidaConsumo", "ClienteCupon", "QuemarCupon_Manual", "GeneraFacturasXClienteCupones",
    "DocumentosCupones", "AroVehiculo", "DatosFacturaElectronica", "InsertaFacturaElectronica",
    "FolioActual2", "RequestDatos", "VerificaCuponAdmon", "ActivaCupon",
    "EliminaConsumo", "GeneraOtrasFacturas", "ModificaConsumo", "CambiaStatusFacturaElectronica",
    "FECadenaOriginal", "DatosConfiguracion", "REDAutorizaConsumo", "REDGuardaConsumo",
    "DatosVehiculo2", "REDEliminaAutorizacion", "AgregaReferenciaManual", "FacturaNotaCredito",
    "GeneraCupones2", "CaducaCupones", "ConsultaSaldoVehiculo", "REDGuardaConsumo2",
    "ModificacionOdometro", "ProgramacionPrecios", "Bancaria2", "QuemaCupon2",
    "REDGuardaConsumo3", "Puntos_CanjeFactura", "ValidaTarjetaZelvanta", "GuardaOtrosProductos",
    "CFDI_SaldoTimbres", "CFDI_TimbraFactura", "CFDI_RecuperaTimbre", "TRAXO_ActualizaAuthCode",
    "GeneraFacturaXConsumo", "VerificaCertificado", "CertificadoConsulta", "ReciboEditar",
    "ValidaTarjetaZelvanta2", "QuemarCupon_Manual2", "QuemarCupon2", "Bancaria3",
    "REDGuardaConsumoTRAXO", "Bancaria4", "ConsultaRFID", "CFDI_AcuseCancelacion",
    "EnvCorreoConsumo", "WS_CuponAlta", "WS_CuponConsulta", "WS_CuponCancela",
    "WS_CuponMovimientos", "WS_PreciosCombustibles",
};

// The mobile service names no ancestor, so this table starts directly with its own operations,
// without the generic data operations that open the main table.
const std::vector<std::string> kMobileOperations = {
    "ConsultaReferenciaVehiculo", "ConsultaCuponAutorizacion", "GuardaImagenConsumo",
};

// The tests share one parsed document and only read it, so they can run in any order. A missing
// child or attribute in pugixml gives a null handle whose value is an empty string, so a lookup
// that finds nothing shows up as a failed comparison and not as a crash.
class Rodl : public ::testing::Test {
protected:
    // Googletest runs this once before the first test of the suite, so the document is parsed a
    // single time. The function has to stay static and return void, because ASSERT_TRUE leaves it
    // with a plain return.
    static void SetUpTestSuite() {
        const auto path = source_file("src/interface/LibraryZelvantas.rodl");
        const auto result = document_.load_file(path.c_str());
        // The parse result converts to false both when the file cannot be opened and when it is
        // not well-formed XML; the description tells the two apart in the failure message.
        ASSERT_TRUE(result) << path << ": " << result.description();
    }

    // A root element with another name gives a null node here, and the name lists built from it
    // come out empty.
    static pugi::xml_node library() { return document_.child("Library"); }

    // Names of the children `kind` of `section`, split by whether they carry the data service group.
    static std::vector<std::string> names(const char* section, const char* kind, bool data_service) {
        // Document order is kept, which the registration order test depends on.
        std::vector<std::string> out;
        // The group test is compared with the wanted flag, so one loop serves both halves. A type
        // without a Group attribute reads as an empty string, which gives false, and it is kept
        // when data_service is false; a type of group "DataAbstract" gives true and is kept when
        // data_service is true.
        for (auto node : library().child(section).children(kind))
            if ((std::string(node.attribute("Group").value()) == "DataAbstract") == data_service)
                out.push_back(node.attribute("Name").value());
        return out;
    }

    // Unlike names(), this takes the types of both groups and loses their order and any repeats,
    // so it suits membership tests and not order checks.
    static std::set<std::string> type_names(const char* section, const char* kind) {
        std::set<std::string> out;
        for (auto node : library().child(section).children(kind)) out.insert(node.attribute("Name").value());
        return out;
    }

    static pugi::xml_node service(const std::string& name) {
        // The name has to match exactly, case included. An unknown name gives a null node, which
        // the service test checks for before it reads further.
        return library().child("Services").find_child_by_attribute("Service", "Name", name.c_str());
    }

    // Operations of a service's interface, those of its ancestors first.
    static std::vector<pugi::xml_node> operations(const std::string& name) {
        // The ancestor's operations are collected first by recursion, and the service's own are
        // appended. For ServiceZelvantas the call goes to DataAbstractService, whose Ancestor is
        // empty, so the recursion ends there and its 14 operations come before the 126 of the
        // service itself. A chain of ancestors must therefore end in a service without one.
        const auto node = service(name);
        std::vector<pugi::xml_node> out;
        if (const std::string ancestor = node.attribute("Ancestor").value(); !ancestor.empty())
            out = operations(ancestor);
        // Only the first Interface element of a service is read.
        for (auto op : node.child("Interfaces").child("Interface").child("Operations").children("Operation"))
            out.push_back(op);
        return out;
    }

    // The nodes handed out by the helpers are handles into this document and do not own anything,
    // so it has to outlive them; as a static member it lasts until the process ends.
    static pugi::xml_document document_;
};

pugi::xml_document Rodl::document_;

// The version is compared as text, so "3" or "3.00" would not pass for "3.0".
TEST_F(Rodl, RootIsTheLibrary) {
    EXPECT_STREQ(library().attribute("Name").value(), "LibraryZelvantas");
    EXPECT_STREQ(library().attribute("Version").value(), "3.0");
}

// Vector equality covers length, spelling and position together: a type that is missing, added,
// renamed or moved fails the test. The data service types are left out here and have their own
// test.
TEST_F(Rodl, RecordsAndListsFollowTheRegistrationOrder) {
    EXPECT_EQ(names("Structs", "Struct", false), kRecords);
    EXPECT_EQ(names("Arrays", "Array", false), kLists);
}

// The order check guards the boundary between the two groups, while the sets below fix which types
// the data service contributes.
TEST_F(Rodl, DataServiceTypesComeAfterTheServiceTypes) {
    for (const auto& [section, kind] : {std::pair{"Structs", "Struct"}, std::pair{"Arrays", "Array"}}) {
        // This flag is set at the first grouped type and stays set until the section ends. The
        // sequence service, service, grouped passes; in grouped, service the second type is
        // ungrouped while the flag is already true, so the check fails and prints its name. The
        // flag starts again as false for the lists.
        bool in_data_service = false;
        for (auto node : library().child(section).children(kind)) {
            const bool grouped = std::string(node.attribute("Group").value()) == "DataAbstract";
            EXPECT_TRUE(grouped || !in_data_service) << node.attribute("Name").value();
            // The flag is updated after the check, so a type is judged by those before it.
            in_data_service = in_data_service || grouped;
        }
    }
    const auto data_structs = names("Structs", "Struct", true);
    const auto data_arrays = names("Arrays", "Array", true);
    // Sets are compared because the order among the data service types does not matter to this
    // test.
    EXPECT_EQ(std::set<std::string>(data_structs.begin(), data_structs.end()),
              (std::set<std::string>{"DataParameter", "ColumnSorting", "TableRequestInfo"}));
    EXPECT_EQ(std::set<std::string>(data_arrays.begin(), data_arrays.end()),
              (std::set<std::string>{"StringArray", "DataParameterArray", "TableRequestInfoArray"}));
}

// The totals catch a field that was dropped, added or given another type without listing the
// fields one by one. A field changed from Integer to Double leaves the total at 854 but moves one
// from 259 to 258 and the other from 137 to 138.
TEST_F(Rodl, FieldCountsOfTheServiceRecords) {
    const auto structs = type_names("Structs", "Struct");
    const auto arrays = type_names("Arrays", "Array");
    std::map<std::string, int> counts;
    int total = 0;
    for (auto record : library().child("Structs").children("Struct")) {
        // A record with any Group value is skipped, so the fields of the data service records do
        // not enter the counts.
        if (!std::string(record.attribute("Group").value()).empty()) continue;
        for (auto field : record.child("Elements").children("Element")) {
            const std::string type = field.attribute("DataType").value();
            ++total;
            // A field whose type is a record or a list of the document is counted under that
            // heading, and any other under its type name as written. A misspelled type name would
            // therefore appear as an extra key and fail the comparison below.
            ++counts[structs.count(type) ? "record" : arrays.count(type) ? "list" : type];
        }
    }
    EXPECT_EQ(total, 854);
    // These ten counts add up to the 854 fields checked above, so a change to the document's
    // fields usually has to be made in both places.
    const std::map<std::string, int> expected = {
        {"AnsiString", 335}, {"Integer", 259}, {"Double", 137}, {"DateTime", 40},
        {"Boolean", 31},     {"record", 25},   {"list", 19},    {"Widestring", 6},
        {"Binary", 1},       {"Int64", 1},
    };
    EXPECT_EQ(counts, expected);
}

// Names are first gathered from all three type sections and references are checked afterwards, so
// a type may be used ahead of its definition.
TEST_F(Rodl, EveryTypeResolves) {
    std::set<std::string> known = testing::kRodlBuiltinTypes;
    std::map<std::string, std::string> folded;  // the type registry looks names up ignoring case
    for (const auto& [section, kind] :
         {std::pair{"Structs", "Struct"}, std::pair{"Arrays", "Array"}, std::pair{"Enums", "Enum"}}) {
        for (const auto& name : type_names(section, kind)) {
            // The map is shared by records, lists and enums, so two types whose names differ only
            // in case collide even across sections: "TFactura" and "TFACTURA" fold to the same
            // key, and the second emplace reports false.
            EXPECT_TRUE(folded.emplace(text::to_upper_ascii(name), name).second) << name;
            // The spelling is stored as written, which makes the reference check below
            // case-sensitive even though the registry is not.
            known.insert(name);
        }
    }
    // The XPath expression finds each element that has a DataType attribute at any depth, so
    // record fields, operation parameters and list elements are checked in one pass.
    for (auto node : library().select_nodes("//*[@DataType]")) {
        const auto element = node.node();
        // The message goes two levels up to name the owner: a field sits in Elements inside its
        // Struct, so its grandparent is the record.
        EXPECT_TRUE(known.count(element.attribute("DataType").value()))
            << element.name() << " " << element.attribute("Name").value() << " of "
            << element.parent().parent().attribute("Name").value() << ": " << element.attribute("DataType").value();
    }
    // A list has exactly one element type; none or a second one fails with the list's name.
    for (auto array : library().child("Arrays").children("Array"))
        EXPECT_EQ(std::distance(array.children("ElementType").begin(), array.children("ElementType").end()), 1)
            << array.attribute("Name").value();
}

TEST_F(Rodl, FieldNamesAreDistinctIgnoringCase) {
    for (auto record : library().child("Structs").children("Struct")) {
        // The set starts empty for each record, so different records may use the same field name.
        std::set<std::string> seen;
        for (auto field : record.child("Elements").children("Element")) {
            const std::string name = field.attribute("Name").value();
            // The character check below accepts an empty name, since all_of is true for an empty
            // range, so emptiness needs its own check.
            EXPECT_FALSE(name.empty()) << record.attribute("Name").value();
            // The cast to unsigned char is needed because isalnum is undefined for negative
            // values, which bytes above 127 have where char is signed.
            EXPECT_TRUE(std::all_of(name.begin(), name.end(),
                                    [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }))
                << record.attribute("Name").value() << "." << name;
            // Folding to upper case makes "Iva" and "IVA" the same entry, so the second insert
            // reports false.
            EXPECT_TRUE(seen.insert(text::to_upper_ascii(name)).second) << record.attribute("Name").value() << "." << name;
        }
    }
}

TEST_F(Rodl, ServicesAndTheirInterfaces) {
    // An empty ancestor stands for a service without one, because a missing Ancestor attribute
    // also reads as an empty string.
    struct Case { const char* service; const char* uid; const char* ancestor; bool abstract; };
    const Case cases[] = {
        {"DataAbstractService", "{4C2EC238-4FB4-434E-8CFF-ED25EEFF1525}", "", true},
        {"ServiceZelvantas", "{5730396E-2B5F-44B2-93E0-E78CC6C4624D}", "DataAbstractService", false},
        {"ServiceZelvantasAppMobile", "{33F73758-3CE1-4435-A6B1-267F8080C062}", "", false},
    };
    // The count makes the table above complete: a fourth service would fail here although the loop
    // would never look at it.
    EXPECT_EQ(std::distance(library().child("Services").children("Service").begin(),
                            library().child("Services").children("Service").end()), 3);
    for (const auto& c : cases) {
        const auto node = service(c.service);
        // This stops the test when a service is missing, since the checks below would only repeat
        // the same failure with empty values.
        ASSERT_TRUE(node) << c.service;
        EXPECT_STREQ(node.attribute("Ancestor").value(), c.ancestor) << c.service;
        // A missing Abstract attribute reads as false, so a concrete service need not state it.
        EXPECT_EQ(node.attribute("Abstract").as_bool(), c.abstract) << c.service;
        const auto interface = node.child("Interfaces").child("Interface");
        EXPECT_STREQ(interface.attribute("Name").value(), "Default") << c.service;
        // The identifier is compared as text, so braces and upper case have to match too.
        EXPECT_STREQ(interface.attribute("UID").value(), c.uid) << c.service;
    }
}

TEST_F(Rodl, OperationOrderOfBothInterfaces) {
    const auto names_of = [](const std::vector<pugi::xml_node>& ops) {
        std::vector<std::string> out;
        for (auto op : ops) out.push_back(op.attribute("Name").value());
        return out;
    };
    // The size guards the table itself against an entry lost in editing: 14 inherited operations
    // and 126 of the service make 140.
    EXPECT_EQ(kMainOperations.size(), 140u);
    EXPECT_EQ(names_of(operations("ServiceZelvantas")), kMainOperations);
    EXPECT_EQ(names_of(operations("ServiceZelvantasAppMobile")), kMobileOperations);
}

TEST_F(Rodl, ResultIsTheLastParameterAndOnlyOneOutParameterExists) {
    int out_parameters = 0;
    // DataAbstractService is not listed because operations() already returns its operations as
    // part of ServiceZelvantas; walking it separately would count its out parameter twice.
    for (const char* name : {"ServiceZelvantas", "ServiceZelvantasAppMobile"}) {
        for (auto op : operations(name)) {
            const std::string operation = op.attribute("Name").value();
            // The parameters are copied into a vector so that a position can be compared with the
            // last index. An operation without parameters passes, as the loop does not run.
            std::vector<pugi::xml_node> parameters(op.child("Parameters").children("Parameter").begin(),
                                                   op.child("Parameters").children("Parameter").end());
            for (std::size_t i = 0; i < parameters.size(); ++i) {
                const std::string flag = parameters[i].attribute("Flag").value();
                const bool result = flag == "Result";
                EXPECT_TRUE(result || flag == "In" || flag == "Out") << operation << ": " << flag;
                // The flag and the name must agree in both directions: a parameter flagged Result
                // is named "Result", and no other parameter may use that name.
                EXPECT_EQ(result, std::string(parameters[i].attribute("Name").value()) == "Result") << operation;
                if (result) {
                    // Since a result has to be the last parameter, an operation can have at most
                    // one.
                    EXPECT_EQ(i, parameters.size() - 1) << operation;
                }
                if (flag == "Out") {
                    ++out_parameters;
                    EXPECT_EQ(operation, "ExecuteCommandEx");
                }
            }
        }
    }
    // The check inside the loop fixes where an out parameter may occur, and this one makes sure
    // that it does occur, exactly once.
    EXPECT_EQ(out_parameters, 1);
}

}  // namespace
}  // namespace zelvantas
