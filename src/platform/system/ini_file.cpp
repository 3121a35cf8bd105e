#include "platform/system/ini_file.hpp"

#include <algorithm>
#include <vector>

#include "platform/system/codepage.hpp"
#include "platform/system/error.hpp"
#include "platform/system/mutex.hpp"
#include "platform/system/text.hpp"
#include "platform/system/text_file.hpp"

namespace zelvantas::ini {
namespace {

// One configuration call at a time within the process: the files are read and written under it.
Mutex g_file_mutex;

struct Line {
    std::string text;  // without its line end
    bool crlf = true;
};

// The file's lines; a missing file has none. Throws EInOutError when the file can't be read.
std::vector<Line> load(const std::string& path) EXCLUSIVE_LOCKS_REQUIRED(g_file_mutex) {
    std::vector<Line> lines;
    if (!text_file::exists(path)) return lines;
    const std::string raw = text_file::read_all(path);
    std::size_t start = 0;
    while (start < raw.size()) {
        std::size_t end = raw.find('\n', start);
        if (end == std::string::npos) end = raw.size();
        Line line{raw.substr(start, end - start)};
        start = end + 1;
        line.crlf = !line.text.empty() && line.text.back() == '\r';
        if (line.crlf) line.text.pop_back();
        lines.push_back(std::move(line));
    }
    return lines;
}

// The section name of a "[name]" line, or nothing for any other line.
std::optional<std::string_view> section_name(std::string_view line) {
    line = text::trim(line);
    if (line.size() < 2 || line.front() != '[') return std::nullopt;
    const auto close = line.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    return text::trim(line.substr(1, close - 1));
}

// The key of a "key=value" line, or nothing.
std::optional<std::string_view> key_name(std::string_view line) {
    const auto eq = line.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    return text::trim(line.substr(0, eq));
}

struct Position {
    std::ptrdiff_t section = -1;   // index of the "[section]" line
    std::ptrdiff_t key = -1;       // index of the key's line
    std::ptrdiff_t last_entry = -1;  // last non-blank line of the section
};

Position locate(const std::vector<Line>& lines, std::string_view section, std::string_view key) {
    Position pos;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (auto name = section_name(lines[i].text)) {
            if (pos.section >= 0) break;  // end of our section
            if (text::iequals(*name, section)) pos.section = pos.last_entry = std::ptrdiff_t(i);
            continue;
        }
        if (pos.section < 0) continue;
        if (!text::trim(lines[i].text).empty()) pos.last_entry = std::ptrdiff_t(i);
        if (pos.key < 0) {
            auto name = key_name(lines[i].text);
            if (name && text::iequals(*name, key)) pos.key = std::ptrdiff_t(i);
        }
    }
    return pos;
}

std::string unquote(std::string_view value) {
    value = text::trim(value);
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    if (value.size() > kMaxValueLength) value = value.substr(0, kMaxValueLength);
    return std::string(value);
}

void save(const std::string& path, const std::vector<Line>& lines) EXCLUSIVE_LOCKS_REQUIRED(g_file_mutex) {
    std::string content;
    for (const Line& line : lines) {
        content += line.text;
        content += line.crlf ? "\r\n" : "\n";
    }
    try {
        // The file holds passwords and keys: a new one is the server account's alone.
        text_file::write_atomically(path, content, 0600);
    } catch (const Error&) {
        throw Error("EIniFileException", "Unable to write to " + path);
    }
}

}  // namespace

std::optional<std::string> read(const std::string& path, std::string_view section,
                                std::string_view key) {
    MutexLock lock(g_file_mutex);
    std::vector<Line> lines;
    try {
        lines = load(path);
    } catch (const Error&) {
        return std::nullopt;  // an unreadable file reads like a missing one
    }
    const std::string section_1252 = codepage::utf8_to_cp1252(section);
    const std::string key_1252 = codepage::utf8_to_cp1252(key);
    const Position pos = locate(lines, section_1252, key_1252);
    if (pos.key < 0) return std::nullopt;
    const std::string& line = lines[std::size_t(pos.key)].text;
    return codepage::cp1252_to_utf8(unquote(std::string_view(line).substr(line.find('=') + 1)));
}

std::vector<std::string> keys(const std::string& path, std::string_view section) {
    MutexLock lock(g_file_mutex);
    std::vector<Line> lines;
    try {
        lines = load(path);
    } catch (const Error&) {
        return {};  // an unreadable file reads like a missing one
    }
    const std::string section_1252 = codepage::utf8_to_cp1252(section);
    std::vector<std::string> found;
    bool inside = false;
    for (const Line& line : lines) {
        if (const auto name = section_name(line.text)) {
            if (inside) break;  // the first section of the name is the one read
            inside = text::iequals(*name, section_1252);
            continue;
        }
        const auto key = inside ? key_name(line.text) : std::nullopt;
        if (!key || key->empty()) continue;
        std::string utf8 = codepage::cp1252_to_utf8(*key);
        const bool seen = std::any_of(found.begin(), found.end(), [&](const std::string& k) { return text::iequals(k, utf8); });
        if (!seen) found.push_back(std::move(utf8));
    }
    return found;
}

void write(const std::string& path, std::string_view section, std::string_view key,
           std::string_view value) {
    MutexLock lock(g_file_mutex);
    std::vector<Line> lines;
    try {
        lines = load(path);
    } catch (const Error&) {
        throw Error("EIniFileException", "Unable to write to " + path);
    }
    const std::string section_1252 = codepage::utf8_to_cp1252(section);
    const std::string key_1252 = codepage::utf8_to_cp1252(key);
    const Position pos = locate(lines, section_1252, key_1252);
    Line entry{key_1252 + "=" + codepage::utf8_to_cp1252(value), true};
    if (pos.key >= 0) {
        entry.crlf = lines[std::size_t(pos.key)].crlf;
        lines[std::size_t(pos.key)] = std::move(entry);
    } else if (pos.section >= 0) {
        lines.insert(lines.begin() + pos.last_entry + 1, std::move(entry));
    } else {
        lines.push_back({"[" + section_1252 + "]", true});
        lines.push_back(std::move(entry));
    }
    save(path, lines);
}

}  // namespace zelvantas::ini
