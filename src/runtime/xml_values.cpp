#include "runtime/xml_values.hpp"

#include <charconv>
#include <cstdint>
#include <optional>

#include "platform/system/codepage.hpp"
#include "platform/system/text.hpp"

namespace zelvantas::runtime {
namespace {

constexpr char32_t kInvertedQuestionMark = 0xBF;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The encoding named by the XML declaration: "" when it names none, nothing when there is no
// declaration.
std::optional<std::string> declared_encoding(std::string_view xml) {
    if (xml.substr(0, 5) != "<?xml") return std::nullopt;
    const auto end = xml.find("?>");
    const std::string_view decl = xml.substr(0, end);
    const auto at = decl.find("encoding");
    if (at == std::string_view::npos) return std::string();
    auto quote = decl.find_first_of("\"'", at);
    if (quote == std::string_view::npos) return std::string();
    const auto close = decl.find(decl[quote], quote + 1);
    return std::string(decl.substr(quote + 1, close - quote - 1));
}

class Scanner {
public:
    Scanner(std::string_view xml, bool utf8) : xml_(xml), utf8_(utf8) {}

    NameValueList run() {
        std::string current_name;
        while (pos_ < xml_.size()) {
            if (xml_[pos_] != '<') {
                const auto end = xml_.find('<', pos_);
                const std::optional<std::string> content = normalise(
                    xml_.substr(pos_, end == std::string_view::npos ? std::string_view::npos : end - pos_));
                if (!content) break;  // a reference to a character that XML does not allow
                if (!content->empty()) result_.set(current_name, *content);
                pos_ = end == std::string_view::npos ? xml_.size() : end;
                continue;
            }
            if (!skip_markup(current_name)) break;
        }
        return std::move(result_);
    }

private:
    // Moves past one markup part; a start tag sets the current name. False on a malformed part.
    bool skip_markup(std::string& current_name) {
        const std::string_view rest = xml_.substr(pos_);
        const auto skip_to = [&](std::string_view terminator) {
            const auto end = xml_.find(terminator, pos_);
            if (end == std::string_view::npos) return false;
            pos_ = end + terminator.size();
            return true;
        };
        if (rest.starts_with("<!--")) return skip_to("-->");
        if (rest.starts_with("<![CDATA[")) return skip_to("]]>");
        if (rest.starts_with("<?")) return skip_to("?>");
        if (rest.starts_with("<!")) return skip_to(">");
        const std::size_t tag_end = tag_close(pos_ + 1);
        if (tag_end == std::string_view::npos) return false;
        const std::string_view tag = xml_.substr(pos_ + 1, tag_end - pos_ - 1);
        pos_ = tag_end + 1;
        if (tag.empty() || tag.front() == '/' || tag.back() == '/') return true;  // end or empty tag
        std::size_t name_end = 0;
        while (name_end < tag.size() && !is_space(tag[name_end])) ++name_end;
        std::optional<std::string> name = decode(tag.substr(0, name_end));
        if (!name) return false;
        current_name = std::move(*name);
        return true;
    }

    // Index of the ">" that closes the tag starting at `from`, skipping quoted attribute values.
    std::size_t tag_close(std::size_t from) const {
        char quote = 0;
        for (std::size_t i = from; i < xml_.size(); ++i) {
            const char c = xml_[i];
            if (quote) {
                if (c == quote) quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '>') {
                return i;
            }
        }
        return std::string_view::npos;
    }

    // The content with its references resolved first, so that a referenced blank ("&#32;") counts
    // as white space like a written one; then trimmed, each inner run of white space one blank.
    std::optional<std::string> normalise(std::string_view raw) const {
        const std::optional<std::string> text = decode(raw);
        if (!text) return std::nullopt;
        std::string collapsed;
        bool pending_space = false;
        for (char c : *text) {
            if (is_space(c)) {
                pending_space = !collapsed.empty();
                continue;
            }
            if (pending_space) collapsed += ' ';
            pending_space = false;
            collapsed += c;
        }
        return collapsed;
    }

    // Resolves references and converts the bytes to UTF-8 text within the 8-bit range. Nothing
    // when a character reference names a character that XML does not allow (the document is
    // malformed there).
    std::optional<std::string> decode(std::string_view raw) const {
        std::string out;
        // The first ";" at or after the current "&", found again only once passed: a text of many
        // "&" is read in one pass.
        std::size_t semi = raw.find(';');
        for (std::size_t i = 0; i < raw.size();) {
            char32_t cp;
            if (raw[i] == '&') {
                if (semi != std::string_view::npos && semi < i) semi = raw.find(';', i);
                if (semi != std::string_view::npos && resolve(raw.substr(i + 1, semi - i - 1), cp)) {
                    if (!allowed(cp)) return std::nullopt;
                    i = semi + 1;
                    emit(out, cp);
                    continue;
                }
            }
            if (utf8_) {
                cp = codepage::next_code_point(raw, i);
            } else {
                const std::string one = codepage::cp1252_to_utf8(raw.substr(i++, 1));
                std::size_t p = 0;
                cp = codepage::next_code_point(one, p);
            }
            emit(out, cp);
        }
        return out;
    }

    // The characters of XML 1.0: no NUL, no other control character but tab, LF and CR, no
    // surrogate, nothing beyond U+10FFFF.
    static bool allowed(char32_t cp) {
        if (cp < 0x20) return cp == '\t' || cp == '\n' || cp == '\r';
        if (cp >= 0xD800 && cp <= 0xDFFF) return false;
        return cp != 0xFFFE && cp != 0xFFFF && cp <= 0x10FFFF;
    }

    static void emit(std::string& out, char32_t cp) {
        unsigned char byte;
        codepage::append_utf8(out, codepage::cp1252_byte(cp, byte) ? cp : kInvertedQuestionMark);
    }

    static bool resolve(std::string_view ref, char32_t& cp) {
        if (ref == "lt") cp = '<';
        else if (ref == "gt") cp = '>';
        else if (ref == "amp") cp = '&';
        else if (ref == "quot") cp = '"';
        else if (ref == "apos") cp = '\'';
        else if (ref.size() > 1 && ref[0] == '#') {
            const bool hex = ref[1] == 'x' || ref[1] == 'X';
            const std::string_view digits = ref.substr(hex ? 2 : 1);
            std::uint32_t value = 0;
            const auto res = std::from_chars(digits.data(), digits.data() + digits.size(), value,
                                             hex ? 16 : 10);
            if (digits.empty() || res.ec != std::errc() || res.ptr != digits.data() + digits.size())
                return false;
            cp = value;
        } else {
            return false;
        }
        return true;
    }

    std::string_view xml_;
    bool utf8_;
    std::size_t pos_ = 0;
    NameValueList result_;
};

}  // namespace

void NameValueList::set(std::string_view name, std::string value) {
    if (const auto found = index_.find(name); found != index_.end()) {
        items_[found->second].second = std::move(value);
        return;
    }
    index_.emplace(std::string(name), items_.size());
    items_.emplace_back(std::string(name), std::move(value));
}

std::string NameValueList::value(std::string_view name) const {
    const auto found = index_.find(name);
    return found == index_.end() ? std::string() : items_[found->second].second;
}

NameValueList ObtenValoresXML(std::string_view xml) {
    // A UTF-8 byte-order mark may come before the declaration: it is no content, and it marks a
    // document without declaration as UTF-8.
    const bool marked = xml.starts_with(kByteOrderMark);
    if (marked) xml.remove_prefix(kByteOrderMark.size());
    const auto encoding = declared_encoding(xml);
    const bool utf8 = encoding ? encoding->empty() || text::iequals(*encoding, "UTF-8") : marked;
    return Scanner(xml, utf8).run();
}

}  // namespace zelvantas::runtime
