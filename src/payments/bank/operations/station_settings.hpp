#pragma once
// The station's bank settings file "Banorte_<EstacionID>.txt" in the working folder: lines by
// position (0 merchant number, 1 gateway user, 2 gateway password, 3 terminal, 4 gateway mode,
// 5 customer of the consumptions) and an optional voucher header between a line "<FORMATO>" and a
// line "<FORMATO/>". The file holds the gateway's credentials: keep it readable by the server's
// account only (mode 0600).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zelvantas::payments::bank {

class StationSettings {
public:
    // The file's path for the station inside `folder`.
    static std::string path_for(const std::string& folder, std::int32_t EstacionID);
    // The file read whole; none when it does not exist. A file that can't be read fails.
    static std::optional<StationSettings> read(const std::string& path);
    explicit StationSettings(std::string content);

    std::size_t count() const { return lines_.size(); }
    // Line `index` (from 0); a line the file does not have fails with EStringListError "List
    // index out of bounds (<index>)".
    const std::string& line(std::size_t index) const;
    // Line 5 as a whole number, 0 when it is not one (fails like `line` when missing).
    std::int32_t cliente_id() const;
    // The header text: from right after the first "<FORMATO>" to two characters before the first
    // "<FORMATO/>", blanks and control characters removed at both ends; empty without both
    // markers.
    const std::string& header() const { return header_; }
    bool has_header() const { return has_header_; }
    // The header text's lines (split at line breaks; none for an empty header).
    std::vector<std::string> header_lines() const;

private:
    std::vector<std::string> lines_;
    std::string header_;
    bool has_header_ = false;
};

}  // namespace zelvantas::payments::bank
