#pragma once
// The files of the payments: dated log folders, whole files written at once with CR LF line ends,
// and texts from the caller (control and order numbers) made safe as parts of a name.
#include <string>
#include <string_view>
#include <vector>

#include "platform/system/ole_date.hpp"

namespace zelvantas::payments {

// `text` as a part of a file name: "/", "\", NUL and every other control character become "_",
// so a caller's number can never reach another folder.
std::string file_name_part(std::string_view text);

// <base>/<folder>/<ddmmyyyy of day>[/<inner>], each missing level created; the path.
std::string dated_folder(const std::string& base, std::string_view folder, const CivilTime& day,
                         std::string_view inner = {});

// Writes the lines, each ended by CR LF, as the whole file (replacing one of that name); readers
// never see half a file. Fails with EInOutError.
void write_lines(const std::string& path, const std::vector<std::string>& lines);

// "hhmmss" and "ddmmyyyy" of a time.
std::string hhmmss(const CivilTime& at);
std::string ddmmyyyy(const CivilTime& at);
// "dd/mm/yyyy hh:mm:ss", the vouchers' date and time.
std::string voucher_time(const CivilTime& at);

}  // namespace zelvantas::payments
