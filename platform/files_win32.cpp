// File operations for the filler on the Win32 file API: append-only handles that never follow a reparse point, each
// asked on its drive's thread (drive_questions.h), and the fill's four calls on its file (fill_file.h) over the chunk
// writer (chunk_writer_win32.h).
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
#include "platform/volume_commit_win32.h"

namespace plat {

// The handle, once open touched only by the drive's thread, in the calls that the window's thread hands it one at
// a time (or that it runs on its own once a call was given up on).
struct SystemFile {
    std::string name;  // for opening the file again through the cache when an unbuffered write is turned down
    HANDLE handle = INVALID_HANDLE_VALUE;
    // Unbuffered where the file's end allows it and the filesystem takes it, else through the system's cache
    // (chunk_writer_win32.h).
    ChunkWriter writer{INVALID_HANDLE_VALUE, ChunkPath::Cached};
    unsigned long long end = 0;  // the file's size after what the fill wrote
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
// that refuses that at the open, or a file whose end is off a sector boundary, gets the cache. Null when the file
// cannot be opened, or its size cannot be had (without it the file cannot be taken back to its last chunk).
std::shared_ptr<SystemFile> OpenForFill(const std::string& name) {
    auto file = std::make_shared<SystemFile>();
    file->name = name;
    HANDLE h = OpenAppending(name, FILE_FLAG_NO_BUFFERING);
    if (h != INVALID_HANDLE_VALUE) {
        BY_HANDLE_FILE_INFORMATION info{};
        const bool known = Files().getFileInformationByHandle(h, &info) != 0;
        if (known && UnbufferedFits(SizeOf(info))) {
            file->end = SizeOf(info);
            file->handle = h;
            file->writer = ChunkWriter(h, ChunkPath::Unbuffered);
            return file;
        }
        ::CloseHandle(h);
    }
    file->handle = OpenAppending(name, 0);
    if (file->handle == INVALID_HANDLE_VALUE) return nullptr;
    BY_HANDLE_FILE_INFORMATION info{};
    if (Files().getFileInformationByHandle(file->handle, &info) == 0) {
        ::CloseHandle(file->handle);
        return nullptr;
    }
    file->end = SizeOf(info);
    file->writer = ChunkWriter(file->handle, ChunkPath::Cached);
    return file;
}

bool WriteOnce(SystemFile& file, const void* data, std::size_t size) {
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

// The file's size now; false where it cannot be had.
bool SizeNow(HANDLE h, unsigned long long& size) {
    LARGE_INTEGER now{};
    if (::GetFileSizeEx(h, &now) == 0) return false;
    size = static_cast<unsigned long long>(now.QuadPart);
    return true;
}

}  // namespace

// The whole fill may wait in the system's cache until the flush (a cached handle, or Wine, which opens every file
// through the cache): the flush is waited for up to the longest bound, the window live throughout.
const std::chrono::milliseconds kFlushStepAtLeast = kDriveAnswerCeiling;

bool AppendChunk(SystemFile& file, const void* data, std::size_t size) {
    if (file.handle == INVALID_HANDLE_VALUE) return false;
    const unsigned long long expected = file.end + size;
    const bool written = WriteOnce(file, data, size);
    // The handle only appends, so the chunk went to the file's end: where the fill counts it unless another program
    // cut the file short or wrote to it meanwhile (a Unix program under Wine; Windows shares no writing).
    unsigned long long now = 0;
    if (file.handle == INVALID_HANDLE_VALUE || !SizeNow(file.handle, now)) return false;
    file.end = now;
    return written && now == expected;
}

// Takes the file back to `end`. The fill's handle may only append, so a handle that may set the file's end is
// opened by name for it, once the fill's is closed (it shares no writing), and used only when it is seen to lead to
// the same file (volume and file index); it then serves the flush and the close.
bool CutBack(SystemFile& file, uint64_t end) {
    BY_HANDLE_FILE_INFORMATION before{};
    if (file.handle == INVALID_HANDLE_VALUE || Files().getFileInformationByHandle(file.handle, &before) == 0)
        return false;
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
    if (::SetFilePointerEx(h, at, nullptr, FILE_BEGIN) == 0 || ::SetEndOfFile(h) == 0) return false;
    file.end = end;
    return true;
}

bool FlushStep(SystemFile& file, bool& more) {
    more = false;
    if (file.handle == INVALID_HANDLE_VALUE || !file.writer.Finish()) return false;
    // The data is on the device: a commit that cannot be had only leaves the drive's free space behind for a while.
    CommitVolumeOf(file.name);
    return true;
}

bool CloseSystemFile(SystemFile& file) {
    if (file.handle == INVALID_HANDLE_VALUE) return true;
    return ::CloseHandle(std::exchange(file.handle, INVALID_HANDLE_VALUE)) != 0;
}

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
    std::function<std::shared_ptr<SystemFile>()> question = [name] { return OpenForFill(name); };
    // An open that succeeds after the fill gave up on it is closed again at once.
    std::function<void(std::shared_ptr<SystemFile>&)> discard = [](std::shared_ptr<SystemFile>& late) {
        if (late) CloseSystemFile(*late);
    };
    const std::string drive = DriveOfName(name);
    std::optional<std::shared_ptr<SystemFile>> opened = AskDriveFor(drive, std::move(question), std::move(discard));
    if (!opened || !*opened) return nullptr;
    const unsigned long long size = (*opened)->end;
    return NewFillHandle(drive, std::move(*opened), size);
}

}  // namespace plat
