// seeds <folder>: writes each hand-written test message into <folder> as one file.
#include <fstream>
#include <iostream>
#include <string>

#include "golden_messages.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: fuzz_seeds <folder>\n";
        return 2;
    }
    int n = 0;
    for (const std::string& hex : zelvantas::testing::golden_messages()) {
        std::ofstream out(std::string(argv[1]) + "/golden-" + std::to_string(++n), std::ios::binary);
        out << zelvantas::testing::from_hex(hex);
    }
    return 0;
}
