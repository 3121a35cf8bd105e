#pragma once
// What the end-to-end roads share: a server on the fleet fixture with the invoicing rows, the
// node stand-in and its own home and working folders, called through the generated proxies over
// HTTP; the rows a road leaves read back as "|"-joined text, and the files it leaves listed.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "invoicing/invoice_test_support.hpp"
#include "operations/authorization/station_road.hpp"

namespace zelvantas::testing {

class RoadTest : public InvoicingTest {
protected:
    // The rows of a query, each as its fields joined by "|" (numbers in their shortest form).
    std::vector<std::string> table(const std::string& sql) const {
        auto call = context();
        return query_rows(call, sql);
    }
    // The single field of a query's single row ("" without a row).
    std::string value(const std::string& sql) const {
        const auto rows = table(sql);
        return rows.empty() ? std::string() : rows.front();
    }
    int count(const std::string& sql) const { return std::stoi(value(sql)); }

    // The files under a folder, relative and sorted, "/" between levels.
    static std::vector<std::string> files_under(const std::string& folder) {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
            if (entry.is_regular_file())
                found.push_back(std::filesystem::relative(entry.path(), folder).generic_string());
        std::sort(found.begin(), found.end());
        return found;
    }
    // The logs and files the server wrote in its home folder, beside its configuration and coupon table.
    std::vector<std::string> home_files() const {
        auto found = files_under(server().home().path());
        std::erase_if(found, [](const std::string& name) { return name == "Tavrin.INI" || name == "Cupones.DAT"; });
        return found;
    }
    std::string home_file(const std::string& name) const { return read_text(server().home().file(name)); }

    // The two lines of the authorisation log for one request at station 1 at the fixture's "today":
    // `referencia` as the log shows it, `answer` from the code on ("1000 | Respuesta: ...").
    static std::string authorization_lines(const std::string& referencia, int bomba, const std::string& answer) {
        return "15-06-26 10:30:00 -> Peticion Autorizacion - Estacion: 1 | Referencia: " + referencia +
               " | Bomba: " + std::to_string(bomba) + "\r\n15-06-26 10:30:00 -> Respuesta Autorizacion - Referencia: " +
               referencia + " | Codigo: " + answer + "\r\n";
    }
    static constexpr const char* kBienvenido = " | Respuesta: ^BIENVENIDO^ ^INICIE SU DESPACHO^ ";
};

}  // namespace zelvantas::testing
