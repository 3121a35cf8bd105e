#pragma once
// The ordered name/value list that the bank's transaction library reads a request from and
// writes its answer into. A name may occur more than once and pairs keep the order in which they
// were added; a pair may carry no value at all (the library tells it from an empty one).
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zelvantas::payments::bank {

class NameValueList {
public:
    struct Pair {
        std::string name;
        std::optional<std::string> value;
    };

    // Appends the pair at the end, without looking for an earlier pair of the same name.
    void AgregaParametro(std::string name, std::optional<std::string> value) {
        pairs_.push_back({std::move(name), std::move(value)});
    }
    std::size_t ObtenCantidad() const { return pairs_.size(); }
    // Index from 0 in insertion order; an index outside the list fails.
    const std::string& ObtenNombre(std::size_t index) const;
    // The value of the pair at `index`; no value when the pair carries none.
    const std::optional<std::string>& ObtenValor(std::size_t index) const;
    // The value of the first pair named `name` (ASCII letter case ignored); empty when there is
    // none or it carries no value.
    std::string BuscaValor(std::string_view name) const;

    const std::vector<Pair>& pairs() const { return pairs_; }

private:
    std::vector<Pair> pairs_;
};

}  // namespace zelvantas::payments::bank
