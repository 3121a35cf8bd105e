#pragma once
// Reads one binary message: the header at construction, then the values one by one, by whoever
// knows their types (the generated invokers and proxies, through the codecs of wire.hpp).
//
// Every read is bounded by the bytes left in the body: a text length or an element count that
// the rest cannot hold is refused before anything is allocated. With a memory account, what the
// reading makes of the body (the inflated body, texts, records, lists) is taken from it as it
// grows, so that a small body that inflates or parses into much memory counts for what it costs.
// Failures throw zelvantas::Error:
//   EReadError "Stream read error"                      the message ends inside the header or a value
//   EROException "Unexpected end of stream."            it ends inside the count of a name
//   EROException "Stream read error: Invalid string length "<n>""
//                                                       a name over its limit, or a text longer than
//                                                       the whole body
//   EROException "Stream read error: Invalid element count "<n>""
//                                                       more list or array elements than the rest
//                                                       of the body can hold
//   ERangeError "Range check error"                     a negative list count
//   EROException "Unknown class "<name>" found in stream."
//   EROException "Unexpected class found in stream; class "<name>" does not descend from "<declared>"."
//   EROException "Unsupported variant type "<code>""
//   EROException "Server busy: too many request bodies at once"
//                                                       the account's budget cannot hold what the
//                                                       message makes
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/remoting/guid.hpp"
#include "platform/remoting/memory_budget.hpp"
#include "platform/remoting/message.hpp"
#include "platform/remoting/nested.hpp"
#include "platform/remoting/type_registry.hpp"
#include "platform/remoting/values.hpp"

namespace zelvantas::remoting {

class MessageReader {
public:
    // Reads the header of `message` and inflates a compressed body. A call, response or event
    // then has its interface and message names read; an error reply is raised as the error it
    // carries (its kind when the kind is registered, else EROUnregisteredServerException; the
    // message "An exception was raised on the server: <text>"); any other kind reads nothing more
    // and has empty names. `message` must outlive the reader, and `memory`, when given, too.
    explicit MessageReader(std::string_view message, const MessageOptions& options = {},
                           MemoryAccount* memory = nullptr);
    MessageReader(const MessageReader&) = delete;
    MessageReader& operator=(const MessageReader&) = delete;

    MessageKind kind() const { return kind_; }
    const Guid& client_id() const { return client_id_; }
    const std::string& interface_name() const { return interface_name_; }
    const std::string& message_name() const { return message_name_; }
    // Bytes of the body not read yet.
    std::size_t remaining() const { return body_.size() - pos_; }

    std::int32_t read_integer();
    std::int64_t read_int64();
    double read_double();
    Currency read_currency();
    bool read_boolean();
    // The ordinal of an enumeration value.
    std::uint8_t read_enum();
    // 8-bit text travels as Windows-1252 and is returned as UTF-8.
    std::string read_ansi_string();
    std::string read_utf8_string();
    // UTF-16LE on the wire, UTF-8 here.
    std::string read_wide_string();
    Nested<Binary> read_binary();
    Variant read_variant();

    template <class T>
    Nested<T> read_record() {
        if (!read_presence()) return {};
        const Depth depth(*this);
        expect_type(T::remoting_type);
        charge(sizeof(T));
        Nested<T> result{T{}};
        read_fields(T::remoting_type, &result.get());
        return result;
    }

    // A list type has `element`, the codec of its elements, and is a std::vector of their values.
    template <class L>
    Nested<L> read_list() {
        if (!read_presence()) return {};
        const Depth depth(*this);
        const std::int32_t count = read_count(L::element::min_size);
        charge(static_cast<std::size_t>(count) * sizeof(typename L::value_type));
        Nested<L> result{L{}};
        L& list = result.get();
        list.reserve(static_cast<std::size_t>(count));
        for (std::int32_t i = 0; i < count; ++i) list.push_back(L::element::read(*this));
        return result;
    }

private:
    // Counts the levels of records, lists and variant arrays inside one another, so that a
    // message cannot nest them until the stack runs out.
    class Depth {
    public:
        explicit Depth(MessageReader& reader);
        ~Depth() { --reader_.depth_; }
        Depth(const Depth&) = delete;
        Depth& operator=(const Depth&) = delete;

    private:
        MessageReader& reader_;
    };

    std::string_view take(std::size_t size);
    // Counts `bytes` of memory made from the body; taken from the account in steps, so that the
    // budget shared by every request is touched seldom.
    void charge(std::size_t bytes);
    // `text`, its heap storage counted.
    std::string counted(std::string text);
    std::uint32_t read_u32();
    std::uint64_t read_u64();
    bool read_presence();
    std::string read_name(std::int32_t limit);
    std::string_view read_text_bytes(std::size_t unit_size);
    std::int32_t read_count(std::size_t min_element_size);
    void expect_type(const TypeInfo& declared);
    void read_fields(const TypeInfo& type, void* record);
    Variant read_variant_value(bool in_array);
    [[noreturn]] void raise_error_reply();

    MemoryAccount* memory_;
    std::size_t uncharged_ = 0;  // counted, not yet taken from the account
    std::string inflated_;
    std::string_view body_;
    std::size_t pos_ = 0;
    int depth_ = 0;
    MessageKind kind_ = MessageKind::message;
    Guid client_id_;
    std::string interface_name_;
    std::string message_name_;
};

// The client identifier in the header of `message`, or a null Guid when the message has no valid
// header. The reply to a message that cannot be read (an error reply, a corrupt body) still carries
// the caller's identifier.
Guid client_id_of(std::string_view message);

}  // namespace zelvantas::remoting
