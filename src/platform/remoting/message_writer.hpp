#pragma once
// Builds one binary message: the body value by value, then the whole message with its header.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/remoting/guid.hpp"
#include "platform/remoting/message.hpp"
#include "platform/remoting/nested.hpp"
#include "platform/remoting/type_registry.hpp"
#include "platform/remoting/values.hpp"

namespace zelvantas::remoting {

class MessageWriter {
public:
    // Starts the body of a call, response or event with its interface and message names.
    MessageWriter(std::string_view interface_name, std::string_view message_name);

    void write_integer(std::int32_t value);
    void write_int64(std::int64_t value);
    void write_double(double value);
    void write_currency(Currency value);
    void write_boolean(bool value);
    void write_enum(std::int32_t ordinal);
    // UTF-8 text written as Windows-1252; a character outside it becomes "?".
    void write_ansi_string(std::string_view text);
    void write_utf8_string(std::string_view text);
    // UTF-8 text written as UTF-16LE.
    void write_wide_string(std::string_view text);
    // A present binary; an absent value, record or list is write_absent().
    void write_binary(std::string_view bytes);
    void write_absent();
    // Throws EROException "Unsupported variant type "<code>"" for a code the format lacks.
    void write_variant(const Variant& value);

    // A present record: its type name, then its fields in wire order.
    template <class T>
    void write_record(const T& record) {
        write_present_type(T::remoting_type);
        write_fields(T::remoting_type, &record);
    }

    // A present record or list whose type is known only at run time (the fuzzing of the
    // operations): the record's type name, after which its fields follow in wire order, or the
    // list's element count, after which its elements follow.
    void begin_record(std::string_view type_name);
    void begin_list(std::size_t count) { write_count(count); }

    // A present list: its count, then each element by the list's element codec.
    template <class L>
    void write_list(const L& list) {
        write_count(list.size());
        for (const auto& element : list) L::element::write(*this, element);
    }

    // The whole message: the header with `kind` and `client_id`, then the body, deflated when
    // compression is on and the body has at least `min_size_for_compression` bytes.
    std::string finish(const Guid& client_id, const MessageOptions& options = {},
                       MessageKind kind = MessageKind::message) &&;

private:
    friend std::string write_error_message(std::string_view, std::string_view, const Guid&,
                                           const MessageOptions&);
    MessageWriter();

    // Room for `n` more bytes at the end of the body; the buffer grows geometrically.
    char* grow(std::size_t n);
    void append(std::string_view bytes);
    void write_byte(char b);
    void write_u32(std::uint32_t value);
    void write_u64(std::uint64_t value);
    void write_name(std::string_view name);
    void write_bytes(std::string_view bytes);
    void write_count(std::size_t count);
    void write_present_type(const TypeInfo& type);
    void write_fields(const TypeInfo& type, const void* record);
    void write_variant_value(const Variant& value, bool in_array);

    std::string data_;  // room for the header, then the body, then spare room
    std::size_t size_;  // bytes of data_ in use
};

// An error reply (kind 1): the error's kind name, then its message text in Windows-1252.
std::string write_error_message(std::string_view kind, std::string_view text, const Guid& client_id,
                                const MessageOptions& options = {});

}  // namespace zelvantas::remoting
