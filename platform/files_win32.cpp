// File operations for the filler on the Win32 file API: append-only handles that never follow a reparse point.
// Every call on a drive runs on the drive's thread, bounded (drive_questions.h); the calls themselves are plain
// synchronous code.
#include <windows.h>

#include <cctype>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/chunk_writer_win32.h"
#include "platform/drive_questions.h"
#include "platform/files.h"
#include "platform/files_win32.h"
#include "platform/fill_file.h"
#include "platform/utf16_win32.h"

namespace plat {

// The handle, once open touched only by the drive's thread, in the calls that the window's thread hands it one at
// a time (or that it runs on its own once a call was given up on).
struct OpenFile {
    std::string name;  // for opening the file again through the cache when an unbuffered write is turned down
    HANDLE handle = INVALID_HANDLE_VALUE;
    // Unbuffered where the file's end allows it and the filesystem takes it, else through the system's cache
    // (chunk_writer_win32.h).
    ChunkWriter writer{INVALID_HANDLE_VALUE, ChunkPath::Cached};
    unsigned long long openedSize = 0;  // the file's size when it was opened
    // A chunk failed: the one sent on ahead of its answer writes nothing.
    bool failed = false;
    // Where the chunk being written started, and whether it went in whole: a chunk that a write given up on left
    // half written is taken off again before the handle is closed.
    unsigned long long chunkStart = 0;
    bool chunkWhole = true;
};

struct FileHandle : FillFile {
    std::shared_ptr<OpenFile> file;
};

std::string DriveOfName(const std::string& name) {
    const char first = name.empty() ? '\0' : static_cast<char>(std::tolower(static_cast<unsigned char>(name[0])));
    if (name.size() >= 2 && first >= 'a' && first <= 'z' && name[1] == ':') return std::string(1, first) + ":";
    // \\server\share\...: the share, which is what stops answering when its server goes.
    if (name.size() > 2 && (name[0] == '\\' || name[0] == '/') && (name[1] == '\\' || name[1] == '/')) {
        const std::size_t server = name.find_first_of("\\/", 2);
        const std::size_t share = server == std::string::npos ? server : name.find_first_of("\\/", server + 1);
        return name.substr(0, share);
    }
    return name;
}

namespace {
int KORRIMEL_SYSCALL FileInformation(void* file, void* info) {
    return ::GetFileInformationByHandle(file, static_cast<BY_HANDLE_FILE_INFORMATION*>(info));
}
void* KORRIMEL_SYSCALL CreateFileShared(const wchar_t* name, unsigned long access, unsigned long disposition,
                                        unsigned long flags) {
    return ::CreateFileW(name, access, FILE_SHARE_READ, nullptr, disposition, flags, nullptr);
}
int KORRIMEL_SYSCALL WriteWhole(void* file, const void* data, unsigned long size, unsigned long* written) {
    return ::WriteFile(file, data, size, written, nullptr);
}
}  // namespace

FileCalls& Files() {
    static FileCalls calls{&::FlushFileBuffers, &FileInformation, &CreateFileShared, &WriteWhole};
    return calls;
}

namespace {

// A plain file on a disk: not a directory, not a device or pipe, not a link or junction planted at the name,
// and no other name for the same data (a hard link), whose file the fill would grow as well.
// For appending, also not read-only: Windows refuses that access itself, but Wine run as root does not
// (it leaves the check to the Unix permissions, which root passes), so we ask as well.
bool IsRegularDiskFile(HANDLE h, DWORD refusedAttributes) {
    if (::GetFileType(h) != FILE_TYPE_DISK) return false;
    BY_HANDLE_FILE_INFORMATION info{};
    if (Files().getFileInformationByHandle(h, &info) == 0) return false;
    if (info.nNumberOfLinks > 1) return false;
    refusedAttributes |= FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;
    return (info.dwFileAttributes & refusedAttributes) == 0;
}

// FILE_FLAG_OPEN_REPARSE_POINT opens a symbolic link or junction itself rather than its target,
// so the check above sees it and the fill never lands in a file the name only points to.
HANDLE OpenChecked(const std::string& name, DWORD access, DWORD disposition, DWORD refusedAttributes, DWORD flags = 0) {
    // Names reach us as UTF-8 from the window; the wide API takes any name the user can type,
    // where the ANSI one would turn letters outside the code page into question marks.
    const auto wide = StrictUtf16FromUtf8(name);
    if (!wide) return INVALID_HANDLE_VALUE;
    HANDLE h = Files().createFile(wide->c_str(), access, disposition,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT | flags);
    if (h == INVALID_HANDLE_VALUE) return h;
    if (!IsRegularDiskFile(h, refusedAttributes)) {
        ::CloseHandle(h);
        return INVALID_HANDLE_VALUE;
    }
    return h;
}

// Append-only access, without FILE_WRITE_DATA: the system puts every write after the content, so nothing the file
// holds can be overwritten. A read-only file refuses this access.
HANDLE OpenAppending(const std::string& name, DWORD flags) {
    return OpenChecked(name, FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE, OPEN_EXISTING,
                       FILE_ATTRIBUTE_READONLY, flags);
}

// ---- The calls on the drive's thread: synchronous, no event pass ----

unsigned long long SizeOf(const BY_HANDLE_FILE_INFORMATION& info) {
    return (static_cast<unsigned long long>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
}

// Unbuffered first, so that the fill's chunks go to the device rather than fill the system's cache; a filesystem
// that refuses that at the open, or a file whose end is off a sector boundary, gets the cache.
OpenFile OpenForFill(const std::string& name) {
    OpenFile file;
    file.name = name;
    HANDLE h = OpenAppending(name, FILE_FLAG_NO_BUFFERING);
    if (h != INVALID_HANDLE_VALUE) {
        BY_HANDLE_FILE_INFORMATION info{};
        const bool known = Files().getFileInformationByHandle(h, &info) != 0;
        const unsigned long long end = SizeOf(info);
        if (known && UnbufferedFits(end)) {
            file.openedSize = file.chunkStart = end;
            file.handle = h;
            file.writer = ChunkWriter(h, ChunkPath::Unbuffered);
            return file;
        }
        ::CloseHandle(h);
    }
    file.handle = OpenAppending(name, 0);
    file.writer = ChunkWriter(file.handle, ChunkPath::Cached);
    BY_HANDLE_FILE_INFORMATION info{};
    if (file.handle != INVALID_HANDLE_VALUE && Files().getFileInformationByHandle(file.handle, &info) == 0) {
        // Without its size the file cannot be taken back to its last chunk: no fill.
        ::CloseHandle(std::exchange(file.handle, INVALID_HANDLE_VALUE));
    }
    file.openedSize = file.chunkStart = SizeOf(info);
    return file;
}

bool WriteChunkOnce(OpenFile& file, const void* data, std::size_t size) {
    const ChunkWriter::Result result = file.writer.Write(data, size);
    if (result != ChunkWriter::Result::Refused) return result == ChunkWriter::Result::Written;
    // Turned down before a byte was written: the same chunk through the system's cache, on a handle opened and
    // checked as the first was. The first shares no writing, so it goes before.
    ::CloseHandle(std::exchange(file.handle, INVALID_HANDLE_VALUE));
    file.handle = OpenAppending(file.name, 0);
    file.writer = ChunkWriter(file.handle, ChunkPath::Cached);
    if (file.handle == INVALID_HANDLE_VALUE) return false;
    return file.writer.Write(data, size) == ChunkWriter::Result::Written;
}

bool WriteChunk(OpenFile& file, const void* data, std::size_t size) {
    if (file.failed) return false;
    file.chunkWhole = false;
    file.failed = !WriteChunkOnce(file, data, size);
    file.chunkWhole = !file.failed;
    if (file.chunkWhole) file.chunkStart += size;
    return !file.failed;
}

// Takes the file back to `end`. The fill's handle may only append, so a handle that may set the file's end is
// opened by name for it, once the fill's is closed (it shares no writing), and used only when it is seen to lead to
// the same file (volume and file index); it then serves the flush and the close.
bool CutBack(OpenFile& file, unsigned long long end) {
    BY_HANDLE_FILE_INFORMATION before{};
    if (Files().getFileInformationByHandle(file.handle, &before) == 0) return false;
    if (SizeOf(before) <= end) return true;
    ::CloseHandle(std::exchange(file.handle, INVALID_HANDLE_VALUE));
    HANDLE h = OpenChecked(file.name, GENERIC_WRITE | FILE_READ_ATTRIBUTES, OPEN_EXISTING, FILE_ATTRIBUTE_READONLY);
    if (h == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION now{};
    const bool same = Files().getFileInformationByHandle(h, &now) != 0 &&
                      now.dwVolumeSerialNumber == before.dwVolumeSerialNumber &&
                      now.nFileIndexHigh == before.nFileIndexHigh && now.nFileIndexLow == before.nFileIndexLow;
    if (!same) {
        ::CloseHandle(h);
        return false;
    }
    file.handle = h;
    file.writer = ChunkWriter(h, ChunkPath::Cached);
    LARGE_INTEGER at{};
    at.QuadPart = static_cast<LONGLONG>(end);
    return ::SetFilePointerEx(h, at, nullptr, FILE_BEGIN) != 0 && ::SetEndOfFile(h) != 0;
}

// Takes the file back to `end`, unless a chunk failed (which then wrote nothing after it).
bool CutBackTo(OpenFile& file, unsigned long long end) { return file.failed || CutBack(file, end); }

bool FlushCache(OpenFile& file) { return file.writer.Finish(); }

bool CloseOpenFile(OpenFile& file) {
    if (file.handle == INVALID_HANDLE_VALUE) return true;
    return ::CloseHandle(std::exchange(file.handle, INVALID_HANDLE_VALUE)) != 0;
}

// What the drive's thread does with a file the window's thread gave up on, once the call it is stuck in returns.
void CloseGivenUp(OpenFile& file) {
    if (file.handle != INVALID_HANDLE_VALUE && !file.chunkWhole) CutBack(file, file.chunkStart);
    CloseOpenFile(file);
}

// ---- The window's side ----

void GiveUp(FileHandle& handle) {
    if (handle.lost) return;
    handle.lost = true;
    *handle.abandoned = true;
    LeaveWithDrive(handle.drive, [file = handle.file] { CloseGivenUp(*file); });
}

// Runs `call` on the file's drive thread, within the drive's bound (at least `atLeast`). False when the call
// failed, and when it did not return in time: the file is then given up on.
bool OnFilesDrive(FileHandle& handle, std::function<bool(OpenFile&)> call,
                  std::chrono::milliseconds atLeast = std::chrono::milliseconds(0)) {
    if (handle.lost) return false;
    return AskDriveWhether(
        handle.drive, [file = handle.file, call = std::move(call)] { return call(*file); },
        [&handle] { GiveUp(handle); }, atLeast);
}

// Sends a chunk to the file's drive; nullopt when the drive refuses it (still busy with a call given up on).
std::optional<DriveTicket> SendChunk(FileHandle& handle, const void* data, std::size_t size,
                                     const std::shared_ptr<bool>& written) {
    return SendToDrive(handle.drive, [file = handle.file, abandoned = handle.abandoned, data, size, written] {
        *written = !*abandoned && WriteChunk(*file, data, size);
    });
}

// A chunk sent ahead that no call reported (the fill stopped, or its event pass failed) is taken off the file again,
// which then ends with the chunks reported written, as if it had never been sent.
bool TakeBackAhead(FileHandle& handle) {
    if (!handle.ahead) return true;
    handle.ahead.reset();
    return OnFilesDrive(handle, [end = handle.reportedEnd](OpenFile& f) { return CutBackTo(f, end); });
}

}  // namespace

bool FileExists(const std::string& name) {
    // Attributes of the name itself: a link counts as there even when its target is not.
    std::function<bool()> question = [name] {
        const auto wide = StrictUtf16FromUtf8(name);
        return wide && ::GetFileAttributesW(wide->c_str()) != INVALID_FILE_ATTRIBUTES;
    };
    return AskDriveFor(DriveOfName(name), std::move(question)).value_or(false);
}

bool CreateEmptyFile(const std::string& name) {
    // CREATE_NEW: whatever appeared at the name since the caller looked is left alone.
    std::function<bool()> question = [name] {
        HANDLE h = OpenChecked(name, GENERIC_WRITE | FILE_READ_ATTRIBUTES, CREATE_NEW, 0);
        return h != INVALID_HANDLE_VALUE && ::CloseHandle(h) != 0;
    };
    return AskDriveFor(DriveOfName(name), std::move(question)).value_or(false);
}

FileHandle* OpenForAppend(const std::string& name) {
    std::function<OpenFile()> question = [name] { return OpenForFill(name); };
    // An open that succeeds after the fill gave up on it is closed again at once.
    std::function<void(OpenFile&)> discard = [](OpenFile& late) { CloseOpenFile(late); };
    const std::string drive = DriveOfName(name);
    std::optional<OpenFile> opened = AskDriveFor(drive, std::move(question), std::move(discard));
    if (!opened || opened->handle == INVALID_HANDLE_VALUE) return nullptr;
    const unsigned long long size = opened->openedSize;
    auto file = std::make_shared<OpenFile>(std::move(*opened));
    auto* handle = new FileHandle;
    handle->drive = drive;
    handle->reportedEnd = size;
    handle->cutBackNow = [open = file](uint64_t end) {
        CutBackTo(*open, end);
        return true;
    };
    handle->file = std::move(file);
    AddOpenFill(handle);
    return handle;
}

bool WriteAll(FileHandle* file, const void* data, std::size_t size, bool again) {
    if (file == nullptr || file->lost) return false;
    // The chunk is the filler's, which lives as long as the program: a write given up on may still read it.
    return WriteChunkSendingNext(
        *file, size, again,
        [file, data, size](const std::shared_ptr<bool>& written) { return SendChunk(*file, data, size, written); },
        [file] { GiveUp(*file); });
}

bool FlushFile(FileHandle* file) {
    if (file == nullptr || !TakeBackAhead(*file)) return false;
    // The system's cache holds the whole fill until now, which a slow disk takes a while to write: the flush is
    // waited for up to the longest bound, the window live throughout.
    return OnFilesDrive(*file, &FlushCache, kDriveAnswerCeiling);
}

bool CloseFile(FileHandle* file) {
    if (file == nullptr) return false;
    // The handle goes however the close ends, also when an event pass in its waits throws (which goes on to the
    // caller): the file was given up on then, and its drive's thread closes it.
    const std::unique_ptr<FileHandle, void (*)(FileHandle*)> release(file, [](FileHandle* f) {
        RemoveOpenFill(f);
        delete f;
    });
    // Closed whether or not the chunk sent ahead could be taken back.
    const bool cut = TakeBackAhead(*file);
    return OnFilesDrive(*file, &CloseOpenFile) && cut;
}

}  // namespace plat
