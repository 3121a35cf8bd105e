/*
 * Splits a chip card's EMV text into a table of known tags that vouchers then query by name.
 * InicializaTags has to run before LeeTagsEMV, because the reader recognises only names already in
 * the table; without it nothing is stored. HexATexto is separate and turns a hexadecimal value
 * into printable text.
 */
#include "payments/bank/voucher/emv_tags.hpp"

#include "platform/system/codepage.hpp"

namespace zelvantas::payments::bank {

namespace {

// The smaller table takes the first 43 names, so C1 has to stay last, and a new name means
// changing the sizes in the constructor as well.
constexpr std::array<const char*, 44> kTags = {
    "4F",   "50",   "57",   "5A",   "82",   "84",   "95",   "9A",   "9B",   "9C",   "C2",
    "E2",   "5F20", "5F24", "5F25", "5F28", "5F2A", "5F30", "5F34", "9F02", "9F03", "9F07",
    "9F09", "9F0D", "9F0E", "9F0F", "9F10", "9F12", "9F15", "9F1A", "9F1C", "9F1E", "9F21",
    "9F26", "9F27", "9F33", "9F34", "9F35", "9F36", "9F37", "9F39", "9F41", "9F53", "C1"};

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The byte of two hexadecimal characters at `at`, or -1.
int hex_byte(std::string_view text, std::size_t at) {
    if (at + 2 > text.size()) return -1;
    const int high = hex_value(text[at]);
    const int low = hex_value(text[at + 1]);
    return high < 0 || low < 0 ? -1 : high * 16 + low;
}

}  // namespace

void EmvTags::InicializaTags() {
    entries_.assign(size_, Entry{});
    for (std::size_t i = 0; i < size_; ++i) entries_[i].Tag = kTags[i];
}

std::size_t EmvTags::BuscaTag(std::string_view Tag) const {
    for (std::size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].Tag == Tag) return i + 1;
    return 0;
}

void EmvTags::LeeTagsEMV(std::string_view EMVTags) {
    std::string_view rest = EMVTags;
    while (!rest.empty()) {
        // The candidate grows a character at a time until it names an entry of the table.
        std::size_t tag_length = 0;
        std::size_t entry = 0;
        // Taking the shortest match works because no two-character name in the table begins a
        // longer one: neither 5F nor 9F is listed.
        for (std::size_t n = 2; n <= 4 && n <= rest.size(); ++n) {
            if ((entry = BuscaTag(rest.substr(0, n))) != 0) {
                tag_length = n;
                break;
            }
        }
        if (entry == 0) {
            // Not in the table: skip the record by the EMV form of its tag.
            const int first = hex_byte(rest, 0);
            if (first < 0) return;
            // 9F AND 1F is 1F, so that tag takes four characters; 8A gives 0A and takes two.
            tag_length = (first & 0x1F) == 0x1F ? 4 : 2;
        }
        const int length = hex_byte(rest, tag_length);
        if (length < 0) return;
        const std::size_t value_start = tag_length + 2;
        // The length was read within the text, so the subtraction cannot wrap. A value cut short
        // is kept as far as it goes: length 08 asks for 16 characters, and with 10 left those 10
        // are stored.
        const std::size_t value_length = std::min<std::size_t>(2 * static_cast<std::size_t>(length),
                                                               rest.size() - value_start);
        if (entry != 0) {
            entries_[entry - 1].Valor = std::string(rest.substr(value_start, value_length));
            entries_[entry - 1].Longitud = std::string(rest.substr(tag_length, 2));
        }
        // At least four characters go each time, so the loop ends. 9A03250131 loses 10: two of
        // tag, two of length, six of value.
        rest.remove_prefix(value_start + value_length);
    }
}

std::string EmvTags::ObtenTag(std::string_view Tag, bool conLongitud) const {
    const std::size_t entry = BuscaTag(Tag);
    if (entry == 0) return {};
    const Entry& found = entries_[entry - 1];
    return conLongitud ? found.Longitud + found.Valor : found.Valor;
}

std::string HexATexto(std::string_view Hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < Hex.size(); i += 2) {
        const int byte = hex_byte(Hex, i);
        if (byte < 0) continue;
        bytes += byte < 0x20 || byte == 0x7F ? '?' : static_cast<char>(byte);
    }
    return codepage::cp1252_to_utf8(bytes);
}

}  // namespace zelvantas::payments::bank
