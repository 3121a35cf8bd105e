/*
 * Checks the file helpers against a real temporary folder: appending lines, replacing a file
 * whole, reading it back, and the error texts a failure carries. The atomic writes are judged by
 * two things, the content of the target and the names left in its folder, since a leftover
 * temporary file would show there. The threaded tests build content in which a lost, torn or mixed
 * write cannot pass for a good one.
 */
#include "platform/system/text_file.hpp"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cerrno>
#include <filesystem>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/system/error.hpp"
#include "support/temp_folder.hpp"

namespace zelvantas::text_file {
namespace {

using testing::TempFolder;

// A rewrite that fails leaves the old file as it was and no temporary file beside it: a failed
// write (here the file size limit of the process) and a failed rename (the target is a folder).
TEST(TextFile, FailedAtomicRewriteRemovesItsTemporaryFile) {
    TempFolder dir;
    const std::string file = dir.file("Tavrin.INI");
    write_atomically(file, "old");
    {
        std::signal(SIGXFSZ, SIG_IGN);  // the write fails with EFBIG instead of ending the process
        rlimit saved{};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
        // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft
        // one again without privileges.
        rlimit small = saved;
        // The limit falls inside the new content of 1000 bytes, so the failure comes from writing
        // and not from creating the file.
        small.rlim_cur = 16;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        // EXPECT rather than ASSERT, because a return here would skip restoring the limit and
        // leave later tests unable to write.
        EXPECT_THROW(write_atomically(file, std::string(1000, 'x')), Error);
        ::setrlimit(RLIMIT_FSIZE, &saved);
    }
    EXPECT_EQ(read_all(file), "old");
    const std::string folder = dir.file("Folder");
    std::filesystem::create_directory(folder);
    std::filesystem::create_directory(folder + "/inside");  // a folder that is not empty
    EXPECT_THROW(write_atomically(folder, "new"), Error);

    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        left.push_back(entry.path().filename().string());
    // A directory_iterator gives entries in no set order, so they are sorted before comparing.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"Folder", "Tavrin.INI"}));
}

TEST(TextFile, AppendsLinesWithCrLfCreatingTheFile) {
    TempFolder dir;
    const std::string path = dir.file("log.txt");
    append_line(path, "uno");
    append_line(path, "");
    append_line(path, "dos ñ");
    // An empty line still writes its CR LF, and the UTF-8 bytes of ñ go through unchanged.
    EXPECT_EQ(read_all(path), "uno\r\n\r\ndos ñ\r\n");
}

TEST(TextFile, ManyThreadsAppendingToOneFileLoseNothing) {
    TempFolder dir;
    const std::string path = dir.file("shared.txt");
    constexpr int kThreads = 16;
    constexpr int kLines = 500;
    std::vector<std::thread> threads;
    // t is captured by value because the loop changes it while earlier threads are still running.
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kLines; ++i)
                append_line(path, "thread " + std::to_string(t) + " line " + std::to_string(i) +
                                      " " + std::string(std::size_t(i % 200), 'x'));
        });
    for (auto& th : threads) th.join();

    std::istringstream in(read_all(path));
    std::set<std::string> seen;
    std::string line;
    // getline splits at LF and leaves the CR as the last character. Two appends that interleaved
    // would leave an empty line, a missing CR or a text that no thread wrote.
    while (std::getline(in, line)) {
        ASSERT_FALSE(line.empty());
        ASSERT_EQ(line.back(), '\r');
        line.pop_back();
        EXPECT_TRUE(seen.insert(line).second) << "duplicated: " << line;
    }
    // Thread and line number make every text distinct, so 16 threads of 500 lines must leave 8000
    // entries. The loop below then looks for each text whole, with its run of up to 199 x's.
    ASSERT_EQ(seen.size(), std::size_t(kThreads * kLines));
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kLines; ++i)
            EXPECT_TRUE(seen.count("thread " + std::to_string(t) + " line " + std::to_string(i) +
                                   " " + std::string(std::size_t(i % 200), 'x')));
}

TEST(TextFile, FailuresCarryTheWindowsErrorTexts) {
    struct Case { int error; const char* text; };
    const Case cases[] = {
        {ENOENT, "Invalid filename"}, {EMFILE, "Too many open files"},
        {EACCES, "File access denied"}, {ENOSPC, "Disk full"}, {EIO, "I/O error 5"},
    };
    // EIO is number 5 on Linux; its row shows the form that carries the bare error number instead
    // of a text.
    for (const auto& c : cases) EXPECT_EQ(io_error_text(c.error), c.text);

    TempFolder dir;
    try {
        // append_line creates a missing file but not missing folders, so opening fails with
        // ENOENT.
        append_line(dir.file("missing/folder/log.txt"), "x");
        FAIL();
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), "EInOutError");
        EXPECT_STREQ(e.what(), "Invalid filename");
    }
    try {
        // On Linux, opening a folder for writing fails with EISDIR, which must read the same as
        // EACCES does in the table.
        append_line(dir.path(), "x");  // a folder is no file
        FAIL();
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "File access denied");
    }
    EXPECT_THROW(read_all(dir.file("absent")), Error);
}

TEST(TextFile, WriteAtomicallyReplacesContent) {
    TempFolder dir;
    const std::string path = dir.file("a.dat");
    write_atomically(path, "first");
    write_atomically(path, "second");
    EXPECT_EQ(read_all(path), "second");
    EXPECT_TRUE(exists(path));
    EXPECT_FALSE(exists(dir.file("b.dat")));
}

// Threads rewriting one file at once each write a temporary file of their own: the file ends
// holding one whole content, and nothing is left beside it.
TEST(TextFile, ParallelRewritesOfOneFileNeverMix) {
    TempFolder dir;
    const std::string path = dir.file("a.dat");
    std::vector<std::string> contents;
    // Each content is 200,000 copies of one letter, so a file mixed from two writers, or cut
    // short, equals none of the eight.
    for (char c = 'a'; c < 'a' + 8; ++c) contents.emplace_back(200'000, c);
    std::vector<std::thread> writers;
    // The threads hold references into contents, so the vector must not grow or go away before
    // they are joined.
    for (const std::string& content : contents)
        writers.emplace_back([&path, &content] {
            for (int i = 0; i < 5; ++i) write_atomically(path, content);
        });
    for (auto& writer : writers) writer.join();
    EXPECT_NE(std::find(contents.begin(), contents.end(), read_all(path)), contents.end());
    // A default-constructed directory_iterator is the end, so the distance counts the folder's
    // entries: the file alone.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 1);
}

}  // namespace
}  // namespace zelvantas::text_file
