#pragma once
// Codecs: one type per value type of the service definitions, each with the C++ type that holds
// the value (`value_type`), the least number of bytes a value takes on the wire (`min_size`, used to
// bound element counts), and `read` / `write`. The generated records, lists, invokers and proxies
// name a codec for every field, element, parameter and result.
//
// Records, lists and binaries are `Nested` values: `write` of an absent one writes the presence
// byte 0. A record field of these types is written through `write_field`, which writes an absent
// member as a present, empty one (a record never sends its members as absent).
#include <cstdint>
#include <string>

#include "platform/remoting/message_reader.hpp"
#include "platform/remoting/message_writer.hpp"
#include "platform/remoting/type_registry.hpp"

namespace zelvantas::remoting::wire {

#define ZELVANTAS_WIRE_SCALAR(Name, Type, Size, Read, Write)                       \
    struct Name {                                                                 \
        using value_type = Type;                                                  \
        static constexpr std::size_t min_size = Size;                             \
        static value_type read(MessageReader& r) { return r.Read(); }             \
        static void write(MessageWriter& w, const value_type& v) { w.Write(v); }  \
        static void write_field(MessageWriter& w, const value_type& v) { write(w, v); } \
    };

ZELVANTAS_WIRE_SCALAR(Integer, std::int32_t, 4, read_integer, write_integer)
ZELVANTAS_WIRE_SCALAR(Int64, std::int64_t, 8, read_int64, write_int64)
ZELVANTAS_WIRE_SCALAR(Double, double, 8, read_double, write_double)
// An OLE date: days since 1899-12-30, local time (see platform/system/ole_date.hpp).
ZELVANTAS_WIRE_SCALAR(DateTime, double, 8, read_double, write_double)
ZELVANTAS_WIRE_SCALAR(Currency, remoting::Currency, 8, read_currency, write_currency)
ZELVANTAS_WIRE_SCALAR(Boolean, bool, 4, read_boolean, write_boolean)
ZELVANTAS_WIRE_SCALAR(AnsiString, std::string, 4, read_ansi_string, write_ansi_string)
ZELVANTAS_WIRE_SCALAR(Utf8String, std::string, 4, read_utf8_string, write_utf8_string)
ZELVANTAS_WIRE_SCALAR(WideString, std::string, 4, read_wide_string, write_wide_string)
// An XML document as UTF-8 text; an empty text stands for no document.
ZELVANTAS_WIRE_SCALAR(Xml, std::string, 4, read_utf8_string, write_utf8_string)
ZELVANTAS_WIRE_SCALAR(Variant, remoting::Variant, 4, read_variant, write_variant)

#undef ZELVANTAS_WIRE_SCALAR

template <class E>
struct Enum {
    using value_type = E;
    static constexpr std::size_t min_size = 4;
    static E read(MessageReader& r) { return static_cast<E>(r.read_enum()); }
    static void write(MessageWriter& w, E v) { w.write_enum(static_cast<std::int32_t>(v)); }
    static void write_field(MessageWriter& w, E v) { write(w, v); }
};

struct Binary {
    using value_type = Nested<remoting::Binary>;
    static constexpr std::size_t min_size = 1;
    static value_type read(MessageReader& r) { return r.read_binary(); }
    static void write(MessageWriter& w, const value_type& v) {
        if (v) w.write_binary(*v);
        else w.write_absent();
    }
    static void write_field(MessageWriter& w, const value_type& v) { w.write_binary(*v); }
};

template <class T>
struct Record {
    using value_type = Nested<T>;
    static constexpr std::size_t min_size = 1;
    static value_type read(MessageReader& r) { return r.read_record<T>(); }
    static void write(MessageWriter& w, const value_type& v) {
        if (v) w.write_record(*v);
        else w.write_absent();
    }
    static void write_field(MessageWriter& w, const value_type& v) { w.write_record(*v); }
};

template <class L>
struct List {
    using value_type = Nested<L>;
    static constexpr std::size_t min_size = 1;
    static value_type read(MessageReader& r) { return r.read_list<L>(); }
    static void write(MessageWriter& w, const value_type& v) {
        if (v) w.write_list(*v);
        else w.write_absent();
    }
    static void write_field(MessageWriter& w, const value_type& v) { w.write_list(*v); }
};

// The entry of a field table for member `Member` of `R`, travelling by `Codec`.
template <class R, auto Member, class Codec>
constexpr FieldInfo field(std::string_view name, std::string_view type_name) {
    return FieldInfo{
        name, type_name,
        [](MessageReader& r, void* record) { static_cast<R*>(record)->*Member = Codec::read(r); },
        [](MessageWriter& w, const void* record) { Codec::write_field(w, static_cast<const R*>(record)->*Member); }};
}

}  // namespace zelvantas::remoting::wire
