// Whole-file reads with a limit and outputs that are complete or absent.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/win32/wholefile.h"

namespace fs = std::filesystem;

namespace {

// A fresh, empty folder for one test.
fs::path Folder(const char* name)
{
    const fs::path folder = fs::path(OLAI_TEST_OUTPUT_DIR) / "wholefile" / name;
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

void Put(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

std::string Get(const fs::path& path)
{
    std::string text;
    std::string error;
    EXPECT_TRUE(WholeFileRead(path.c_str(), 1 << 20, &text, &error)) << error;
    return text;
}

// Names of what is in the folder besides `keep`: a temporary file left behind shows up here.
std::vector<std::string> Others(const fs::path& folder, const std::string& keep)
{
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        if (entry.path().filename() != keep)
            names.push_back(entry.path().filename().string());
    return names;
}

// Writes run with the file-size limit at 0, as on a full disk: the first
// byte written fails (EFBIG) and SIGXFSZ is ignored meanwhile.
class FullDisk
{
  public:
    FullDisk()
    {
        getrlimit(RLIMIT_FSIZE, &saved_);
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit none = saved_;
        none.rlim_cur = 0;
        setrlimit(RLIMIT_FSIZE, &none);
    }
    ~FullDisk()
    {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_);
    }

  private:
    rlimit saved_{};
    void (*previous_)(int) = nullptr;
};

TEST(WholeFile, ReadRefusesWhatHasNoTrustedEnd)
{
    const fs::path folder = Folder("read");
    const fs::path fifo = folder / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const fs::path huge = folder / "huge.bin";
    Put(huge, "");
    fs::resize_file(huge, (64u << 20) + 1); // sparse: costs no disk
    const fs::path over = folder / "over.txt";
    Put(over, std::string(101, 'x'));
    struct Case
    {
        std::string path;
        size_t limit;
        const char* reason;
    };
    const Case cases[] = {
        {"/dev/zero", 100, "not a regular file (a character device)"},
        {fifo.string(), 100, "not a regular file (a FIFO)"}, // nobody writes it: must not wait
        {folder.string(), 100, "not a regular file (a folder)"},
        {(folder / "absent.txt").string(), 100, "cannot open: No such file or directory"},
        {huge.string(), 64u << 20, "larger than the limit of 67108864 bytes (67108865 bytes)"},
        {over.string(), 100, "larger than the limit of 100 bytes"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes{1, 2, 3};
        std::string error;
        EXPECT_FALSE(WholeFileRead(c.path.c_str(), c.limit, &bytes, &error)) << c.path;
        EXPECT_EQ(error.rfind(c.path + ": ", 0), 0u) << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}

TEST(WholeFile, ReadGivesTheBytesUpToTheLimit)
{
    const fs::path folder = Folder("exact");
    const std::string text = std::string("a\r\nb\0c", 6) + std::string(94, 'z');
    Put(folder / "exact.txt", text);
    Put(folder / "empty.txt", "");
    std::string read, error;
    ASSERT_TRUE(WholeFileRead((folder / "exact.txt").c_str(), 100, &read, &error)) << error;
    EXPECT_EQ(read, text);
    ASSERT_TRUE(WholeFileRead((folder / "empty.txt").c_str(), 100, &read, &error)) << error;
    EXPECT_TRUE(read.empty());
}

TEST(WholeFile, WriteReplacesTheFileWholeAndKeepsItsMode)
{
    const fs::path folder = Folder("write");
    const fs::path target = folder / "out.txt";
    Put(target, "old and longer");
    ASSERT_EQ(chmod(target.c_str(), 0640), 0);
    std::string error;
    ASSERT_TRUE(WholeFileWrite(target.c_str(), "new", 3, &error)) << error;
    EXPECT_EQ(Get(target), "new");
    EXPECT_EQ(fs::status(target).permissions(), fs::perms(0640));
    EXPECT_TRUE(Others(folder, "out.txt").empty());
    // A device is written in place, never replaced by a renamed file.
    ASSERT_TRUE(WholeFileWrite("/dev/null", "x", 1, &error)) << error;
    struct stat info;
    ASSERT_EQ(stat("/dev/null", &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode));
}

TEST(WholeFile, FailedWriteLeavesTheOldFileAndNoTemporary)
{
    const fs::path folder = Folder("fail");
    const fs::path target = folder / "out.txt";
    Put(target, "old");
    struct Case
    {
        std::string path;
        bool full; // the disk is full
        const char* reason;
    };
    const Case cases[] = {
        {target.string(), true, "cannot write: File too large"},
        {"/dev/full", false, "cannot write: No space left on device"},
        {(folder / "absent" / "out.txt").string(), false, "cannot write: No such file or directory"},
        {folder.string(), false, "cannot write: it is a folder"},
    };
    for (const Case& c : cases) {
        std::string error;
        {
            std::optional<FullDisk> full;
            if (c.full)
                full.emplace();
            const std::string text(100000, 'n');
            EXPECT_FALSE(WholeFileWrite(c.path.c_str(), text.data(), text.size(), &error)) << c.path;
        }
        EXPECT_EQ(error, c.path + ": " + c.reason);
        EXPECT_EQ(Get(target), "old") << c.path;
        EXPECT_TRUE(Others(folder, "out.txt").empty()) << c.path;
    }
}

TEST(WholeFile, StreamedOutputKeepsTheFirstFailure)
{
    const fs::path folder = Folder("stream");
    const fs::path target = folder / "out.csv";
    std::string error;
    OutputFile output;
    ASSERT_TRUE(OutputFileOpen(target.c_str(), &output, &error)) << error;
    {
        FullDisk full;
        for (int i = 0; i < 10000; ++i)
            std::fprintf(output.file, "%d,%d\n", i, i * i);
        EXPECT_FALSE(OutputFileFinish(&output, &error));
    }
    EXPECT_EQ(error, target.string() + ": cannot write: File too large");
    EXPECT_FALSE(fs::exists(target));
    EXPECT_TRUE(Others(folder, "").empty());
    // Abandoning one removes what was written so far.
    ASSERT_TRUE(OutputFileOpen(target.c_str(), &output, &error)) << error;
    std::fputs("half", output.file);
    OutputFileAbandon(&output);
    EXPECT_TRUE(Others(folder, "").empty());
}

// Outputs the temporary scheme used to refuse or to mishandle: each is
// written whole, where the user meant it to go, and leaves no temporary.
TEST(WholeFile, WritesThroughLinksLongNamesAndLockedFolders)
{
    const fs::path folder = Folder("kinds");
    const fs::path real = folder / "real.txt";
    Put(real, "old");
    fs::create_symlink("real.txt", folder / "link.txt");
    fs::create_symlink("link.txt", folder / "chain.txt");
    const std::string longName(255, 'l');
    const std::string longerName(250, 'm');
    Put(folder / longerName, "old");
    const fs::path locked = folder / "locked";
    fs::create_directories(locked);
    Put(locked / "open.txt", "old");
    ASSERT_EQ(chmod(locked.c_str(), 0555), 0);
    const bool rootIgnoresModes = geteuid() == 0;
    struct Case
    {
        fs::path written;
        fs::path holder; // the file that must hold the new text
    };
    const Case cases[] = {
        {folder / "link.txt", real},
        {folder / "chain.txt", real},
        {folder / longName, folder / longName},
        {folder / longerName, folder / longerName},
        {locked / "open.txt", locked / "open.txt"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_TRUE(WholeFileWrite(c.written.c_str(), "new", 3, &error)) << error;
        EXPECT_EQ(Get(c.holder), "new") << c.written;
        Put(real, "old");
    }
    EXPECT_TRUE(fs::is_symlink(folder / "link.txt"));
    EXPECT_TRUE(fs::is_symlink(folder / "chain.txt"));
    EXPECT_EQ(Others(folder, "").size(), 6u);
    EXPECT_EQ(Others(locked, "").size(), 1u);
    // A new file in the locked folder cannot be made: the system's reason.
    if (!rootIgnoresModes) {
        std::string error;
        EXPECT_FALSE(WholeFileWrite((locked / "new.txt").c_str(), "new", 3, &error));
        EXPECT_EQ(error, (locked / "new.txt").string() + ": cannot write: Permission denied");
    }
    ASSERT_EQ(chmod(locked.c_str(), 0755), 0);
}

// A program ended by a signal in the middle of a write (interrupted,
// terminated, hung up, or past a file-size limit as a shell's "ulimit -f"
// sets it) ends by the signal and leaves neither the temporary file nor a
// changed target.
TEST(WholeFile, EndSignalRemovesTheTemporary)
{
    struct Case
    {
        const char* name;
        int signal;
        bool sizeLimit; // the write itself passes a file-size limit and raises the signal
    };
    const Case cases[] = {{"term", SIGTERM, false},
                          {"int", SIGINT, false},
                          {"hup", SIGHUP, false},
                          {"xfsz", SIGXFSZ, false},
                          {"fsize", SIGXFSZ, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = Folder(c.name);
        const fs::path target = folder / "out.bin";
        Put(target, "old");
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            std::signal(c.signal, SIG_DFL); // as in a program without handlers of its own (SDL's)
            const rlimit noCore{0, 0};      // SIGXFSZ dumps a core by default
            setrlimit(RLIMIT_CORE, &noCore);
            OutputFile output;
            std::string error;
            if (!OutputFileOpen(target.c_str(), &output, &error))
                _exit(3);
            std::fputs("half", output.file);
            std::fflush(output.file);
            if (c.sizeLimit) {
                rlimit limit{};
                getrlimit(RLIMIT_FSIZE, &limit);
                limit.rlim_cur = 4;
                setrlimit(RLIMIT_FSIZE, &limit);
                std::fputs(" and more", output.file);
                std::fflush(output.file); // passes the limit: SIGXFSZ
                _exit(4);
            }
            (void)!write(ready[1], "r", 1);
            alarm(30); // a child the signal did not end fails the test instead of hanging it
            for (;;)
                pause();
        }
        if (!c.sizeLimit) {
            char byte = 0;
            ASSERT_EQ(read(ready[0], &byte, 1), 1);
            ASSERT_EQ(Others(folder, "out.bin").size(), 1u); // the temporary, being written
            kill(child, c.signal);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << status;
        EXPECT_TRUE(Others(folder, "out.bin").empty());
        EXPECT_EQ(Get(target), "old");
        close(ready[0]);
        close(ready[1]);
    }
}

// /dev/stdout into a pipe is a link (through /proc) whose text names no
// file: it is written in place, and nothing is made beside it.
TEST(WholeFile, StandardOutputIntoAPipe)
{
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        dup2(pipeEnds[1], STDOUT_FILENO);
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        std::string error;
        const bool wrote = WholeFileWrite("/dev/stdout", "piped", 5, &error);
        if (!wrote)
            std::fprintf(stderr, "%s\n", error.c_str());
        _exit(wrote ? 0 : 1);
    }
    close(pipeEnds[1]);
    std::string got;
    char buffer[64];
    for (ssize_t n; (n = read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
        got.append(buffer, size_t(n));
    close(pipeEnds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(got, "piped");
}

} // namespace
