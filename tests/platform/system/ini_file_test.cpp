#include "platform/system/ini_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include "platform/system/error.hpp"
#include "platform/system/text_file.hpp"
#include "support/temp_folder.hpp"

namespace zelvantas::ini {
namespace {

using testing::TempFolder;

// A configuration file as written by hand on Windows.
const char* const kWindowsFile =
    "Orphan=before any section\r\n"
    "[Server Zelvantas]\r\n"
    "  Puerto = 9002  \r\n"
    "Quoted=\"  spaced value  \"\r\n"
    "Single='x'\r\n"
    "Duplicate=first\r\n"
    "duplicate=second\r\n"
    "Empty=\r\n"
    "Accent=Jos\xE9\r\n"
    "\r\n"
    "[Other]\r\n"
    "Puerto=1\r\n"
    "[server zelvantas]\r\n"
    "Later=from the second copy\r\n";

TEST(IniFile, ReadsWindowsStyleFiles) {
    TempFolder dir;
    const std::string path = dir.file("Tavrin.INI");
    text_file::write_atomically(path, kWindowsFile);
    struct Case { const char* section; const char* key; std::optional<std::string> value; };
    const Case cases[] = {
        {"Server Zelvantas", "Puerto", "9002"},
        {"SERVER ZELVANTAS", "puerto", "9002"},
        {"Server Zelvantas", "Quoted", "  spaced value  "},
        {"Server Zelvantas", "Single", "x"},
        {"Server Zelvantas", "Duplicate", "first"},
        {"Server Zelvantas", "Empty", ""},
        {"Server Zelvantas", "Accent", "José"},
        {"Server Zelvantas", "Orphan", std::nullopt},
        {"Server Zelvantas", "Later", std::nullopt},  // only the first section of a name counts
        {"Other", "Puerto", "1"},
        {"Missing", "Puerto", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(read(path, c.section, c.key), c.value) << c.key;
    EXPECT_EQ(read(dir.file("absent.ini"), "Server Zelvantas", "Puerto"), std::nullopt);
}

TEST(IniFile, CutsLongValuesAt2047Characters) {
    TempFolder dir;
    const std::string path = dir.file("a.ini");
    text_file::write_atomically(path, "[s]\r\nk=" + std::string(5000, 'x') + "\r\n");
    EXPECT_EQ(read(path, "s", "k")->size(), kMaxValueLength);
}

TEST(IniFile, WritesInPlaceAtSectionEndOrNewSection) {
    TempFolder dir;
    const std::string path = dir.file("Tavrin.INI");
    text_file::write_atomically(path,
                                "[A]\r\nOne=1\r\nTwo=2\r\n\r\n[B]\nX=1\n");
    write(path, "a", "two", "22");       // replaced in place, keeping the line
    write(path, "A", "Three", "3");      // appended after the last entry of A
    write(path, "C", "Key", "value");    // new section at the end
    write(path, "B", "Y", "ñ");          // LF file lines stay LF; new lines are CR LF
    EXPECT_EQ(text_file::read_all(path),
              "[A]\r\nOne=1\r\ntwo=22\r\nThree=3\r\n\r\n[B]\nX=1\nY=\xF1\r\n[C]\r\nKey=value\r\n");
    EXPECT_EQ(read(path, "B", "y"), "ñ");
}

// A new file is its owner's alone: it will hold passwords and keys.
TEST(IniFile, CreatesMissingFileReadableByItsOwnerOnly) {
    TempFolder dir;
    const std::string path = dir.file("new.ini");
    write(path, "Server Zelvantas", "Puerto", "9002");
    EXPECT_EQ(text_file::read_all(path), "[Server Zelvantas]\r\nPuerto=9002\r\n");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// The keys of one section, as the first copy of the section holds them, each once.
TEST(IniFile, ListsTheKeysOfASection) {
    TempFolder dir;
    const std::string path = dir.file("Tavrin.INI");
    EXPECT_TRUE(keys(path, "Server Zelvantas").empty());  // no file
    text_file::write_atomically(path, kWindowsFile);
    EXPECT_EQ(keys(path, "SERVER ZELVANTAS"),
              (std::vector<std::string>{"Puerto", "Quoted", "Single", "Duplicate", "Empty", "Accent"}));
    EXPECT_EQ(keys(path, "Other"), std::vector<std::string>{"Puerto"});
    EXPECT_TRUE(keys(path, "Missing").empty());
}

// The configuration holds the database password: a private file stays private, and keeps its
// owner, when the server adds a missing key.
TEST(IniFile, RewrittenFileKeepsItsModeAndOwner) {
    TempFolder dir;
    const std::string path = dir.file("Tavrin.INI");
    text_file::write_atomically(path, "[Server Zelvantas]\r\nPassword=secret\r\n");
    // Another owner can be given only by root; otherwise the file stays this process's own.
    const bool root = ::geteuid() == 0;
    const uid_t owner = root ? 65534 : ::geteuid();
    const gid_t group = root ? 65534 : ::getegid();
    ASSERT_EQ(::chown(path.c_str(), owner, group), 0);
    for (const mode_t mode : {0600, 0640, 0604}) {
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);
        write(path, "Server Zelvantas", "Key" + std::to_string(mode), "1");
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, mode) << std::oct << mode;
        EXPECT_EQ(st.st_uid, owner);
        EXPECT_EQ(st.st_gid, group);
    }
    EXPECT_EQ(read(path, "Server Zelvantas", "Password"), "secret");
}

TEST(IniFile, UnwritableTargetFailsWithItsPath) {
    TempFolder dir;
    const std::string path = dir.file("x.ini");
    std::filesystem::create_directory(path);  // a folder where the file should be
    try {
        write(path, "s", "k", "v");
        FAIL();
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), "EIniFileException");
        EXPECT_EQ(std::string(e.what()), "Unable to write to " + path);
    }
}

TEST(IniFile, MissingFolderFailsWithItsPath) {
    TempFolder dir;
    const std::string path = dir.file("no/such/x.ini");
    try {
        write(path, "s", "k", "v");
        FAIL();
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), "Unable to write to " + path);
    }
}

TEST(IniFile, ConcurrentWritersLoseNoKey) {
    TempFolder dir;
    const std::string path = dir.file("c.ini");
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i)
                write(path, "S", "K" + std::to_string(t) + "_" + std::to_string(i), std::to_string(i));
        });
    for (auto& th : threads) th.join();
    for (int t = 0; t < 8; ++t)
        for (int i = 0; i < 25; ++i)
            EXPECT_EQ(read(path, "S", "K" + std::to_string(t) + "_" + std::to_string(i)),
                      std::to_string(i));
}

}  // namespace
}  // namespace zelvantas::ini
