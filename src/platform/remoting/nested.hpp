#pragma once
// A value that is absent until it is created: the nested records, lists and binaries of a record,
// and the record, list and binary arguments and results of operations. Copies are deep; two values
// are equal when both are absent or both hold equal values.
#include <memory>
#include <utility>

namespace zelvantas::remoting {

template <class T>
class Nested {
public:
    using value_type = T;

    Nested() noexcept = default;
    Nested(T value) : value_(std::make_unique<T>(std::move(value))) {}
    Nested(const Nested& other) : value_(other.value_ ? std::make_unique<T>(*other.value_) : nullptr) {}
    Nested(Nested&&) noexcept = default;
    Nested& operator=(const Nested& other) {
        if (this != &other) value_ = other.value_ ? std::make_unique<T>(*other.value_) : nullptr;
        return *this;
    }
    Nested& operator=(Nested&&) noexcept = default;
    ~Nested() = default;

    bool has_value() const noexcept { return value_ != nullptr; }
    explicit operator bool() const noexcept { return has_value(); }

    // The value; the first access through a non-const Nested creates it empty.
    T& get() {
        if (!value_) value_ = std::make_unique<T>();
        return *value_;
    }
    T& operator*() { return get(); }
    T* operator->() { return &get(); }

    // Read access never creates anything: an absent value reads as an empty one.
    const T& operator*() const { return value_ ? *value_ : empty(); }
    const T* operator->() const { return &**this; }

    void reset() noexcept { value_.reset(); }

    friend bool operator==(const Nested& a, const Nested& b) {
        if (!a.value_ || !b.value_) return !a.value_ && !b.value_;
        return *a.value_ == *b.value_;
    }

private:
    static const T& empty() {
        static const T value{};
        return value;
    }

    std::unique_ptr<T> value_;
};

template <class T>
inline constexpr bool is_nested_v = false;
template <class T>
inline constexpr bool is_nested_v<Nested<T>> = true;

}  // namespace zelvantas::remoting
