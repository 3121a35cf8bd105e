/*
 * Turns the fuzzer's bytes into typed request arguments. read_fixture_values() collects the
 * numbers, amounts and texts found in the fixture's SQL once; write() then takes a type name,
 * settles built-in types and enumerations directly, and calls itself for list elements and record
 * fields. Each helper first draws a number that selects a source, such as a fixture value, a small
 * range or a table of edges, and then draws the value. The order of the draws is therefore part of
 * what a saved input means: changing it changes what old inputs replay.
 */
#include "value_maker.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <regex>
#include <stdexcept>

#include "platform/remoting/type_registry.hpp"
#include "platform/remoting/values.hpp"
#include "platform/system/ole_date.hpp"

namespace zelvantas::fuzzing {

// Works by elimination: comments are cut out, quoted literals are collected and blanked, and
// numbers are sought in what remains.
FixtureValues read_fixture_values(std::string_view sql) {
    FixtureValues values;
    const std::string text(sql);
    // Comments name rows by meaning; only the statements carry values.
    static const std::regex comment(R"(--[^\n]*)");
    const std::string statements = std::regex_replace(text, comment, "");
    // A doubled quote belongs to the literal, so 'a''b' is matched as one text and not as two.
    static const std::regex quoted(R"('((?:[^']|'')*)')");
    for (auto it = std::sregex_iterator(statements.begin(), statements.end(), quoted); it != std::sregex_iterator(); ++it)
        values.texts.push_back((*it)[1]);
    // Blanking the literals keeps the digits of a quoted date such as '2026-06-15' out of the
    // numbers.
    const std::string unquoted = std::regex_replace(statements, quoted, "''");
    // The character before a number may not be a letter, digit, underscore or dot, so the 2 in a
    // name like Tabla2 is passed over.
    static const std::regex number(R"((^|[^A-Za-z0-9_.])(-?[0-9]+)(\.[0-9]+)?)");
    for (auto it = std::sregex_iterator(unquoted.begin(), unquoted.end(), number); it != std::sregex_iterator(); ++it) {
        // The fraction decides the list: 12.50 goes to the amounts, 12 to the numbers. Whole
        // numbers of 18 characters or more, sign included, are dropped, so stoll stays within 64
        // bits.
        if ((*it)[3].matched) values.amounts.push_back(std::stod((*it)[2].str() + (*it)[3].str()));
        else if ((*it)[2].length() < 18) values.numbers.push_back(std::stoll((*it)[2]));
    }
    // Without duplicates, a value that the SQL repeats many times is drawn no more often than a
    // rare one.
    for (auto* list : {&values.texts}) {
        std::sort(list->begin(), list->end());
        list->erase(std::unique(list->begin(), list->end()), list->end());
    }
    std::sort(values.numbers.begin(), values.numbers.end());
    values.numbers.erase(std::unique(values.numbers.begin(), values.numbers.end()), values.numbers.end());
    std::sort(values.amounts.begin(), values.amounts.end());
    values.amounts.erase(std::unique(values.amounts.begin(), values.amounts.end()), values.amounts.end());
    // pick() needs at least one element in each list.
    if (values.numbers.empty()) values.numbers.push_back(0);
    if (values.amounts.empty()) values.amounts.push_back(0);
    if (values.texts.empty()) values.texts.emplace_back();
    return values;
}

namespace {

// `from` must not be empty, or size() - 1 would wrap around. Once the input has run out, the draw
// gives 0 and so the first element.
template <class T>
const T& pick(FuzzedDataProvider& input, const std::vector<T>& from) {
    return from[input.ConsumeIntegralInRange<std::size_t>(0, from.size() - 1)];
}

// Compares without regard to ASCII case; the length test comes first and spares most calls the two
// upper-case copies.
bool is(std::string_view type, std::string_view builtin) {
    return type.size() == builtin.size() && type_key(type) == type_key(builtin);
}

}  // namespace

// Whole numbers of every size, but the middle of the range only up to a few thousand: a number can
// be how many rows a call writes (coupons in a batch), and a legitimate call for millions of rows
// would only be slow. Past a hundred million the edges stand for the rest.
std::int64_t ValueMaker::integer(std::int64_t low, std::int64_t high) {
    switch (input_.ConsumeIntegralInRange(0, 3)) {
    // A fixture number outside the range becomes the nearest bound.
    case 0: return std::clamp(pick(input_, fixture_.numbers), low, high);
    case 1: return std::clamp<std::int64_t>(input_.ConsumeIntegralInRange(-3, 30), low, high);
    case 2: return std::clamp<std::int64_t>(input_.ConsumeIntegralInRange(-5000, 5000), low, high);
    default: {
        // One table serves both widths through the clamp: for a 32-bit range, INT32_MAX, INT64_MAX
        // - 1 and INT64_MAX all become 2147483647, so the bounds come up more often there.
        static constexpr std::int64_t kEdges[] = {INT64_MIN, INT64_MIN + 1, INT32_MIN, INT32_MIN + 1, -1'000'000'000,
                                                  -100'000'000, 100'000'000, 1'000'000'000, INT32_MAX - 1,
                                                  INT32_MAX, INT64_MAX - 1, INT64_MAX, 32767, 32768, 65535, 65536};
        return std::clamp(kEdges[input_.ConsumeIntegralInRange<std::size_t>(0, std::size(kEdges) - 1)], low, high);
    }
    }
}

double ValueMaker::amount() {
    switch (input_.ConsumeIntegralInRange(0, 7)) {
    case 0: return pick(input_, fixture_.amounts);
    case 1: return static_cast<double>(pick(input_, fixture_.numbers));
    case 2: return input_.ConsumeIntegralInRange(-5, 500);
    case 3: return input_.ConsumeFloatingPointInRange(-1e6, 1e6);
    // Dividing by seven mostly gives fractions with no short decimal form, which exercises
    // rounding.
    case 4: return input_.ConsumeFloatingPointInRange(-1e3, 1e3) / 7.0;
    // Whole cents up to ten thousand million: a draw of 12345 gives 123.45.
    case 5: return input_.ConsumeIntegralInRange<std::int64_t>(-1'000'000'000'000, 1'000'000'000'000) / 100.0;
    // Half a cent of either sign, negative zero, huge values, the infinities and NaN.
    case 6: {
        static constexpr double kEdges[] = {0.0, -0.0, 0.005, -0.005, 1e12, -1e12, 1e18, 1e300, -1e300,
                                            std::numeric_limits<double>::infinity(),
                                            -std::numeric_limits<double>::infinity(),
                                            std::numeric_limits<double>::quiet_NaN()};
        return kEdges[input_.ConsumeIntegralInRange<std::size_t>(0, std::size(kEdges) - 1)];
    }
    default: return input_.ConsumeFloatingPoint<double>();
    }
}

double ValueMaker::date() {
    // As an OLE date this is 46188.4375: the days since 30 December 1899, plus 10.5 of 24 hours.
    static const double today = to_ole_date(CivilTime{2026, 6, 15, 10, 30});
    switch (input_.ConsumeIntegralInRange(0, 3)) {
    // Whole days keep the time at 10:30; the next case moves the time of day as well.
    case 0: return today + input_.ConsumeIntegralInRange(-400, 400);
    case 1: return today + input_.ConsumeFloatingPointInRange(-800.0, 800.0);
    // Day zero, or a day below -657434, where the OLE date range begins.
    case 2: return input_.ConsumeBool() ? 0.0 : -700000.0;
    default: return amount();
    }
}

std::string ValueMaker::text() {
    switch (input_.ConsumeIntegralInRange(0, 7)) {
    // Two of the eight cases lead here, so a quarter of the draws are unchanged fixture texts.
    case 0: case 1: return pick(input_, fixture_.texts);
    case 2: return std::to_string(pick(input_, fixture_.numbers));
    case 3: return {};
    // Several spellings of a date, among them days that do not exist, such as 30 February.
    case 4: {
        static const char* const kDates[] = {"2026-06-15", "15/06/2026", "2026-06-15 10:30:00", "20260615",
                                             "2026-02-30", "0000-00-00", "9999-12-31 23:59:59.999"};
        return kDates[input_.ConsumeIntegralInRange<std::size_t>(0, std::size(kDates) - 1)];
    }
    case 5: {
        // A fixture text with a few bytes changed, cut or lengthened.
        std::string t = pick(input_, fixture_.texts);
        // Stops at once on an empty text, whose size() - 1 would wrap around.
        for (int n = input_.ConsumeIntegralInRange(0, 3); n > 0 && !t.empty(); --n)
            t[input_.ConsumeIntegralInRange<std::size_t>(0, t.size() - 1)] = input_.ConsumeIntegral<char>();
        // The new length lies between 0 and 40 more than the old one, and added characters are
        // nines: "AB12" resized to 6 becomes "AB1299".
        if (input_.ConsumeBool()) t.resize(input_.ConsumeIntegralInRange<std::size_t>(0, t.size() + 40), '9');
        return t;
    }
    default: return input_.ConsumeRandomLengthString(300);
    }
}

void ValueMaker::write_variant(remoting::MessageWriter& writer) {
    using namespace remoting::variant_code;
    remoting::Variant v;
    switch (input_.ConsumeIntegralInRange(0, 5)) {
    // Only the code is set, since neither kind carries a value.
    case 0: v.code = input_.ConsumeBool() ? empty : null; break;
    case 1: v = {int32, std::int64_t{static_cast<std::int32_t>(integer(INT32_MIN, INT32_MAX))}}; break;
    case 2: v = {double_, amount()}; break;
    case 3: v = {unicode_text, text()}; break;
    case 4: v = {boolean, input_.ConsumeBool()}; break;
    // Qualified because a plain `date` here would name the member function.
    default: v = {remoting::variant_code::date, date()}; break;
    }
    writer.write_variant(v);
}

void ValueMaker::write(remoting::MessageWriter& writer, std::string_view type, int depth) {
    if (is(type, "Integer")) return writer.write_integer(static_cast<std::int32_t>(integer(INT32_MIN, INT32_MAX)));
    if (is(type, "Int64")) return writer.write_int64(integer(INT64_MIN, INT64_MAX));
    if (is(type, "Double")) return writer.write_double(amount());
    // Currency is written in ten-thousandths: 12.5 becomes 125000. An amount of 1e18 is first cut
    // to 9e14, because scaled as it stands it would leave the 64-bit range.
    if (is(type, "Currency"))
        return writer.write_currency({static_cast<std::int64_t>(std::clamp(amount(), -9e14, 9e14) * 10000)});
    if (is(type, "DateTime")) return writer.write_double(date());
    if (is(type, "Boolean")) return writer.write_boolean(input_.ConsumeBool());
    if (is(type, "AnsiString")) return writer.write_ansi_string(text());
    if (is(type, "Utf8String") || is(type, "Xml")) return writer.write_utf8_string(text());
    if (is(type, "Widestring")) return writer.write_wide_string(text());
    if (is(type, "Variant")) return write_variant(writer);
    const std::string key = type_key(type);
    // An enumeration of three values gives the ordinals 0 to 2; one with no values gives 0.
    if (const auto enumeration = catalogue_.enum_sizes.find(key); enumeration != catalogue_.enum_sizes.end())
        return writer.write_enum(input_.ConsumeIntegralInRange(0, std::max(0, enumeration->second - 1)));
    // Records, lists and binaries may be absent as arguments; as fields they are always there.
    const bool may_be_absent = depth == 0;
    // About one top-level argument in sixteen is absent. Nested values skip the draw and use no
    // input for it.
    if (may_be_absent && input_.ConsumeIntegralInRange(0, 15) == 0) return writer.write_absent();
    if (is(type, "Binary")) return writer.write_binary(input_.ConsumeBool() ? text() : input_.ConsumeRandomLengthString(2000));

    if (const auto list = catalogue_.list_elements.find(key); list != catalogue_.list_elements.end()) {
        // The flag picks the upper limit, 3 or 20, before the length is drawn. Below depth 4 lists
        // are empty, which ends the recursion of a type that contains lists of itself.
        const std::size_t count = depth > 4 ? 0 : input_.ConsumeIntegralInRange<std::size_t>(0, input_.ConsumeBool() ? 3 : 20);
        writer.begin_list(count);
        for (std::size_t i = 0; i < count; ++i) write(writer, list->second, depth + 1);
        return;
    }
    const remoting::TypeInfo* record = remoting::find_type(type);
    // Signals a mismatch between the definition and the type registry, not a bad input; nothing in
    // the fuzz target catches it, so the run stops.
    if (record == nullptr || record->kind != remoting::TypeKind::record)
        throw std::logic_error("the service definition names a type the fuzzer does not know: " + std::string(type));
    writer.begin_record(record->name);
    // wire_order holds indices into the fields: with 2, 0, 1 the third field would be written
    // first.
    for (const std::uint16_t index : record->wire_order) write(writer, record->fields[index].type_name, depth + 1);
}

}  // namespace zelvantas::fuzzing
