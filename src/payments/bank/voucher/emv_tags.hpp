#pragma once
// The EMV data that a terminal captured from a chip card, split into the tags that vouchers show.
// The text is a run of records: a tag name, two hexadecimal digits giving the value's length L in
// bytes, then 2L hexadecimal digits of value.
#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zelvantas::payments::bank {

class EmvTags {
public:
    struct Entry {
        std::string Tag;
        std::string Valor;
        std::string Longitud;
    };

    // The table of the secure library (44 tags, C1 last) or of the plain one (the first 43).
    enum class Table { secure, plain };
    explicit EmvTags(Table table = Table::secure) : size_(table == Table::secure ? 44 : 43) {}

    // Sets the tag names (values and lengths empty); a table never initialised finds nothing.
    void InicializaTags();
    // Entry number 1..size of the tag (exact comparison), 0 when none.
    std::size_t BuscaTag(std::string_view Tag) const;
    // Reads the EMV text into the table. A record whose tag is known stores its value and length
    // (a tag twice keeps the later value). A record with a tag outside the table is skipped: its
    // name is one byte, or two when the first byte's low five bits are all set, as EMV writes
    // tags. A length that is not two hexadecimal digits ends the reading, keeping what was read.
    void LeeTagsEMV(std::string_view EMVTags);
    // The value of the tag, with `conLongitud` preceded by its two length characters; empty when
    // the tag is not in the table.
    std::string ObtenTag(std::string_view Tag, bool conLongitud) const;

    const std::vector<Entry>& entries() const { return entries_; }

private:
    std::size_t size_;
    std::vector<Entry> entries_;
};

// The characters whose codes the pairs of hexadecimal digits give (414243 gives ABC). A single
// digit left at the end is ignored, a pair that is not hexadecimal is skipped, and a control
// character becomes "?" (the result is for vouchers). Bytes above 127 are read as Windows-1252.
std::string HexATexto(std::string_view Hex);

}  // namespace zelvantas::payments::bank
