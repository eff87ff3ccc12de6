// The file-system manager and the platform file system: line reading,
// slots, prefix dispatch, modes, letter case and separators, asynchronous
// completion and the error codes.

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "graphics/core/tests/iotesting.h"
#include "testing/descriptors.h"

namespace {

using FileSystemTest = IoTest;

// A file's contents and the lines expected from it when FGets is told the buffer holds `n`
// characters. That count includes the terminator, so a piece has at most n - 1 characters.
struct LineCase
{
    const char* name;
    std::string contents;
    int32_t n;
    std::vector<std::string> lines;
};

// Collects lines until FGets returns null, which is how the end of the file shows. An empty file
// therefore gives an empty list, and `n` must be at least 2 for any text to come back.
std::vector<std::string> ReadLines(FileSlot* file, int32_t n)
{
    std::vector<std::string> lines;
    std::vector<char> buffer(size_t(n) + 8, 'x');
    while (FileSystemManagerFGets(buffer.data(), n, file)) {
        lines.push_back(buffer.data());
    }
    return lines;
}

TEST_F(FileSystemTest, TextLinesWithCrLf)
{
    // With n = 5 four characters fit. "abc\r\nd" first gives "abc\r", because the line feed that
    // would mark the pair is not in the buffer yet, and the next call returns "\n" alone. Only a
    // pair seen whole is reduced to "\n".
    const LineCase cases[] = {
        {"crlf removed, position at the next line", "ab\r\ncd", 16, {"ab\n", "cd"}},
        {"plain lf", "one\ntwo\n", 16, {"one\n", "two\n"}},
        {"line longer than the buffer", "abcdefgh\nz", 5, {"abcd", "efgh", "\n", "z"}},
        {"lone cr kept", "a\rb\n", 16, {"a\rb\n"}},
        {"crlf split by the buffer end", "abc\r\nd", 5, {"abc\r", "\n", "d"}},
        {"empty lines", "\r\n\n\r\n", 16, {"\n", "\n", "\n"}},
        {"empty file", "", 16, {}},
        {"no final newline", "last", 16, {"last"}},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.name);
        PutFile("lines.txt", c.contents);
        // Opened in binary mode on purpose of the expectation: the carriage returns go away in
        // FGets, whatever the mode says.
        FileSlot* file = FileSystemManagerFOpen("lines.txt", "rb");
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(ReadLines(file, c.n), c.lines);
        EXPECT_TRUE(FileSystemManagerFEof(file));
        FileSystemManagerFClose(file);
    }
}

TEST_F(FileSystemTest, FGetsLeavesThePositionAtTheNextLine)
{
    PutFile("six.bin", std::string("ab\r\ncd"));
    FileSlot* file = FileSystemManagerFOpen("six.bin", "rb");
    char buffer[16];
    ASSERT_EQ(FileSystemManagerFGets(buffer, 16, file), buffer);
    EXPECT_STREQ(buffer, "ab\n");
    // The buffer holds three characters but four bytes were used, since the dropped carriage
    // return still counts in the file. The next read must then start at 'c'.
    EXPECT_EQ(FileSystemManagerFTell(file), 4);
    char c = 0;
    EXPECT_EQ(FileSystemManagerFRead(&c, 1, 1, file), 1u);
    EXPECT_EQ(c, 'c');
    // One byte has room for the terminator alone, so the call fails although data is left.
    EXPECT_EQ(FileSystemManagerFGets(buffer, 1, file), nullptr) << "no room for a character";
    FileSystemManagerFClose(file);
}

TEST_F(FileSystemTest, SlotsRunOutAndComeBack)
{
    PutFile("f.bin", "x");
    std::vector<uint32_t> errors;
    // The error callback is a plain function pointer, so its lambda cannot capture; it reaches the
    // local vector through this static pointer.
    static std::vector<uint32_t>* sink;
    sink = &errors;
    ASSERT_TRUE(FileSystemManagerSetErrorCallback(1, [](uint32_t code) { sink->push_back(code); }));
    EXPECT_FALSE(FileSystemManagerSetErrorCallback(2, nullptr));
    std::vector<FileSlot*> open;
    // Takes all 20 slots of the default file system and keeps them open, so the next open has none
    // left.
    for (int i = 0; i < 20; ++i) {
        open.push_back(FileSystemManagerFOpen("f.bin", "rb"));
        ASSERT_NE(open.back(), nullptr) << i;
    }
    EXPECT_EQ(FileSystemManagerFOpen("f.bin", "rb"), nullptr);
    EXPECT_EQ(FileSystemManagerGetLastError(), kFileErrorNoFreeSlot);
    // Exactly one report: the 20 opens that worked sent nothing to the callback.
    EXPECT_EQ(errors, std::vector<uint32_t>{kFileErrorNoFreeSlot});
    FileSlot* released = open[7];
    EXPECT_EQ(FileSystemManagerFClose(released), 0);
    // The slot can still be looked at after closing, because it belongs to the file system and is
    // only marked free.
    EXPECT_EQ(released->state, kFileSlotFree);
    FileSlot* again = FileSystemManagerFOpen("f.bin", "rb");
    EXPECT_EQ(again, released) << "the first free slot by index";
    // Also closes the reopened file, as `again` is the same slot as open[7].
    for (FileSlot* file : open) {
        FileSystemManagerFClose(file);
    }
}

TEST_F(FileSystemTest, FailedOpenFreesItsSlot)
{
    EXPECT_EQ(FileSystemManagerFOpen("missing.bin", "rb"), nullptr);
    // As many characters as the limit itself, which leaves no room for a terminator, let alone for
    // the root put in front.
    std::string longName(kFileSystemMaxPath, 'a');
    EXPECT_EQ(FileSystemManagerFOpen(longName.c_str(), "wb"), nullptr);
    // Both failed opens must have given their slot back; otherwise repeated failures would use up
    // the slots.
    for (int32_t i = 0; i < unc->slotCount; ++i) {
        EXPECT_EQ(unc->getSlot(unc, i)->state, kFileSlotFree);
    }
    // Valid indices end at slotCount - 1, and the one after gives null.
    EXPECT_EQ(unc->getSlot(unc, unc->slotCount), nullptr);
    // Called on the file system directly, the open returns its own code, which tells a name that
    // is too long from a file that is not there.
    EXPECT_EQ(unc->open(unc, unc->getSlot(unc, 0), longName.c_str(), kFileAccessRead), kFileOpenPathTooLong);
    EXPECT_EQ(unc->open(unc, unc->getSlot(unc, 0), "missing.bin", kFileAccessRead), kFileOpenFailed);
    // These direct calls went round the manager's slot handling, so the test marks slot 0 free
    // itself.
    unc->getSlot(unc, 0)->state = kFileSlotFree;
}

TEST_F(FileSystemTest, DevicePrefixDispatch)
{
    // Creating a file system does not make it reachable; names find it only once it is registered.
    // "tmp:" is the device prefix and "T" the name used by FileSystemManagerFind.
    FileSystem* tmp = Win32FileSystemCreate(4, "tmp:", "T");
    ASSERT_NE(tmp, nullptr);
    ASSERT_TRUE(FileSystemManagerRegister(tmp));
    PutFile("models/a.dff", "default");
    PutFile("abs.bin", "prefixed");

    // A name without a colon cannot name a device and goes to the default.
    EXPECT_EQ(FileSystemManagerGetFileSystemForName("models/a.dff"), unc);
    EXPECT_EQ(FileSystemManagerGetFileSystemForName("TMP:/x"), tmp) << "device names ignore case";
    EXPECT_EQ(FileSystemManagerGetFileSystemForName("other:x:tmp:y"), unc) << "no device matches any colon";
    // A device has to match from the start of the name, so "tmp:" in the middle does not count.
    EXPECT_EQ(FileSystemManagerGetFileSystemForName("a:tmp:y"), unc);
    EXPECT_EQ(FileSystemManagerFindByDevice("TMP:"), tmp);
    EXPECT_EQ(FileSystemManagerFind("T"), tmp);
    EXPECT_EQ(FileSystemManagerFind("t"), nullptr) << "names are case-sensitive";

    // What follows the prefix is taken as the path, here an absolute one, so the file is reached
    // without the default file system's root.
    std::string absolute = "tmp:" + (root / "abs.bin").string();
    FileSlot* file = FileSystemManagerFOpen(absolute.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->fileSystem, tmp);
    char buffer[16] = {};
    EXPECT_EQ(FileSystemManagerFRead(buffer, 1, 8, file), 8u);
    EXPECT_STREQ(buffer, "prefixed");
    FileSystemManagerFClose(file);

    // Without a prefix the name goes to the default, which also accepts a backslash as separator.
    file = FileSystemManagerFOpen("models\\a.dff", "rb");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->fileSystem, unc);
    FileSystemManagerFClose(file);
}

TEST_F(FileSystemTest, ColonBeyondTheDeviceNameBufferUsesTheDefault)
{
    // 98 letters and the colon make 99 characters, the longest device prefix that is still looked
    // up.
    std::string device(98, 'd');
    FileSystem* longDevice = Win32FileSystemCreate(2, (device + ":").c_str(), "L");
    ASSERT_TRUE(FileSystemManagerRegister(longDevice));
    EXPECT_EQ(FileSystemManagerGetFileSystemForName((device + ":x").c_str()), longDevice)
        << "99 characters fit";
    // One letter more makes 100 characters with the colon. The device is registered, yet the name
    // falls back to the default.
    std::string tooLong(99, 'e');
    FileSystem* longer = Win32FileSystemCreate(2, (tooLong + ":").c_str(), "M");
    ASSERT_TRUE(FileSystemManagerRegister(longer));
    EXPECT_EQ(FileSystemManagerGetFileSystemForName((tooLong + ":x").c_str()), unc);
    // Both colons lie far beyond the limit, the first at index 5000, so the scan has to stop at
    // the limit and not copy on.
    std::string huge(5000, 'f');
    EXPECT_EQ(FileSystemManagerGetFileSystemForName((huge + ":" + huge + ":").c_str()), unc);
}

TEST_F(FileSystemTest, WithoutAnyFileSystemNothingOpens)
{
    // Closing drops the file system the fixture registered, so the reopened manager starts with
    // none.
    FileSystemManagerClose();
    FileSystemManagerOpen(0);
    EXPECT_EQ(FileSystemManagerFOpen("x", "rb"), nullptr);
    EXPECT_EQ(FileSystemManagerGetLastError(), kFileErrorNotFound);
    FileSystem* tmp = Win32FileSystemCreate(2, "tmp:", "T");
    ASSERT_TRUE(FileSystemManagerRegister(tmp));
    // Registering does not choose a default, so a name without a prefix still has nowhere to go.
    EXPECT_EQ(FileSystemManagerFOpen("x", "rb"), nullptr) << "no default";
    EXPECT_EQ(FileSystemManagerGetLastError(), kFileErrorNotFound);
}

TEST_F(FileSystemTest, RegistrationRules)
{
    // Names and devices must each be unique. The first attempt reuses the name "unc" with a new
    // device, the second the fixture's device with a new name, and both are refused at creation.
    FileSystem* second = Win32FileSystemCreate(2, "/second/", "unc");
    EXPECT_EQ(second, nullptr) << "the name is taken";
    FileSystem* sameDevice = Win32FileSystemCreate(2, (root.string() + "/").c_str(), "dup");
    EXPECT_EQ(sameDevice, nullptr);
    EXPECT_EQ(FileSystemManagerGetLastError(), kFileErrorAlreadyRegistered);
    EXPECT_FALSE(FileSystemManagerRegister(nullptr));
    EXPECT_EQ(FileSystemManagerGetLastError(), kFileErrorNoFileSystem);

    FileSystemManagerClose();
    // Reopened with room for one file system. Both can be created, since only registering uses up
    // the room.
    FileSystemManagerOpen(1);
    FileSystem* a = Win32FileSystemCreate(2, "a:", "a");
    FileSystem* b = Win32FileSystemCreate(2, "b:", "b");
    ASSERT_TRUE(FileSystemManagerRegister(a));
    EXPECT_FALSE(FileSystemManagerRegister(b));
    EXPECT_EQ(FileSystemManagerGetLastError(), kFileErrorTooMany);
    FileSystemManagerSetDefault(a);
    // Removing the default also clears it, so no pointer to a file system that is gone stays
    // behind. The freed place lets `b`, refused before, be registered.
    FileSystemManagerUnregister(a);
    EXPECT_EQ(FileSystemManagerGetDefault(), nullptr);
    EXPECT_TRUE(FileSystemManagerRegister(b));
}

TEST_F(FileSystemTest, NotificationsOnRegisterAndClose)
{
    // Static because the two hooks are plain function pointers and cannot capture. It outlives the
    // test, so it is cleared first in case the test is run again in the same process.
    static std::vector<std::string> log;
    log.clear();
    FileSystem* fs = Win32FileSystemCreate(2, "n:", "note");
    fs->registered = [](const char* name) { log.push_back(std::string("+") + name); };
    fs->unregistered = [](const char* name) { log.push_back(std::string("-") + name); };
    ASSERT_TRUE(FileSystemManagerRegister(fs));
    // Closing the manager unregisters what is still registered, which is where "-note" comes from.
    FileSystemManagerClose();
    EXPECT_EQ(log, (std::vector<std::string>{"+note", "-note"}));
    FileSystemManagerOpen(0);
}

struct ModeCase
{
    const char* mode;
    uint32_t access;
};

TEST_F(FileSystemTest, ModeTextsMapToAccessBits)
{
    // The bits follow the whole text: "b" changes nothing for "r" and "w" but turns 10 into 14 for
    // "a". "r+" and "a+" give the same 11, and an empty mode gives no access at all.
    const ModeCase cases[] = {{"r", 1},  {"rb", 1}, {"r+", 11}, {"w", 6},   {"wb", 6},
                              {"w+", 7}, {"a", 10}, {"ab", 14}, {"a+", 11}, {"", 0}};
    for (const ModeCase& c : cases) {
        EXPECT_EQ(FileSystemManagerModeToAccess(c.mode), c.access) << c.mode;
    }
}

TEST_F(FileSystemTest, WriteTruncatesAndAppendPositionsAtTheEnd)
{
    PutFile("log.txt", "0123456789");
    FileSlot* file = FileSystemManagerFOpen("log.txt", "ab");
    ASSERT_NE(file, nullptr);
    // Opening to append moves to the end at once, so the position is 10 before anything is
    // written.
    EXPECT_EQ(FileSystemManagerFTell(file), 10);
    // The count leaves out the terminator, which is not written either.
    EXPECT_EQ(FileSystemManagerFPuts("ab", file), 2u);
    EXPECT_EQ(FileSystemManagerFPuts("", file), 0u);
    FileSystemManagerFClose(file);
    EXPECT_EQ(GetFile("log.txt"), "0123456789ab");

    file = FileSystemManagerFOpen("log.txt", "wb");
    ASSERT_NE(file, nullptr);
    // The old ten bytes are gone as soon as the file is open, before the first write.
    EXPECT_EQ(file->size, 0u);
    EXPECT_EQ(FileSystemManagerFWrite("xyz", 1, 3, file), 3u);
    FileSystemManagerFClose(file);
    EXPECT_EQ(GetFile("log.txt"), "xyz");
}

TEST_F(FileSystemTest, ReadsWholeItemsAndSeeks)
{
    PutFile("ten.bin", "0123456789");
    FileSlot* file = FileSystemManagerFOpen("ten.bin", "rb");
    char buffer[16];
    // Ten bytes hold two whole items of 4. The two bytes left over are consumed but not counted,
    // so the next read returns 0 and the position is 10.
    EXPECT_EQ(FileSystemManagerFRead(buffer, 4, 3, file), 2u);
    EXPECT_EQ(FileSystemManagerFRead(buffer, 4, 3, file), 0u);
    EXPECT_EQ(file->state, kFileSlotIdle) << "a read at the end is not a failure";
    EXPECT_TRUE(FileSystemManagerFEof(file));
    // An item size of 0 must return 0 rather than divide by it.
    EXPECT_EQ(FileSystemManagerFRead(buffer, 0, 3, file), 0u);
    // Origins are 0 for the start, 1 for the current position and 2 for the end. Another value is
    // refused and leaves the position alone.
    EXPECT_EQ(FileSystemManagerFSeek(file, 3, 3), -1);
    EXPECT_EQ(FileSystemManagerFTell(file), 10);
    // From the start to 2, on by 3 to 5, then one back from the end, 10 - 1 = 9.
    EXPECT_EQ(FileSystemManagerFSeek(file, 2, 0), 0);
    EXPECT_EQ(FileSystemManagerFSeek(file, 3, 1), 0);
    EXPECT_EQ(FileSystemManagerFTell(file), 5);
    EXPECT_EQ(FileSystemManagerFSeek(file, -1, 2), 0);
    EXPECT_EQ(FileSystemManagerFTell(file), 9);
    EXPECT_FALSE(FileSystemManagerFEof(file));
    // A target before the start of the file is refused.
    EXPECT_EQ(FileSystemManagerFSeek(file, -100, 0), -1);
    FileSystemManagerFClose(file);
    EXPECT_EQ(FileSystemManagerFTell(file), -1) << "closed";
}

// The end is judged by comparing position and size, so a seek to 10 in a ten-byte file is already
// the end, with no failed read needed as in C's feof.
TEST_F(FileSystemTest, EndOfFileFromTheSizeOnAndAtAnAllOnesPosition)
{
    PutFile("ten.bin", "0123456789");
    FileSlot* file = FileSystemManagerFOpen("ten.bin", "rb");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(FileSystemManagerFSeek(file, 9, 0), 0);
    EXPECT_FALSE(FileSystemManagerFEof(file));
    ASSERT_EQ(FileSystemManagerFSeek(file, 10, 0), 0);
    EXPECT_TRUE(FileSystemManagerFEof(file));
    // All ones: past every size.
    file->position = UINT64_MAX;
    EXPECT_TRUE(FileSystemManagerFEof(file));
    FileSystemManagerFClose(file);
}

TEST_F(FileSystemTest, PathsWithBackslashesAndAnotherLetterCase)
{
    PutFile("Textures/Sky/Clouds.PNG", "clouds");
    // Each part of the path differs in letter case from what is on disk, so both the folders and
    // the file have to be matched by listing.
    FileSlot* file = FileSystemManagerFOpen("textures\\SKY\\clouds.png", "rb");
    ASSERT_NE(file, nullptr);
    char buffer[8] = {};
    EXPECT_EQ(FileSystemManagerFRead(buffer, 1, 6, file), 6u);
    EXPECT_STREQ(buffer, "clouds");
    FileSystemManagerFClose(file);
    EXPECT_TRUE(FileSystemManagerFileExists("TEXTURES/sky/CLOUDS.png"));
    EXPECT_FALSE(FileSystemManagerFileExists("textures/sky/rain.png"));

    // A new file keeps the spelling of its name; its directories are found.
    file = FileSystemManagerFOpen("TEXTURES\\sky\\New.txt", "wb");
    ASSERT_NE(file, nullptr);
    FileSystemManagerFClose(file);
    EXPECT_TRUE(std::filesystem::exists(root / "Textures/Sky/New.txt"));
    // Opening for writing creates a file but not the folder it should be in.
    EXPECT_EQ(FileSystemManagerFOpen("nowhere\\New.txt", "wb"), nullptr);
}

// A name looked up while the process has no descriptor left is not missing:
// the lookup in another letter case (it lists the folder) fails with the
// system's reason, kept as the last error, where it used to say "not there".
TEST_F(FileSystemTest, LookupsWithoutAFreeDescriptorKeepTheSystemsReason)
{
    PutFile("Fonts/Page.PNG", "page");
    // Results are kept in locals and checked after the block, when descriptors are available
    // again.
    bool asWritten = false;
    bool inOtherCase = true;
    uint32_t afterLookup = 0;
    FileSlot* file = nullptr;
    uint32_t afterOpen = 0;
    {
        // Leaves the process no free descriptor until the end of this block, so the file had to be
        // written before.
        DescriptorsTaken taken(0);
        // Cleared first, so the value read later must come from the lookup.
        FileSystemManagerSetLastError(0);
        asWritten = FileSystemManagerFileExists("Fonts/Page.PNG");
        inOtherCase = FileSystemManagerFileExists("fonts/page.png");
        afterLookup = FileSystemManagerGetLastError();
        file = FileSystemManagerFOpen("fonts/page.png", "rb");
        afterOpen = FileSystemManagerGetLastError();
    }
    EXPECT_TRUE(asWritten) << "found without listing a folder";
    EXPECT_FALSE(inOtherCase);
    EXPECT_EQ(afterLookup, uint32_t(EMFILE));
    EXPECT_EQ(file, nullptr);
    EXPECT_EQ(afterOpen, uint32_t(EMFILE));
    // With descriptors again the name is found, and a missing one is just missing.
    EXPECT_TRUE(FileSystemManagerFileExists("fonts/page.png"));
    // A name that is simply absent must leave the last error at 0; that is what sets it apart from
    // a lookup that could not be carried out.
    FileSystemManagerSetLastError(0);
    EXPECT_FALSE(FileSystemManagerFileExists("fonts/none.png"));
    EXPECT_EQ(FileSystemManagerGetLastError(), 0u);
}

TEST_F(FileSystemTest, DirectoriesAreNotFiles)
{
    std::filesystem::create_directories(root / "dir");
    // POSIX lets a directory be opened read-only, so the file system has to refuse it itself.
    EXPECT_EQ(FileSystemManagerFOpen("dir", "rb"), nullptr);
}

// What the callback received, in order; entry i of both vectors belongs to the same operation.
struct Completion
{
    std::vector<uint32_t> operations;
    std::vector<uint32_t> results;
};

// `data` is the pointer given when the file was opened, so that Completion must live until the
// file is closed.
void RecordCompletion(FileSlot*, uint32_t result, uint32_t, uint32_t operation, void* data)
{
    auto* c = static_cast<Completion*>(data);
    c->operations.push_back(operation);
    c->results.push_back(result);
}

TEST_F(FileSystemTest, AsynchronousOpenCompletesWhenPolled)
{
    PutFile("async.bin", "0123456789");
    Completion completion;
    // With the asynchronous flag the call returns a slot that is not open yet; polling finishes
    // the open and runs the callback.
    FileSlot* file = FileSystemManagerOpenFile("async.bin", kFileAccessRead | kFileAccessAsync,
                                               RecordCompletion, &completion);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->state, kFileSlotPending);
    char buffer[4];
    EXPECT_EQ(FileSystemManagerFRead(buffer, 1, 4, file), 0u) << "no read before the open completes";
    FileSystemManagerPollAll();
    EXPECT_EQ(file->state, kFileSlotIdle);
    ASSERT_EQ(completion.operations, std::vector<uint32_t>{kFileOpOpen});
    EXPECT_EQ(completion.results[0], 10u) << "an open completes with the file size";

    // The read completes within the call: its callback has run on return.
    EXPECT_EQ(FileSystemManagerFRead(buffer, 1, 4, file), 4u);
    EXPECT_EQ(completion.operations.back(), kFileOpRead);
    EXPECT_EQ(completion.results.back(), 4u);

    EXPECT_EQ(FileSystemManagerFSeek(file, 8, 0), 0);
    // After a seek the slot stays pending until its status is asked for, so the order of these two
    // checks matters: slotStatus is what returns it to idle.
    EXPECT_EQ(file->state, kFileSlotPending);
    EXPECT_EQ(file->fileSystem->slotStatus(file), kFileSlotIdle);
    EXPECT_EQ(completion.operations.back(), kFileOpSeek);
    // A seek completes with the new position.
    EXPECT_EQ(completion.results.back(), 8u);
    FileSystemManagerFClose(file);
}

TEST_F(FileSystemTest, AsynchronousFileSystemMakesEveryFileAsynchronous)
{
    FileSystem* fs = Win32FileSystemCreate(2, "async:", "A");
    // The flag is on the file system, so a file opened with plain "rb" becomes asynchronous too.
    fs->async = 1;
    ASSERT_TRUE(FileSystemManagerRegister(fs));
    PutFile("x.bin", "x");
    std::string name = "async:" + (root / "x.bin").string();
    FileSlot* file = FileSystemManagerFOpen(name.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->async, 1u);
    // Waits until the open has completed, after which the slot is idle and can be used.
    EXPECT_EQ(fs->wait(file, true), kFileSlotIdle);
    FileSystemManagerFClose(file);
}

} // namespace

namespace {

TEST_F(FileSystemTest, DefaultFileSystemOnTheCurrentDirectory)
{
    // The fixture's file system is also called "unc", so it has to go before the default one can
    // take that name.
    FileSystemManagerClose();
    FileSystemManagerOpen(-1);
    ASSERT_TRUE(Win32FileSystemRegisterDefault());
    FileSystem* fs = FileSystemManagerGetDefault();
    ASSERT_NE(fs, nullptr);
    EXPECT_STREQ(fs->name, "unc");
    EXPECT_EQ(fs->slotCount, 20);
    // The device name doubles as the root put in front of names, hence the closing slash.
    EXPECT_EQ(std::string(fs->deviceName), std::filesystem::current_path().string() + "/");
    EXPECT_FALSE(Win32FileSystemRegisterDefault()) << "registered once";
    // The file lands in the working directory, not in the test's own folder. The process id keeps
    // test processes running side by side from using the same name, and the test removes the file
    // itself.
    std::string name = "io_default_" + std::to_string(::getpid()) + ".txt";
    FileSlot* file = FileSystemManagerFOpen(name.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    FileSystemManagerFClose(file);
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::current_path() / name));
    std::filesystem::remove(std::filesystem::current_path() / name);
}

// A data root deeper than a path may name cannot be the default file
// system's root: the refusal keeps the system's reason (too long).
TEST_F(FileSystemTest, AWorkingFolderDeeperThanAPathKeepsItsReason)
{
    // Keeps the starting folder as a descriptor, because the way back must not depend on a path.
    const int back = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(back, 0);
    ASSERT_EQ(::chdir(root.c_str()), 0);
    const std::string step(200, 'd');
    int levels = 0;
    // Goes down one relative step at a time, since the full path soon cannot be used: 25 levels of
    // 200 letters and a slash are 5025 characters, above Linux's 4096.
    while (levels < 25 && ::mkdir(step.c_str(), 0755) == 0 && ::chdir(step.c_str()) == 0) {
        ++levels;
    }
    const bool deep = levels == 25;
    FileSystemManagerClose();
    FileSystemManagerOpen(-1);
    // Tried only if the full depth was reached, and the reason is read straight after, before
    // other calls can replace it.
    const bool registered = deep && Win32FileSystemRegisterDefault();
    const uint32_t reason = FileSystemManagerGetLastError();
    // Taken down from the inside: its paths are too long to name from outside.
    for (; levels > 0; --levels) {
        EXPECT_EQ(::chdir(".."), 0);
        ::rmdir(step.c_str());
    }
    // Returns before the remaining checks, since a failed assertion leaves the function and would
    // strand later tests in another folder.
    ASSERT_EQ(::fchdir(back), 0);
    ::close(back);
    ASSERT_TRUE(deep) << "the deep folder could not be made";
    EXPECT_FALSE(registered);
    EXPECT_EQ(reason, uint32_t(ENAMETOOLONG));
}

// Each thread announces the slot it holds and looks for the same slot among the others. Two
// threads given one slot at the same time would raise the clash count.
TEST_F(FileSystemTest, ThreadsNeverShareASlot)
{
    PutFile("shared.bin", "s");
    constexpr int kThreads = 4;
    std::atomic<int> clashes{0};
    std::vector<std::thread> threads;
    // Static storage lets the lambda use the array without capturing it.
    static std::atomic<FileSlot*> owners[kThreads];
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &clashes] {
            for (int i = 0; i < 200; ++i) {
                FileSlot* file = FileSystemManagerFOpen("shared.bin", "rb");
                // A failed open is skipped, not counted, as the test is only about slots handed
                // out twice.
                if (!file) {
                    continue;
                }
                // Stored before the others are read. These atomics are sequentially consistent, so
                // if two threads hold one slot together, at least one of them sees the other's
                // entry.
                owners[t] = file;
                for (int other = 0; other < kThreads; ++other) {
                    if (other != t && owners[other].load() == file) {
                        ++clashes;
                    }
                }
                // Withdrawn before closing. The other way round, another thread could rightly be
                // given the freed slot while this entry still named it, and a false clash would be
                // counted.
                owners[t] = nullptr;
                FileSystemManagerFClose(file);
            }
        });
    }
    for (std::thread& thread : threads) {
        // All threads must have ended before the count is read and before `clashes`, which they
        // hold by reference, goes out of scope.
        thread.join();
    }
    EXPECT_EQ(clashes.load(), 0);
}

} // namespace
