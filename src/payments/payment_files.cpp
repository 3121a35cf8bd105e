/*
 * Composes names, dated folders and line-ended content for files, leaving the work on the disk to
 * text_file.
 */
#include "payments/payment_files.hpp"

#include <fmt/format.h>

#include "platform/system/folders.hpp"
#include "platform/system/text_file.hpp"

namespace zelvantas::payments {

std::string file_name_part(std::string_view text) {
    std::string part(text);
    for (char& c : part) {
        // Where char is signed, the bytes of UTF-8 letters are negative and would pass for control
        // characters without this cast. "A/12" becomes "A_12", while accented letters stay.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || byte < 0x20 || byte == 0x7F) c = '_';
    }
    return part;
}

std::string dated_folder(const std::string& base, std::string_view folder, const CivilTime& day,
                         std::string_view inner) {
    std::string path = folders::join(base, folder);
    // Each level is made before the one inside it; 5 March 2024 gives "05032024" as the second.
    text_file::ensure_folder(path);
    path = folders::join(path, ddmmyyyy(day));
    text_file::ensure_folder(path);
    if (!inner.empty()) {
        path = folders::join(path, inner);
        text_file::ensure_folder(path);
    }
    return path;
}

void write_lines(const std::string& path, const std::vector<std::string>& lines) {
    // The content is gathered first because a single atomic write replaces the file; no lines give
    // an empty file.
    std::string content;
    for (const std::string& line : lines) {
        content += line;
        content += "\r\n";
    }
    text_file::write_atomically(path, content);
}

std::string hhmmss(const CivilTime& at) { return fmt::format("{:02}{:02}{:02}", at.hour, at.minute, at.second); }

std::string ddmmyyyy(const CivilTime& at) { return fmt::format("{:02}{:02}{:04}", at.day, at.month, at.year); }

std::string voucher_time(const CivilTime& at) {
    return fmt::format("{:02}/{:02}/{:04} {:02}:{:02}:{:02}", at.day, at.month, at.year, at.hour, at.minute,
                       at.second);
}

}  // namespace zelvantas::payments
