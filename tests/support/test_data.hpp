#pragma once
// The public test data (tax authority schemas, test certificates, sample documents) lives in
// tests/data of the source tree, so that a clone alone runs every test; ZELVANTAS_TESTDATA names
// another folder. Files of the source tree itself are found below ZELVANTAS_TEST_SOURCE.
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace zelvantas::testing {

inline std::string test_data_folder() {
    std::string folder;
    if (const char* named = std::getenv("ZELVANTAS_TESTDATA"); named && *named) {
        folder = named;
    } else if (const char* source = std::getenv("ZELVANTAS_TEST_SOURCE"); source && *source) {
        folder = std::string(source) + "/tests/data";
    }
    if (folder.empty() || !std::filesystem::is_directory(folder))
        throw std::runtime_error("test data not found: set ZELVANTAS_TESTDATA (tried '" + folder +
                                 "')");
    return folder;
}

inline std::string test_data_file(const std::string& relative) {
    return test_data_folder() + "/" + relative;
}

// A file of the source tree, below the root CTest names in ZELVANTAS_TEST_SOURCE (the working
// folder without it).
inline std::string source_file(const std::string& relative) {
    const char* root = std::getenv("ZELVANTAS_TEST_SOURCE");
    return std::string(root ? root : ".") + "/" + relative;
}

}  // namespace zelvantas::testing
