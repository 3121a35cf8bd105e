#pragma once
// What the station-road tests share: requests as a station sends them, SQL of the test's own on
// the server's database (to shape a row for one case, or to read what an operation stored) and
// the authorisation log.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "LibraryZelvantas_types.hpp"
#include "platform/data/schema.hpp"
#include "runtime/call_context.hpp"
#include "support/running_server.hpp"

namespace zelvantas::testing {

// A card authorisation request at station 1, pump 3, with the fixture's PIN and no preset.
inline LibraryZelvantas::TAutoriza autoriza(const std::string& referencia) {
    LibraryZelvantas::TAutoriza request;
    request.EstacionID = 1;
    request.PosicionCarga = 3;
    request.Referencia = referencia;
    request.NIP = "1234";
    return request;
}

// Runs a statement of the test's own.
inline void run_sql(runtime::CallContext& context, const std::string& sql) {
    context.connection().command(data::SchemaItem::from_text(data::ItemKind::Command, "test", sql)).execute();
}

// A field as text, decimal numbers in their shortest form (500, 411.2554) on both databases.
inline std::string field_text(const data::Dataset& rows, const std::string& name) {
    std::string text = rows.as_text(name);
    char* end = nullptr;
    const double number = std::strtod(text.c_str(), &end);
    if (text.find('.') != std::string::npos && end == text.c_str() + text.size()) return fmt::format("{}", number);
    return text;
}

// The rows of a query of the test's own, each row's fields as text joined by "|".
inline std::vector<std::string> query_rows(runtime::CallContext& context, const std::string& sql) {
    auto rows = context.connection().dataset(data::SchemaItem::from_text(data::ItemKind::Dataset, "test", sql));
    std::vector<std::string> result;
    for (rows.open(); !rows.eof(); rows.next()) {
        std::string line;
        for (std::size_t i = 0; i < rows.columns().size(); ++i)
            line += (i ? "|" : "") + field_text(rows, rows.columns()[i].name);
        result.push_back(line);
    }
    return result;
}

inline std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The authorisation log of a server (empty before the first line).
inline std::string authorization_log(const RunningServer& server) {
    return read_text(server.home().path() + "/ZelvantasAutorizacion.txt");
}

}  // namespace zelvantas::testing
