#pragma once
// Flattens a simple XML reply into name=value pairs (the airtime gateway's reply).
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/system/text.hpp"

namespace zelvantas::runtime {

// A string list of name=value pairs; names are looked up without regard to letter case.
class NameValueList {
public:
    void set(std::string_view name, std::string value);
    // The value of `name`, or the empty text.
    std::string value(std::string_view name) const;
    const std::vector<std::pair<std::string, std::string>>& items() const { return items_; }

private:
    std::vector<std::pair<std::string, std::string>> items_;
    // Where each name is in `items_`: a reply of many names is read in time proportional to it.
    std::unordered_map<std::string, std::size_t, text::CaselessHash, text::CaselessEqual> index_;
};

// Scans the XML document part by part: each non-empty text content (references resolved, then
// trimmed and inner white space runs collapsed to one blank) is stored under the name of the last
// start tag before it. A UTF-8 byte-order mark at the start is skipped. The document's bytes are
// read as UTF-8 when its declaration names UTF-8 or no encoding, or when it has no declaration but
// the byte-order mark (a character outside Windows-1252 becomes U+00BF), otherwise as
// Windows-1252. A malformed document (a reference to a character XML does not allow, such as
// "&#0;", included) gives the pairs of the parts read before the fault.
NameValueList ObtenValoresXML(std::string_view xml);

}  // namespace zelvantas::runtime
