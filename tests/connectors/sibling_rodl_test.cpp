// Checks the client-library definitions of the sibling services against the shape the code
// generator and the peers rely on: registration order of the types, field counts, resolvable types
// (own, built-in, or the data service's types of the main definition), services with their
// interface identifiers and operations, and the wire orders written down for a few records.
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/system/text.hpp"
#include "support/rodl_builtin_types.hpp"
#include "support/test_data.hpp"

namespace zelvantas::connectors {
namespace {

using testing::source_file;

// Expected form of one operation. Parameters are kept as joined text so that name, type and order
// are all checked by a single vector comparison.
struct Operation {
    std::string name;
    std::vector<std::string> parameters;  // "Name Type", in definition order
    std::string result;                   // empty: the operation has no result
    bool asynchronous = true;             // part of the asynchronous interface (when the service has one)
};

// Expected form of one service. An empty ancestor or async_uid means the definition has none,
// which works because pugixml reads a missing attribute as an empty string.
struct Service {
    std::string name;
    // Expected twice in the definition: on the service element and again on its Default interface.
    std::string uid;
    std::string ancestor;
    std::string async_uid;
    std::vector<Operation> operations;
};

// Expected form of one definition file. Records, lists and services are vectors because their
// order is part of what the tests compare.
struct Library {
    std::string file;  // relative to the source root
    std::string name;
    std::vector<std::pair<std::string, int>> records;         // name and field count, registration order
    std::vector<std::pair<std::string, std::string>> lists;   // name and element type, registration order
    std::vector<Service> services;
};

const std::string kMainFile = "src/interface/LibraryZelvantas.rodl";

// Every operation of the node service's second interface but the two draw operations carries the
// call token and the account first.
std::vector<std::string> with_token(std::vector<std::string> parameters) {
    // The two common parameters go in front of the given ones: a call with "Tarjeta
    // N_RED_TTarjeta" yields Token, Licencia, Tarjeta, and a call with an empty list yields just
    // Token and Licencia.
    parameters.insert(parameters.begin(), {"Token N_TToken", "Licencia N_TLicenciaDatos"});
    return parameters;
}

// The expected values for all sibling definitions. A type added to a definition needs its entry
// here at the same position, and a field added to a record needs its count raised, or the order
// test fails.
const std::vector<Library>& libraries() {
    // A function-local static is built on first use, so the table is ready when the parameterized
    // suite asks for it during static initialization. References into it stay valid for the rest
    // of the run.
    static const std::vector<Library> all = {
        {"src/connectors/LibraryTRAXO.rodl",
         "LibraryTRAXO",
         {{"TRAXO_TAuth", 4}, {"TRAXO_TRespuestaGenerica", 5}, {"TRAXO_TParametrosConsumo", 8},
          {"TRAXO_TDependencia", 4}, {"TRAXO_TRespuestaDependencia", 2}, {"TRAXO_TRespuestaPadron", 2},
          {"TRAXO_TDatosVehiculo", 8}, {"TRAXO_TListaPadron", 2}, {"TRAXO_TParametrosGenericos", 11}},
         {{"TRAXO_aDependencias", "TRAXO_TDependencia"}, {"TRAXO_aListaPadron", "TRAXO_TListaPadron"}},
         {{"ServiceTRAXO",
           "{FFEA3C7F-2B26-447E-B694-B4173FF9C74A}",
           "DataAbstractService",
           "{A5555468-C50A-418D-AD48-1146F83EBA0A}",
           {{"ConsultaSaldo", {"Parametros TRAXO_TParametrosGenericos"}, "TRAXO_TRespuestaGenerica"},
            {"GuardaConsumo", {"Parametros TRAXO_TParametrosConsumo"}, "TRAXO_TRespuestaGenerica"},
            {"ProcInicio", {}, "Boolean"},
            {"ProcTransaccionesPendientes", {}, ""}}}}},
        {"src/connectors/LibraryFacturacionNET.rodl",
         "LibraryFacturacionNET",
         {{"TParametros", 7}, {"TReporte", 5}, {"TFactura", 19}, {"TMensaje", 3}, {"TConfiguracion", 32},
          {"TLista", 2}, {"TParametrosCorreo", 8}, {"Net_TParametrosEnvioCorreo", 6}},
         {{"aLista", "TLista"}, {"aListaResportes", "TReporte"}},
         {{"ServiceFacturacionNET",
           "{9FBC3290-D3F5-4530-8FC1-F49CBB40BEE8}",
           "DataAbstractService",
           "",
           {{"FacturaPendientes", {}, ""},
            {"AbreDataSetReporte", {"SQL AnsiString", "Parametros TParametros"}, "Binary"},
            {"FECadenaOriginal", {"FacturaID Integer"}, "Widestring"}}},
          {"ServiceModZelvantas",
           "{9D1D5F10-8525-40B9-8E9F-0E77207BDC13}",
           "",
           "{2DF0CE29-DB90-40F0-A42F-6F0377B97737}",
           {{"EnviaMailServicio", {"Parametros Net_TParametrosEnvioCorreo"}, "Boolean"},
            {"EnviaMailServicioExt", {"ClienteID Integer"}, "Boolean", false}}}}},
        {"src/connectors/LibraryNodo.rodl",
         "LibraryNodo",
         {{"N_TDatosSession", 9},
          {"N_TSorteo", 9},
          {"N_TBomba", 6},
          {"N_TLicencia", 10},
          {"N_TSorteoRespuesta", 4},
          {"N_TModSorteoCategoria", 7},
          {"N_TMensaje", 3},
          {"N_TListaConfiguracionSorteo", 2},
          {"N_TDatosSession2", 9},
          {"N_TRespuestaPing", 2},
          {"N_RED_TTarjeta", 4},
          {"N_RED_RespuestaAutoriza", 12},
          {"N_TToken", 4},
          {"N_TSession", 1},
          {"N_RED_TRespuestaGuardaConsumo", 2},
          {"N_RED_TConsumo", 15},
          {"N_RED_TRespuestaAfiliacion", 2},
          {"N_RED_TListaAfiliacion", 2},
          {"NewStruct", 4},
          {"N_TLicenciaDatos", 11},
          {"N_TAuth", 4},
          {"N_CFD_Factura", 8},
          {"N_CFD_RespuestaTimbraXML", 9},
          {"N_CFD_RespuestaCancelaTimbre", 2},
          {"N_CFD_RespuestaSaldo", 2},
          {"N_Bank_TParametros", 7},
          {"N_Bank_TRespuestaTransaccion", 7},
          {"N_TAE_TRespuestaCategoria", 2},
          {"N_TAE_TProveedorImporte", 2},
          {"N_TAE_TCategoriaProveedor", 2},
          {"N_Serv_TRespuestaMensajeria", 8},
          {"N_Serv_TParametrosMensajeria", 6},
          {"N_Reward_TDatosConsumo", 8},
          {"N_Reward_TRespuestaConsumo", 5},
          {"N_Reward_TParametros", 9},
          {"N_Reward_TRespuestaGenerica", 5},
          {"N_Reward_TRespuesta", 9},
          {"N_Reward_TRespuestaImpresion", 2},
          {"N_Reward_TFormatoTicket", 2},
          {"N_Reward_TRespuestaConsultaSaldo", 7},
          {"N_Plataforma_TRespuestaLoginUsuario", 4},
          {"N_Plataforma_TDatosTerminal", 7},
          {"N_Plataforma_TFormatoImpresion", 2},
          {"N_Reward_TRespuestaDatosTarjeta", 11},
          {"N_Reward_TEditaDatosTarjeta", 9},
          {"N_Reward_TRespuestaCanje", 3},
          {"N_CFD_Factura2", 9},
          {"N_CFD_TRespuestaGenerica", 5},
          {"N_CFD_TRespuestaTimbresContribuyentes", 2},
          {"N_CFD_TContribuyentesSaldo", 3},
          {"N_CFD_Manifiesto", 11}},
         {{"N_aBombas", "N_TBomba"},
          {"N_aModSorteoCategorias", "N_TModSorteoCategoria"},
          {"N_RED_aListaAfiliacion", "N_RED_TListaAfiliacion"},
          {"N_TAE_aProveedorImportes", "N_TAE_TProveedorImporte"},
          {"N_Reward_aFormatoTicket", "N_Reward_TFormatoTicket"},
          {"N_Plataforma_aFormatoImpresion", "AnsiString"},
          {"N_CFD_AContribuyenteLista2", "N_CFD_TContribuyentesSaldo"},
          {"N_CFD_AContribuyenteLista", "AnsiString"}},
         {{"ServiceNodo",
           "{4BFECA25-F219-4573-ADCF-3223F9CC7F09}",
           "",
           "",
           {{"RegistraSession", {"Datos N_TDatosSession"}, "Integer"},
            {"Ping", {"Datos N_TDatosSession2"}, "N_TRespuestaPing"}}},
          {"ServiceServicios",
           "{4C8B1E68-4657-4CF5-B71C-8DDBC5B7593B}",
           "",
           "{4B92E88A-01A6-4F5F-AF76-1FBBC8249D77}",
           {{"Sorteo", {"Licencia N_TLicencia", "Datos N_TSorteo", "Bombas N_aBombas"}, "N_TSorteoRespuesta"},
            {"ListaConfiguracionSorteo", {"Licencia N_TLicencia"}, "N_TListaConfiguracionSorteo"},
            {"REDAutorizacionTarjeta", with_token({"Tarjeta N_RED_TTarjeta"}), "N_RED_RespuestaAutoriza"},
            {"REDGuardaConsumo", with_token({"Consumo N_RED_TConsumo"}), "N_RED_TRespuestaGuardaConsumo"},
            {"REDAfiliaciones", with_token({}), "N_RED_TRespuestaAfiliacion"},
            {"CFD_TimbraXML", with_token({"Factura N_CFD_Factura"}), "N_CFD_RespuestaTimbraXML"},
            {"CFD_CancelaTimbre", with_token({"Factura N_CFD_Factura"}), "N_CFD_RespuestaCancelaTimbre"},
            {"CFD_SaldoTimbres", with_token({"Parametros N_CFD_Factura"}), "N_CFD_RespuestaSaldo"},
            {"CFD_ObtenerTimbre", with_token({"Parametros N_CFD_Factura"}), "N_CFD_RespuestaTimbraXML"},
            {"Bank_Transaccion", with_token({"Parametros N_Bank_TParametros"}), "N_Bank_TRespuestaTransaccion"},
            {"TAE_Categorias", with_token({}), "N_TAE_TRespuestaCategoria"},
            {"TAE_RecargaMensajeria", with_token({"Parametros N_Serv_TParametrosMensajeria"}),
             "N_Serv_TRespuestaMensajeria"},
            {"TAE_ReversoMensajeria", with_token({"Parametros N_Serv_TParametrosMensajeria"}),
             "N_Serv_TRespuestaMensajeria"},
            {"Reward_RegistraConsumo", with_token({"Parametros N_Reward_TDatosConsumo"}), "N_Reward_TRespuesta"},
            {"Reward_AfiliaTarjeta", with_token({"Parametros N_Reward_TParametros"}), "N_Reward_TRespuesta"},
            {"Reward_AutorizaTarjeta", with_token({"Parametros N_Reward_TParametros"}), "N_Reward_TRespuesta"},
            {"Reward_ConsultaSaldo", with_token({"Parametros N_Reward_TParametros"}),
             "N_Reward_TRespuestaConsultaSaldo"},
            {"Reward_LoginUsuario", with_token({"Parametros N_Reward_TParametros"}),
             "N_Plataforma_TRespuestaLoginUsuario"},
            {"Plataforma_InicioSession", with_token({}), "N_Plataforma_TDatosTerminal"},
            {"Reward_Comprobante", with_token({"Parametros N_Reward_TParametros"}), "N_Plataforma_TFormatoImpresion"},
            {"Reward_ConsultaDatosTarjeta", with_token({"Parametros N_Reward_TParametros"}),
             "N_Reward_TRespuestaDatosTarjeta"},
            {"Reward_EditarDatosTarjeta", with_token({"Datos N_Reward_TEditaDatosTarjeta"}),
             "N_Reward_TRespuestaGenerica"},
            {"Reward_Canje", with_token({"Parametros N_Reward_TParametros"}), "N_Plataforma_TFormatoImpresion"},
            {"CFD_CancelaTimbre2", with_token({"Factura N_CFD_Factura", "Certificado Binary"}),
             "N_CFD_RespuestaCancelaTimbre"},
            {"CFD_AcuseCancelacion", with_token({"Parametros N_CFD_Factura"}), "N_CFD_TRespuestaGenerica"},
            {"CFD_SaldoTimbres2", with_token({"Contribuyentes N_CFD_AContribuyenteLista"}),
             "N_CFD_TRespuestaTimbresContribuyentes"},
            {"CFD_FirmaManifiesto", with_token({"Manifiesto N_CFD_Manifiesto"}), "N_TAuth"}}}}},
        {"src/connectors/LibraryFacturacionElectronica.rodl",
         "LibraryFacturacionElectronica",
         {{"FE_TFactura", 33}, {"FE_TUbicacion", 10}, {"FE_TConcepto", 9},
          {"FE_ecc_TEstadoDeCuentaCombustible", 5}, {"FE_ecc_TConceptoEstadoDeCuentaCombustible", 10},
          {"FE_TEmisor", 4}, {"FE_TReceptor", 3}, {"FE_Traslado", 3}, {"FE_TRetencion", 2},
          {"FE_TImpuestos", 4}, {"FE_TCuentaPredial", 1}, {"FE_TInformacionAduanera", 3}, {"FE_TParte", 7}},
         {{"FE_aConceptos", "FE_TConcepto"},
          {"FE_ecc_aConceptoEstadoDeCuentaCombustible", "FE_ecc_TConceptoEstadoDeCuentaCombustible"},
          {"FE_aTraslados", "FE_Traslado"},
          {"FE_aRetenciones", "FE_TRetencion"},
          {"FE_aInformacionAduaneraList", "FE_TInformacionAduanera"},
          {"FE_aParteList", "FE_TParte"}},
         {{"ServiceFacturacionElectronica",
           "{99EA6033-F2E1-41A1-934D-21D3D023681B}",
           "",
           "",
           {{"FacturaElectronica", {}, ""}}}}},
    };
    return all;
}

// Looks a library up by its exact name. The reference points into the static table, so callers may
// keep it.
const Library& library_named(const std::string& name) {
    const auto found = std::find_if(libraries().begin(), libraries().end(),
                                    [&](const Library& library) { return library.name == name; });
    // A misspelled name in a test table ends that test with an exception instead of dereferencing
    // the end iterator.
    if (found == libraries().end()) throw std::invalid_argument("no library " + name);
    return *found;
}

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// Library. Without it a failing parameter would be printed as raw bytes.
void PrintTo(const Library& library, std::ostream* out) { *out << library.name; }

// Each document is parsed once for the whole test program; a path is its key.
const pugi::xml_document& document(const std::string& path) {
    // Nodes are only handles into their document, so the document must outlive them. Keeping it in
    // a static map behind a unique_ptr gives it a fixed address until the program ends.
    static std::map<std::string, std::unique_ptr<pugi::xml_document>> loaded;
    // Indexing creates an empty slot for a path seen for the first time, and the null pointer then
    // triggers the parse.
    auto& slot = loaded[path];
    if (!slot) {
        slot = std::make_unique<pugi::xml_document>();
        const auto result = slot->load_file(path.c_str());
        // The failure is recorded but does not stop the caller. The document stays in the map, so
        // the file is not parsed again, and elements it lacks appear as null nodes to the lookups
        // that follow.
        EXPECT_TRUE(result) << path << ": " << result.description();
    }
    return *slot;
}

// Gives a null node when the root element has another name. Pugixml allows further lookups on a
// null node, so the tests then report missing names or counts.
pugi::xml_node root_of(const Library& library) { return document(source_file(library.file)).child("Library"); }

// Walks a pugixml child range to count it. The result is signed, which lets it be compared with
// plain integer literals.
template <typename Range>
std::ptrdiff_t count(Range range) {
    return std::distance(range.begin(), range.end());
}

// Collects the Name attributes in document order, which the service test relies on. A missing
// section gives an empty list, and an element without a Name gives an empty string.
std::vector<std::string> names(pugi::xml_node root, const char* section, const char* kind) {
    std::vector<std::string> out;
    for (auto node : root.child(section).children(kind)) out.push_back(node.attribute("Name").value());
    return out;
}

// Merges the names of records, lists and enums into one set, so definition order is lost and exact
// duplicates collapse into one entry.
std::set<std::string> type_names(pugi::xml_node root) {
    std::set<std::string> out;
    for (const auto& [section, kind] :
         {std::pair{"Structs", "Struct"}, std::pair{"Arrays", "Array"}, std::pair{"Enums", "Enum"}}) {
        const auto found = names(root, section, kind);
        out.insert(found.begin(), found.end());
    }
    return out;
}

// What a sibling library may take from the main definition: the data service's own types and the
// abstract data service itself.
struct Imported {
    // Names of the elements marked with the group DataAbstract in the main definition.
    std::set<std::string> types;
    // Names of the services marked abstract there; these are the only ancestors a sibling service
    // may have.
    std::set<std::string> services;
};

Imported data_service_names() {
    const auto main = document(source_file(kMainFile)).child("Library");
    Imported out;
    // The path matches by group and not by section, so records, lists and enums of the data
    // service are all picked up by the one query.
    for (auto node : main.select_nodes("/Library/*/*[@Group='DataAbstract']"))
        out.types.insert(node.node().attribute("Name").value());
    // An absent Abstract attribute reads as false, so ordinary services of the main definition are
    // left out.
    for (auto node : main.child("Services").children("Service"))
        if (node.attribute("Abstract").as_bool()) out.services.insert(node.attribute("Name").value());
    return out;
}

// The folding function is a parameter so that the same fields can be sorted once in upper and once
// in lower case and the two results compared.
std::vector<std::string> sorted_ignoring_case(std::vector<std::string> fields, std::string (*fold)(std::string_view)) {
    // The sort is stable, so names that fold to the same text keep their definition order under
    // either folding and do not cause a difference by themselves.
    std::stable_sort(fields.begin(), fields.end(),
                     [fold](const std::string& a, const std::string& b) { return fold(a) < fold(b); });
    return fields;
}

// Returns the names in definition order, with repeats kept, so the caller can detect duplicates.
std::vector<std::string> field_names(pugi::xml_node record) {
    std::vector<std::string> out;
    for (auto field : record.child("Elements").children("Element")) out.push_back(field.attribute("Name").value());
    return out;
}

// Each test of this suite runs once per entry of libraries(), with that entry as its parameter.
class SiblingRodl : public ::testing::TestWithParam<Library> {
protected:
    pugi::xml_node root() const { return root_of(GetParam()); }
};

TEST_P(SiblingRodl, RootIsTheLibrary) {
    EXPECT_STREQ(root().name(), "Library");
    EXPECT_EQ(root().attribute("Name").value(), GetParam().name);
}

// Compares whole sequences, so a missing, extra, renamed or moved type fails, as does a changed
// field count. The pair TRAXO_TAuth and 4, for example, must come first in its library.
TEST_P(SiblingRodl, RecordsAndListsFollowTheRegistrationOrder) {
    std::vector<std::pair<std::string, int>> records;
    for (auto node : root().child("Structs").children("Struct"))
        records.emplace_back(node.attribute("Name").value(), static_cast<int>(count(node.child("Elements").children("Element"))));
    EXPECT_EQ(records, GetParam().records);

    std::vector<std::pair<std::string, std::string>> lists;
    for (auto node : root().child("Arrays").children("Array")) {
        // Only the first ElementType is read on the next line, so a second one would otherwise go
        // unnoticed.
        EXPECT_EQ(count(node.children("ElementType")), 1) << node.attribute("Name").value();
        lists.emplace_back(node.attribute("Name").value(), node.child("ElementType").attribute("DataType").value());
    }
    EXPECT_EQ(lists, GetParam().lists);
    // The sibling definitions declare no enums, and the table has no place to list any.
    EXPECT_EQ(count(root().child("Enums").children()), 0);
}

// Each type used must be built in, defined in the same library or taken from the data service's
// part of the main definition. Along the way the test notes whether anything is really taken,
// which decides if the import has to be there.
TEST_P(SiblingRodl, EveryTypeResolvesAndImportsAreNeeded) {
    const auto own = type_names(root());
    const auto imported = data_service_names();
    bool uses_import = false;
    // Selects elements at every depth, so record fields, list element types and operation
    // parameters are checked by the same loop.
    for (auto node : root().select_nodes("//*[@DataType]")) {
        const auto element = node.node();
        const std::string type = element.attribute("DataType").value();
        // A library's own type takes precedence, so using a name that it defines itself does not
        // count as a use of the import.
        const bool is_imported = !own.count(type) && imported.types.count(type);
        uses_import = uses_import || is_imported;
        // The message climbs two levels to name the owner: from a field through Elements to its
        // record, or from a parameter through Parameters to its operation.
        EXPECT_TRUE(testing::kRodlBuiltinTypes.count(type) || own.count(type) || is_imported)
            << element.name() << " " << element.attribute("Name").value() << " of "
            << element.parent().parent().attribute("Name").value() << ": " << type;
    }
    for (auto service : root().child("Services").children("Service")) {
        // A service without an ancestor, such as ServiceNodo, needs nothing from the main
        // definition here.
        const std::string ancestor = service.attribute("Ancestor").value();
        if (ancestor.empty()) continue;
        EXPECT_TRUE(imported.services.count(ancestor)) << ancestor;
        // Deriving from an abstract service is enough to need the import, even if no field or
        // parameter uses an imported type.
        uses_import = true;
    }

    // The one import names the main definition by a path relative to this file.
    const auto imports = root().child("Imports");
    // Works in both directions: a library that uses the main definition must import it exactly
    // once, and one that does not must have no import at all.
    EXPECT_EQ(count(imports.children("Import")), uses_import ? 1 : 0);
    // The node is null for a library without an import, and the checks inside are then skipped.
    if (const auto import = imports.child("Import")) {
        EXPECT_STREQ(import.attribute("Name").value(), "LibraryZelvantas");
        // The two paths may be spelled differently, so the files themselves are compared.
        // Existence is asked first because equivalent throws when a file is missing.
        const auto path = std::filesystem::path(source_file(GetParam().file)).parent_path() / import.attribute("File").value();
        EXPECT_TRUE(std::filesystem::exists(path) && std::filesystem::equivalent(path, source_file(kMainFile))) << path;
    }
}

// The type registry finds names regardless of letter case, and both wire orders sort field names
// regardless of it: names must stay distinct under folding and sort the same whichever way they fold.
TEST_P(SiblingRodl, NamesAreDistinctAndSortTheSameIgnoringCase) {
    // type_names has already merged exact duplicates, so a failed insert here means two type names
    // that differ only in letter case.
    std::set<std::string> folded_types;
    for (const auto& name : type_names(root()))
        EXPECT_TRUE(folded_types.insert(text::to_upper_ascii(name)).second) << name;

    for (auto record : root().child("Structs").children("Struct")) {
        const auto fields = field_names(record);
        // Starts anew for each record, because different records may use the same field name.
        std::set<std::string> seen;
        for (const auto& name : fields) {
            // Needs its own check, since all_of is true for an empty name.
            EXPECT_FALSE(name.empty()) << record.attribute("Name").value();
            // Allows letters, digits and underscores only. The cast matters because isalnum is
            // undefined for negative values, which a plain char can hold.
            EXPECT_TRUE(std::all_of(name.begin(), name.end(),
                                    [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }))
                << record.attribute("Name").value() << "." << name;
            EXPECT_TRUE(seen.insert(text::to_upper_ascii(name)).second) << record.attribute("Name").value() << "." << name;
        }
        // The underscore lies between the upper and the lower case letters in ASCII, so the
        // folding can change the order. With the fields "a_x" and "abx", upper case puts "abx"
        // first because B sorts before the underscore, while lower case puts "a_x" first.
        EXPECT_EQ(sorted_ignoring_case(fields, text::to_upper_ascii), sorted_ignoring_case(fields, text::to_lower_ascii))
            << record.attribute("Name").value();
    }
}

// Compares each service attribute by attribute and then operation by operation. The lists of names
// are compared before the details, so a missing or moved entry shows up as such.
TEST_P(SiblingRodl, ServicesWithTheirInterfacesAndOperations) {
    std::vector<std::string> expected_services;
    for (const auto& service : GetParam().services) expected_services.push_back(service.name);
    EXPECT_EQ(names(root(), "Services", "Service"), expected_services);

    for (const auto& expected : GetParam().services) {
        const auto service = root().child("Services").find_child_by_attribute("Service", "Name", expected.name.c_str());
        // A null node would make the remaining checks fail one after another with misleading
        // messages, so the test stops here.
        ASSERT_TRUE(service) << expected.name;
        EXPECT_EQ(service.attribute("UID").value(), expected.uid) << expected.name;
        EXPECT_EQ(service.attribute("Ancestor").value(), expected.ancestor) << expected.name;
        EXPECT_EQ(service.attribute("AsyncUID").value(), expected.async_uid) << expected.name;
        // Tests that the attribute is absent altogether; even one set to false would fail.
        EXPECT_TRUE(service.attribute("Abstract").empty()) << expected.name;
        // The checks below look at the first interface only, so there must not be another.
        EXPECT_EQ(count(service.child("Interfaces").children("Interface")), 1) << expected.name;
        const auto interface = service.child("Interfaces").child("Interface");
        EXPECT_STREQ(interface.attribute("Name").value(), "Default") << expected.name;
        EXPECT_EQ(interface.attribute("UID").value(), expected.uid) << expected.name;

        std::vector<std::string> operations;
        for (auto op : interface.child("Operations").children("Operation")) operations.push_back(op.attribute("Name").value());
        std::vector<std::string> expected_operations;
        for (const auto& op : expected.operations) expected_operations.push_back(op.name);
        // Ends the test on a mismatch, since the loop below looks each expected operation up by
        // name and relies on finding it.
        ASSERT_EQ(operations, expected_operations) << expected.name;

        for (const auto& op : expected.operations) {
            // An operation without an Async attribute counts as asynchronous, in line with the
            // default in Operation. EnviaMailServicioExt is the one operation expected to be
            // marked false.
            const auto node = interface.child("Operations").find_child_by_attribute("Operation", "Name", op.name.c_str());
            // Only a service with an asynchronous interface may leave an operation out of it.
            EXPECT_EQ(node.attribute("Async").as_bool(true), op.asynchronous) << op.name;
            // The attribute may appear only in a service that has an AsyncUID, whatever its value.
            EXPECT_TRUE(!node.attribute("Async") || !expected.async_uid.empty()) << op.name;

            std::vector<std::string> parameters;
            std::string result;
            // Once set, any further parameter fails the check at the top of the loop, so the
            // result must be last and there can be only one.
            bool result_seen = false;
            for (auto parameter : node.child("Parameters").children("Parameter")) {
                const std::string name = parameter.attribute("Name").value();
                const std::string type = parameter.attribute("DataType").value();
                const std::string flag = parameter.attribute("Flag").value();
                EXPECT_FALSE(result_seen) << op.name << ": Result is not the last parameter";
                if (flag == "Result") {
                    EXPECT_EQ(name, "Result") << op.name;
                    result = type;
                    result_seen = true;
                } else {
                    // Everything but the result must be an input; parameters passed in any other
                    // direction are not expected in these services.
                    EXPECT_EQ(flag, "In") << op.name << "." << name;
                    // Builds the same text form as the table, for instance "FacturaID Integer".
                    parameters.push_back(name + " " + type);
                }
            }
            EXPECT_EQ(parameters, op.parameters) << op.name;
            // Stays empty when no result was seen, which matches operations such as ProcInicio's
            // neighbour ProcTransaccionesPendientes that are listed without one.
            EXPECT_EQ(result, op.result) << op.name;
        }
    }
}

// The library name becomes the suffix of each test name, so it must be unique and consist of
// characters GoogleTest accepts there. A single library can then be selected with a filter.
INSTANTIATE_TEST_SUITE_P(Libraries, SiblingRodl, ::testing::ValuesIn(libraries()),
                         [](const auto& info) { return info.param.name; });

// Field types that are easy to get wrong: same-named fields of different types, and types that
// differ from the same-named record of another library.
TEST(SiblingRodlFields, TypesOfLookAlikeFields) {
    struct Case { const char* library; const char* record; const char* field; const char* type; };
    // Many rows come in contrasting sets. Folio is an Integer in N_CFD_Factura but an AnsiString
    // in N_CFD_Factura2, and InformacionAduanera is a list in FE_TConcepto but a single record in
    // FE_TParte.
    const Case cases[] = {
        {"LibraryTRAXO", "TRAXO_TRespuestaPadron", "RFID", "StringArray"},
        {"LibraryTRAXO", "TRAXO_TRespuestaGenerica", "Dependencia", "Integer"},
        {"LibraryFacturacionNET", "TFactura", "Total", "Double"},
        {"LibraryFacturacionNET", "Net_TParametrosEnvioCorreo", "XML", "AnsiString"},
        {"LibraryNodo", "N_TMensaje", "Acepted", "Boolean"},
        {"LibraryNodo", "N_CFD_Factura", "Folio", "Integer"},
        {"LibraryNodo", "N_CFD_Factura2", "Folio", "AnsiString"},
        {"LibraryNodo", "N_CFD_Factura", "XML", "Widestring"},
        {"LibraryNodo", "N_CFD_RespuestaTimbraXML", "XML", "Widestring"},
        {"LibraryNodo", "N_CFD_TRespuestaGenerica", "XML", "AnsiString"},
        {"LibraryNodo", "N_Reward_TRespuesta", "AuthCode", "Integer"},
        {"LibraryNodo", "N_Reward_TRespuestaConsumo", "AuthCode", "Integer"},
        {"LibraryNodo", "N_Bank_TRespuestaTransaccion", "AuthCode", "AnsiString"},
        {"LibraryNodo", "N_Reward_TRespuestaCanje", "AuthCode", "AnsiString"},
        {"LibraryNodo", "N_RED_TConsumo", "Auth", "Integer"},
        {"LibraryNodo", "N_TRespuestaPing", "Auth", "N_TMensaje"},
        {"LibraryNodo", "N_TAE_TCategoriaProveedor", "Importes", "N_TAE_TProveedorImporte"},
        {"LibraryNodo", "N_Plataforma_TFormatoImpresion", "Formato", "N_Plataforma_aFormatoImpresion"},
        {"LibraryFacturacionElectronica", "FE_TImpuestos", "TotalImpuestosRetenido", "Double"},
        {"LibraryFacturacionElectronica", "FE_TConcepto", "InformacionAduanera", "FE_aInformacionAduaneraList"},
        {"LibraryFacturacionElectronica", "FE_TParte", "InformacionAduanera", "FE_TInformacionAduanera"},
        {"LibraryFacturacionElectronica", "FE_TFactura", "CadenaOriginal", "Widestring"},
        {"LibraryFacturacionElectronica", "FE_ecc_TConceptoEstadoDeCuentaCombustible", "Traslados", "FE_aTraslados"},
    };
    for (const auto& c : cases) {
        // Any step that finds nothing returns a null node and the chain carries on from it, so one
        // check at the end covers a missing record as well as a missing field.
        const auto field = root_of(library_named(c.library))
                               .child("Structs")
                               .find_child_by_attribute("Struct", "Name", c.record)
                               .child("Elements")
                               .find_child_by_attribute("Element", "Name", c.field);
        ASSERT_TRUE(field) << c.record << "." << c.field;
        EXPECT_STREQ(field.attribute("DataType").value(), c.type) << c.record << "." << c.field;
    }
}

// Totals that the node library's definition states for its field types.
TEST(SiblingRodlFields, NodeLibraryTypeTotals) {
    // Maps each type to its uses, written as record and field joined by a dot, in definition
    // order. The comparisons below depend on that order.
    std::map<std::string, std::vector<std::string>> fields_of_type;
    std::map<std::string, std::string> station_types;  // record -> type of its EstacionID
    for (auto record : root_of(library_named("LibraryNodo")).child("Structs").children("Struct")) {
        const std::string record_name = record.attribute("Name").value();
        for (auto field : record.child("Elements").children("Element")) {
            const std::string name = field.attribute("Name").value();
            const std::string type = field.attribute("DataType").value();
            fields_of_type[type].push_back(record_name + "." + name);
            // Keeps only the exceptions, so the expected map names just the records whose
            // EstacionID is not an Integer.
            if (name == "EstacionID" && type != "Integer") station_types[record_name] = type;
        }
    }
    // Indexing a type that no field uses creates an empty list, so the comparison fails with a
    // readable difference instead of an exception.
    EXPECT_EQ(fields_of_type["Int64"], (std::vector<std::string>{"N_CFD_RespuestaTimbraXML.TransaccionID",
                                                                 "N_CFD_RespuestaCancelaTimbre.TransaccionID",
                                                                 "N_CFD_TRespuestaGenerica.AuthCode"}));
    // 21 answer records and one list element carry the common reply header.
    EXPECT_EQ(fields_of_type["N_TAuth"].size(), 22u);
    // The leading dot makes the whole field name match; a field whose name merely ends in Auth
    // would fail.
    for (const auto& field : fields_of_type["N_TAuth"]) EXPECT_TRUE(field.ends_with(".Auth")) << field;
    EXPECT_EQ(fields_of_type["N_TMensaje"], (std::vector<std::string>{"N_TSorteoRespuesta.Respuesta",
                                                                      "N_TListaConfiguracionSorteo.Sistema",
                                                                      "N_TRespuestaPing.Auth"}));
    // NewStruct is the only record of this library whose EstacionID is text.
    EXPECT_EQ(station_types, (std::map<std::string, std::string>{{"NewStruct", "AnsiString"}}));
}

// Fields typed with a record or list of the same library, per record.
std::map<std::string, int> nested_members(const Library& library) {
    const auto root = root_of(library);
    const auto own = type_names(root);
    // Records without such fields get no entry, so an empty map means that nothing in the library
    // is nested. Built-in and imported types are not counted.
    std::map<std::string, int> nested;
    for (auto record : root.child("Structs").children("Struct"))
        for (auto field : record.child("Elements").children("Element"))
            if (own.count(field.attribute("DataType").value())) ++nested[record.attribute("Name").value()];
    return nested;
}

TEST(SiblingRodlFields, NestingOfTheInvoicingLibraries) {
    EXPECT_TRUE(nested_members(library_named("LibraryFacturacionNET")).empty());
    // Indexing gives 0 if the record has no entry, so a lost nesting shows up as a wrong number.
    // The 7 counts fields, not distinct types.
    EXPECT_EQ(nested_members(library_named("LibraryFacturacionElectronica"))["FE_TFactura"], 7);
}

// Type names travel on the wire and the registry returns the first class registered under a name
// (letter case ignored): the one name shared with the main definition is expected, any other is not.
TEST(SiblingRodlFields, TypeNamesSharedWithOtherLibraries) {
    // The first library to add a folded name remains its owner, because emplace leaves an existing
    // entry alone. The main definition is entered first and therefore owns each name it shares
    // with a sibling.
    std::map<std::string, std::string> owner;  // folded name -> library
    for (const auto& name : type_names(document(source_file(kMainFile)).child("Library")))
        owner.emplace(text::to_upper_ascii(name), "LibraryZelvantas");
    std::vector<std::string> shared;
    // Siblings follow in table order, so a clash between two of them is reported by the later one,
    // with the earlier one as owner.
    for (const auto& library : libraries())
        for (const auto& name : type_names(root_of(library)))
            if (const auto [it, added] = owner.emplace(text::to_upper_ascii(name), library.name); !added)
                shared.push_back(library.name + " " + name + " / " + it->second);
    // Comparing the full list checks both sides: a new clash adds an entry, and the disappearance
    // of the expected one leaves the list empty.
    EXPECT_EQ(shared, (std::vector<std::string>{"LibraryFacturacionNET TFactura / LibraryZelvantas"}));
}

}  // namespace
}  // namespace zelvantas::connectors
