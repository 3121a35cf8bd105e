/*
 * Reads the pairs by position, where a bad index raises an error, or by name, where a miss gives
 * an empty text.
 */
#include "payments/bank/protocol/name_value_list.hpp"

#include "platform/system/error.hpp"
#include "platform/system/text.hpp"

namespace zelvantas::payments::bank {

namespace {

void check_index(std::size_t index, std::size_t count) {
    if (index >= count)
        throw Error("EListError", "List index out of bounds (" + std::to_string(index) + ")");
}

}  // namespace

const std::string& NameValueList::ObtenNombre(std::size_t index) const {
    check_index(index, pairs_.size());
    return pairs_[index].name;
}

const std::optional<std::string>& NameValueList::ObtenValor(std::size_t index) const {
    check_index(index, pairs_.size());
    return pairs_[index].value;
}

std::string NameValueList::BuscaValor(std::string_view name) const {
    // The first match ends the search even when it carries no value; a later pair of the same name
    // is not consulted.
    for (const Pair& pair : pairs_)
        if (text::iequals(pair.name, name)) return pair.value.value_or(std::string());
    return {};
}

}  // namespace zelvantas::payments::bank
