#pragma once
// The process-wide registry of record and list types. Reading a record finds its type by the name
// that travels in front of its fields: the lookup ignores ASCII letter case and takes the first
// registered type of that name. Types are registered at start-up, before any message is read.
#include <cstdint>
#include <span>
#include <string_view>

namespace zelvantas::remoting {

class MessageReader;
class MessageWriter;

// One field of a record type: its name and definition type, and how it is read from and written
// to a message (the record is passed as a pointer to the record struct).
struct FieldInfo {
    std::string_view name;
    std::string_view type_name;
    void (*read)(MessageReader& reader, void* record);
    void (*write)(MessageWriter& writer, const void* record);
};

enum class TypeKind { record, list };

// A record or list type. For a record, `fields` is in definition order and `wire_order` holds the
// indexes of `fields` in the order the fields travel (their names compared ignoring letter case).
struct TypeInfo {
    std::string_view name;
    TypeKind kind = TypeKind::record;
    std::span<const FieldInfo> fields;
    std::span<const std::uint16_t> wire_order;
};

// Adds `type` unless it is already listed. Two different types of the same name may be listed; a
// lookup finds the one registered first.
void register_type(const TypeInfo& type);
// Removes `type` when it is listed.
void unregister_type(const TypeInfo& type);
// The first registered type whose name equals `name` ignoring ASCII letter case, or nullptr.
const TypeInfo* find_type(std::string_view name);

}  // namespace zelvantas::remoting
