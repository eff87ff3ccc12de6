/*
 * Routes file operations to registered file systems, each of which supplies its functions and its
 * own set of file slots. Opening picks a file system by the device prefix of the name, or the
 * default one, reserves a free slot and calls the file system's open; later calls go straight from
 * the slot to its file system. The registered file systems, the default and the last error are
 * shared in gManager. The mutex there covers only the taking and release of slots, not the list or
 * the error state.
 */
#include "graphics/core/filesystem.h"

#include <cstring>
#include <mutex>

#include "graphics/core/memory.h"

namespace {

struct FileSystemManager
{
    FileSystem* head; ///< newest first
    int32_t maximum;  ///< 0 or less: no limit
    int32_t count;
    bool open;
    uint32_t lastError;
    FileSystemErrorCallback errorCallback;
    FileSystem* defaultFs;
    std::mutex slotLock; ///< guards the choice and the release of file slots
};
FileSystemManager gManager;

// Device names are held in a buffer of this size while they are compared; a
// ':' farther into the name cannot start a device name.
constexpr size_t kDeviceNameBuffer = 100;

void Report(uint32_t code)
{
    // Stored before the callback runs, so the callback can read it back. Successful calls do not
    // reset it.
    gManager.lastError = code;
    if (gManager.errorCallback) {
        gManager.errorCallback(code);
    }
}

bool EqualIgnoringCase(const char* a, const char* b)
{
    for (;; ++a, ++b) {
        // Folds only the letters A to Z, so the comparison does not depend on the locale.
        char ca = (*a >= 'A' && *a <= 'Z') ? char(*a - 'A' + 'a') : *a;
        char cb = (*b >= 'A' && *b <= 'Z') ? char(*b - 'A' + 'a') : *b;
        if (ca != cb) {
            return false;
        }
        if (ca == 0) {
            return true;
        }
    }
}

void FreeFileSystem(FileSystem* fs)
{
    // The callback comes first because it needs the name, and the structure itself is freed last
    // because destroy still uses it. Both the structure and its device name must come from the
    // allocator that MemoryFree serves.
    if (fs->unregistered) {
        fs->unregistered(fs->name);
    }
    MemoryFree(fs->deviceName);
    fs->deviceName = nullptr;
    fs->destroy(fs);
    MemoryFree(fs);
}

} // namespace

bool FileSystemManagerOpen(int32_t maximum)
{
    gManager.head = nullptr;
    gManager.maximum = maximum;
    gManager.count = 0;
    gManager.open = true;
    gManager.lastError = 0;
    gManager.errorCallback = nullptr;
    gManager.defaultFs = nullptr;
    return true;
}

void FileSystemManagerClose()
{
    while (FileSystem* fs = gManager.head) {
        // The link is read before the file system is freed.
        gManager.head = fs->next;
        FreeFileSystem(fs);
    }
    gManager.count = 0;
    gManager.defaultFs = nullptr;
    gManager.open = false;
}

bool FileSystemManagerSetErrorCallback(int32_t which, FileSystemErrorCallback callback)
{
    // Only the value 1 is accepted; any other leaves the current callback in place.
    if (which != 1) {
        return false;
    }
    gManager.errorCallback = callback;
    return true;
}

uint32_t FileSystemManagerGetLastError()
{
    return gManager.lastError;
}

void FileSystemManagerSetLastError(uint32_t code)
{
    gManager.lastError = code;
}

void FileSystemManagerReportError(uint32_t code)
{
    Report(code);
}

bool FileSystemManagerIsRegistered(const char* name)
{
    for (FileSystem* fs = gManager.head; fs; fs = fs->next) {
        if (std::strcmp(fs->name, name) == 0) {
            return true;
        }
    }
    return false;
}

bool FileSystemManagerRegister(FileSystem* fs)
{
    if (!fs) {
        Report(kFileErrorNoFileSystem);
        return false;
    }
    // With a maximum of 2, the third registration is refused; a maximum of 0 or less skips the
    // test.
    if (gManager.maximum > 0 && gManager.count >= gManager.maximum) {
        Report(kFileErrorTooMany);
        return false;
    }
    // A duplicate name, compared with case, is refused without reporting an error. On any refusal
    // the caller still owns the file system; after success the manager frees it on unregistering
    // or closing.
    if (FileSystemManagerIsRegistered(fs->name)) {
        return false;
    }
    if (fs->registered) {
        fs->registered(fs->name);
    }
    // Adding at the head means that, of two file systems with the same device name, the later one
    // is found first.
    fs->next = gManager.head;
    gManager.head = fs;
    ++gManager.count;
    return true;
}

void FileSystemManagerUnregister(FileSystem* fs)
{
    // Walking the links rather than the nodes lets the head be removed like any other entry.
    for (FileSystem** link = &gManager.head; *link; link = &(*link)->next) {
        if (*link == fs) {
            *link = fs->next;
            --gManager.count;
            break;
        }
    }
    // Otherwise the default would point at freed memory.
    if (gManager.defaultFs == fs) {
        gManager.defaultFs = nullptr;
    }
    // This runs even if the search did not find it in the list, so the pointer must not be used
    // after the call.
    FreeFileSystem(fs);
}

FileSystem* FileSystemManagerFind(const char* name)
{
    for (FileSystem* fs = gManager.head; fs; fs = fs->next) {
        if (std::strcmp(fs->name, name) == 0) {
            return fs;
        }
    }
    Report(kFileErrorNotFound);
    return nullptr;
}

FileSystem* FileSystemManagerFindByDevice(const char* deviceName)
{
    for (FileSystem* fs = gManager.head; fs; fs = fs->next) {
        if (fs->deviceName && EqualIgnoringCase(fs->deviceName, deviceName)) {
            return fs;
        }
    }
    // No error is reported, because the caller may still try a longer prefix or the default.
    return nullptr;
}

FileSystem* FileSystemManagerGetFileSystemForName(const char* fileName)
{
    if (!gManager.head || !fileName) {
        Report(kFileErrorNotFound);
        return nullptr;
    }
    char device[kDeviceNameBuffer];
    // Tries the text up to and including each colon in turn: "a:b:c.txt" is looked up as "a:" and
    // then as "a:b:". Device names must therefore be registered with their colon.
    for (const char* colon = std::strchr(fileName, ':'); colon; colon = std::strchr(colon + 1, ':')) {
        size_t length = size_t(colon - fileName) + 1;
        // A prefix of 99 characters and its terminator just fill the buffer; later colons only
        // give longer prefixes, so the search ends.
        if (length >= kDeviceNameBuffer) {
            break;
        }
        std::memcpy(device, fileName, length);
        device[length] = '\0';
        if (FileSystem* fs = FileSystemManagerFindByDevice(device)) {
            return fs;
        }
    }
    if (!gManager.defaultFs) {
        Report(kFileErrorNotFound);
    }
    return gManager.defaultFs;
}

void FileSystemManagerSetDefault(FileSystem* fs)
{
    gManager.defaultFs = fs;
}

FileSystem* FileSystemManagerGetDefault()
{
    return gManager.defaultFs;
}

FileSlot* FileSystemManagerOpenFile(const char* fileName, uint32_t access, FileCompletionCallback callback,
                                    void* userData)
{
    FileSystem* fs = FileSystemManagerGetFileSystemForName(fileName);
    if (!fs) {
        return nullptr;
    }
    FileSlot* slot = nullptr;
    {
        // Finding a free slot and marking it happen under one lock, so two threads cannot take the
        // same slot. The lock is dropped before the file system's open, and the opening state
        // keeps the slot reserved meanwhile.
        std::lock_guard<std::mutex> lock(gManager.slotLock);
        // getSlot answers null past the last slot, so a null slot after the loop means that all
        // were taken.
        for (int32_t i = 0; (slot = fs->getSlot(fs, i)) != nullptr; ++i) {
            if (slot->state == kFileSlotFree) {
                slot->state = kFileSlotOpening;
                break;
            }
        }
    }
    if (!slot) {
        Report(kFileErrorNoFreeSlot);
        return nullptr;
    }
    if (fs->async) {
        access |= kFileAccessAsync;
    }
    // Clears what an earlier file may have left in the reused slot.
    slot->callback = nullptr;
    slot->userData = nullptr;
    // Set before open is called, so an operation that completes early finds its callback in place.
    // For a synchronous open the callback is dropped.
    if (access & kFileAccessAsync) {
        slot->pendingOperation = kFileOpOpen;
        slot->callback = callback;
        slot->userData = userData;
    }
    if (fs->open(fs, slot, fileName, access) != kFileOpenOk) {
        std::lock_guard<std::mutex> lock(gManager.slotLock);
        slot->state = kFileSlotFree;
        return nullptr;
    }
    slot->openedByManager = 2;
    return slot;
}

uint32_t FileSystemManagerModeToAccess(const char* mode)
{
    // The letters may stand anywhere in the mode. For example, "rb" gives 1, "r+" 11, "wb" 6, "w+"
    // 7, "a" 10 and "ab" 14. The 'b' changes the result only together with 'a', and a mode without
    // r, w or a gives 0.
    bool plus = std::strchr(mode, '+') != nullptr;
    uint32_t access = 0;
    if (std::strchr(mode, 'r')) {
        access = plus ? 11 : 1;
    }
    if (std::strchr(mode, 'w')) {
        access |= plus ? 7 : 6;
    }
    if (std::strchr(mode, 'a')) {
        access |= plus ? 11 : 10;
        if (std::strchr(mode, 'b')) {
            access |= 4;
        }
    }
    return access;
}

FileSlot* FileSystemManagerFOpen(const char* fileName, const char* mode)
{
    return FileSystemManagerOpenFile(fileName, FileSystemManagerModeToAccess(mode), nullptr, nullptr);
}

int32_t FileSystemManagerFClose(FileSlot* file)
{
    // Held across the file system's close, so the slot cannot be reused before it is finished. The
    // mutex is not recursive: a close function must not open or close files through the manager.
    std::lock_guard<std::mutex> lock(gManager.slotLock);
    file->openedByManager = 0;
    // A file system's close leaves the state failed when the file written
    // could not be completed.
    file->fileSystem->close(file);
    // Read before the state is overwritten; the slot is released whether or not the close
    // succeeded.
    const bool failed = file->state == kFileSlotFailed;
    file->state = kFileSlotFree;
    file->discard = 0;
    return failed ? -1 : 0;
}

void FileSystemManagerFAbandon(FileSlot* file)
{
    // Set before closing so that the file system's close can see it; FileSystemManagerFClose
    // resets it for the slot's next file.
    file->discard = 1;
    FileSystemManagerFClose(file);
}

size_t FileSystemManagerFRead(void* buffer, size_t size, size_t count, FileSlot* file)
{
    // Keeps the division below from dividing by zero and the product from overflowing.
    if (size == 0 || count > SIZE_MAX / size) {
        return 0;
    }
    // Counts whole items: 10 bytes read with a size of 4 give 2, although the file system has read
    // all 10.
    return file->fileSystem->read(file, buffer, size * count) / size;
}

size_t FileSystemManagerFWrite(const void* buffer, size_t size, size_t count, FileSlot* file)
{
    if (size == 0 || count > SIZE_MAX / size) {
        return 0;
    }
    return file->fileSystem->write(file, buffer, size * count) / size;
}

int32_t FileSystemManagerFSeek(FileSlot* file, int64_t offset, int32_t whence)
{
    if (whence < 0 || whence > 2) {
        return -1;
    }
    // Marked before the call, so the state is not set to pending over a result the seek has
    // already left.
    if (file->async) {
        file->pendingOperation = kFileOpSeek;
        file->state = kFileSlotPending;
    }
    // The file system numbers the origins from 1, so 0, 1 and 2 become 1, 2 and 3.
    return file->fileSystem->seek(file, offset, whence + 1) < 0 ? -1 : 0;
}

int64_t FileSystemManagerFTell(FileSlot* file)
{
    if (!file || file->openFlag != 1) {
        return -1;
    }
    return int64_t(file->position);
}

bool FileSystemManagerFEof(FileSlot* file)
{
    return file->fileSystem->endOfFile(file) != 0;
}

char* FileSystemManagerFGets(char* buffer, int32_t n, FileSlot* file)
{
    // There must be room for one character and the terminator.
    if (n < 2) {
        return nullptr;
    }
    // Reads as much as fits in one go, then gives back what follows the first line by seeking, so
    // the file must be able to seek backwards. With n 10 and "ab\r\ncdefg", 9 bytes are read, the
    // line kept is "ab\n", 4 bytes are consumed and the position moves back by 5.
    size_t read = file->fileSystem->read(file, buffer, size_t(n - 1));
    if (read == 0) {
        return nullptr;
    }
    size_t length = read;
    size_t removed = 0;
    for (size_t i = 0; i < length; ++i) {
        if (buffer[i] == '\r' && i + 1 < length && buffer[i + 1] == '\n') {
            std::memmove(buffer + i, buffer + i + 1, length - i - 1);
            --length;
            ++removed;
        }
        // After a '\r' is removed, its '\n' has moved to this same index, so it is tested in the
        // same pass.
        if (buffer[i] == '\n') {
            // The removed '\r' characters no longer count in i but were read from the file, so
            // they are added back.
            size_t consumed = i + 1 + removed;
            length = i + 1;
            if (consumed < read) {
                file->fileSystem->seek(file, -int64_t(read - consumed), kFileSeekCurrent);
            }
            break;
        }
    }
    // At most n - 1 bytes were read, so the terminator fits.
    buffer[length] = '\0';
    return buffer;
}

size_t FileSystemManagerFPuts(const char* text, FileSlot* file)
{
    size_t length = std::strlen(text);
    // An empty text never reaches the file system. No line end is added.
    return length ? file->fileSystem->write(file, text, length) : 0;
}

bool FileSystemManagerFileExists(const char* fileName)
{
    FileSystem* fs = FileSystemManagerGetFileSystemForName(fileName);
    // A name that no file system takes is reported as an error as well as answered false.
    return fs && fs->exists(fs, fileName) != 0;
}

void FileSystemManagerPollAll()
{
    for (FileSystem* fs = gManager.head; fs; fs = fs->next) {
        FileSlot* slot;
        for (int32_t i = 0; (slot = fs->getSlot(fs, i)) != nullptr; ++i) {
            // Slots in every state but free are passed on, including those still opening.
            if (slot->state != kFileSlotFree) {
                fs->wait(slot, false);
            }
        }
    }
}
