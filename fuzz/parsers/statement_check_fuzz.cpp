// Reads any text as a caller's statement, checked both as a report and as SQL text. Only the
// refusal (zelvantas::Error) may come out; a crash, undefined behaviour or a check whose time grows
// faster than the text is a finding.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/data/statement_check.hpp"
#include "platform/system/error.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view sql(reinterpret_cast<const char*>(data), size);
    for (const bool query_only : {true, false}) {
        try {
            zelvantas::data::check_outside_statement(sql, query_only);
        } catch (const zelvantas::Error&) {
        }
    }
    return 0;
}
