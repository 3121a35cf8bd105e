/*
 * Works out where an invoice's file lies from its date, series and folio, and writes the bytes
 * there. invoice_file joins the working folder, the day's folder and the name without testing the
 * series, so SerieValidaParaArchivo has to be asked first.
 */
#include "invoicing/document/invoice_files.hpp"

#include <algorithm>
#include <cstdio>
#include <system_error>

#include "platform/system/ole_date.hpp"
#include "platform/system/text_file.hpp"

namespace zelvantas::invoicing::files {

bool SerieValidaParaArchivo(std::string_view serie) {
    // An empty series passes, since all_of is true for no characters; folio 15 is then named
    // "-15.xml". Accented letters, dots and slashes are refused.
    return std::all_of(serie.begin(), serie.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
               c == ' ';
    });
}

std::string CarpetaDelDia(double fecha) {
    const CivilTime t = from_ole_date(fecha);
    char text[16];
    // 5 March 2024 gives "05032024". When the month is not positive, the day is written as 00 too.
    std::snprintf(text, sizeof text, "%02d%02d%04d", t.month > 0 ? t.day : 0, t.month, t.year);
    return text;
}

std::filesystem::path in_working_folder(const runtime::CallContext& context, const std::string& relative) {
    const std::string& folder = context.environment().working_folder;
    return folder.empty() ? std::filesystem::path(relative) : std::filesystem::path(folder) / relative;
}

std::filesystem::path invoice_file(const runtime::CallContext& context, double fecha, std::string_view serie,
                                   std::int32_t folio, std::string_view ending) {
    std::string name(serie);
    name.append("-").append(std::to_string(folio)).append(ending);
    return in_working_folder(context, "xml") / CarpetaDelDia(fecha) / name;
}

void save_invoice_file(const std::filesystem::path& path, std::string_view bytes) {
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    // A folder that could not be made shows as the write's own error, with its usual text.
    text_file::write_atomically(path.string(), bytes);
}

}  // namespace zelvantas::invoicing::files
