/*
 * Splits a station's settings text into lines addressed by position, then rejoins them to cut out
 * the voucher header between its markers. Both results are built once in the constructor, so the
 * accessors work from memory and later changes to the file go unseen. A caller starts from read,
 * which separates an absent file from one that is merely empty or short.
 */
#include "payments/bank/operations/station_settings.hpp"

#include <charconv>

#include "platform/system/error.hpp"
#include "platform/system/text.hpp"
#include "platform/system/text_file.hpp"

namespace zelvantas::payments::bank {

namespace {

bool blank_or_control(char c) { return static_cast<unsigned char>(c) <= 0x20; }

}  // namespace

std::string StationSettings::path_for(const std::string& folder, std::int32_t EstacionID) {
    const std::string name = "Banorte_" + std::to_string(EstacionID) + ".txt";
    return folder.empty() ? name : folder + "/" + name;
}

std::optional<StationSettings> StationSettings::read(const std::string& path) {
    if (!text_file::exists(path)) return std::nullopt;
    return StationSettings(text_file::read_all(path));
}

StationSettings::StationSettings(std::string content) {
    // Lines end with CR LF, LF or CR; a final line break ends the last line.
    std::string current;
    // Tells a last line without a break from the end of the text: "A\r\nB" gives two lines,
    // "A\r\n" one, and "\n\n" two empty ones.
    bool pending = false;
    for (std::size_t i = 0; i < content.size(); ++i) {
        const char c = content[i];
        if (c == '\r' || c == '\n') {
            lines_.push_back(std::move(current));
            current.clear();
            pending = false;
            // CR LF counts as one break; taking the LF separately would insert an empty line and
            // shift the positions of the settings after it.
            if (c == '\r' && i + 1 < content.size() && content[i + 1] == '\n') ++i;
        } else {
            current += c;
            pending = true;
        }
    }
    if (pending) lines_.push_back(std::move(current));

    // Rejoining with CR LF gives the header search two-character breaks even when the file used
    // single LF.
    std::string whole;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        if (i > 0) whole += "\r\n";
        whole += lines_[i];
    }
    whole += "\r\n";
    const std::size_t open = whole.find("<FORMATO>");
    const std::size_t close = whole.find("<FORMATO/>");
    if (open == std::string::npos || close == std::string::npos) return;
    has_header_ = true;
    const std::size_t start = open + 9;
    // With "<FORMATO>\r\nA\r\n<FORMATO/>", start is 9, close 14 and end 12, leaving "\r\nA",
    // trimmed to "A". Markers in reverse order give an empty header while has_header_ stays true.
    const std::size_t end = close >= 2 ? close - 2 : 0;
    std::string_view header = end > start ? std::string_view(whole).substr(start, end - start) : std::string_view();
    while (!header.empty() && blank_or_control(header.front())) header.remove_prefix(1);
    while (!header.empty() && blank_or_control(header.back())) header.remove_suffix(1);
    header_ = std::string(header);
}

const std::string& StationSettings::line(std::size_t index) const {
    if (index >= lines_.size())
        throw Error("EStringListError", "List index out of bounds (" + std::to_string(index) + ")");
    return lines_[index];
}

std::int32_t StationSettings::cliente_id() const {
    const std::string_view text = text::trim(line(5));
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The number must fill the trimmed line: "12" gives 12, while "12a", an empty line or a value
    // beyond 32 bits gives 0.
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return 0;
    return value;
}

std::vector<std::string> StationSettings::header_lines() const {
    std::vector<std::string> lines;
    if (header_.empty()) return lines;
    std::string current;
    for (std::size_t i = 0; i < header_.size(); ++i) {
        if (header_[i] == '\r' || header_[i] == '\n') {
            lines.push_back(std::move(current));
            current.clear();
            if (header_[i] == '\r' && i + 1 < header_.size() && header_[i + 1] == '\n') ++i;
        } else {
            current += header_[i];
        }
    }
    // The constructor trimmed the header's end, so this last line is not empty.
    lines.push_back(std::move(current));
    return lines;
}

}  // namespace zelvantas::payments::bank
