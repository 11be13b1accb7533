// File operations for the filler on the Win32 file API: append-only handles that never follow a reparse point.
#include <windows.h>

#include <string>

#include "platform/chunk_writer_win32.h"
#include "platform/files.h"
#include "platform/files_win32.h"
#include "platform/message_pump.h"
#include "platform/utf16_win32.h"

namespace plat {

// Unbuffered where the file's end allows it and the filesystem takes it, else through the system's cache
// (chunk_writer_win32.h). The name is kept for opening the file again cached when an unbuffered write is turned down.
struct FileHandle {
    std::string name;
    HANDLE handle;
    ChunkWriter writer;
};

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

struct FlushJob {
    ChunkWriter* writer;
    bool ok;
};

DWORD WINAPI FlushOnItsOwnThread(void* param) {
    auto* job = static_cast<FlushJob*>(param);
    job->ok = job->writer->Finish();
    return 0;
}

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

}  // namespace

bool FileExists(const std::string& name) {
    // Attributes of the name itself: a link counts as there even when its target is not.
    const auto wide = StrictUtf16FromUtf8(name);
    return wide && ::GetFileAttributesW(wide->c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool CreateEmptyFile(const std::string& name) {
    // CREATE_NEW: whatever appeared at the name since the caller looked is left alone.
    HANDLE h = OpenChecked(name, GENERIC_WRITE | FILE_READ_ATTRIBUTES, CREATE_NEW, 0);
    return h != INVALID_HANDLE_VALUE && ::CloseHandle(h) != 0;
}

FileHandle* OpenForAppend(const std::string& name) {
    // Unbuffered first, so that the fill's chunks go to the device rather than fill the system's cache; a
    // filesystem that refuses that at the open, or a file whose end is off a sector boundary, gets the cache.
    HANDLE h = OpenAppending(name, FILE_FLAG_NO_BUFFERING);
    if (h != INVALID_HANDLE_VALUE) {
        BY_HANDLE_FILE_INFORMATION info{};
        const bool known = Files().getFileInformationByHandle(h, &info) != 0;
        const unsigned long long end = (static_cast<unsigned long long>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
        if (known && UnbufferedFits(end)) return new FileHandle{name, h, ChunkWriter(h, ChunkPath::Unbuffered)};
        ::CloseHandle(h);
    }
    h = OpenAppending(name, 0);
    if (h == INVALID_HANDLE_VALUE) return nullptr;
    return new FileHandle{name, h, ChunkWriter(h, ChunkPath::Cached)};
}

bool WriteAll(FileHandle* file, const void* data, std::size_t size) {
    if (file == nullptr) return false;
    ChunkWriter::Result result = file->writer.Write(data, size);
    if (result != ChunkWriter::Result::Refused) return result == ChunkWriter::Result::Written;
    // Turned down before a byte was written: the same chunk through the system's cache, on a handle opened and
    // checked as the first was. The first shares no writing, so it goes before.
    ::CloseHandle(file->handle);
    file->handle = OpenAppending(file->name, 0);
    file->writer = ChunkWriter(file->handle, ChunkPath::Cached);
    if (file->handle == INVALID_HANDLE_VALUE) return false;
    return file->writer.Write(data, size) == ChunkWriter::Result::Written;
}

bool FlushFile(FileHandle* file) {
    if (file == nullptr) return false;
    FlushJob job{&file->writer, false};
    // On a slow or remote disk the flush takes seconds: it runs on a thread of its own while this one keeps the
    // window answering (a repaint, a STOP click) through the event pass. That thread runs nothing but the system
    // call, so it needs none of the C runtime's thread set-up.
    HANDLE thread = ::CreateThread(nullptr, 0, &FlushOnItsOwnThread, &job, 0, nullptr);
    if (thread == nullptr) return file->writer.Finish();
    for (;;) {
        const DWORD woke = ::MsgWaitForMultipleObjects(1, &thread, FALSE, INFINITE, QS_ALLINPUT);
        if (woke == WAIT_OBJECT_0 + 1) {
            PumpMessages();
            continue;
        }
        // The job lives in this frame: never return before the thread is done with it.
        if (woke != WAIT_OBJECT_0) ::WaitForSingleObject(thread, INFINITE);
        break;
    }
    ::CloseHandle(thread);
    return job.ok;
}

bool CloseFile(FileHandle* file) {
    if (file == nullptr) return false;
    const bool ok = file->handle != INVALID_HANDLE_VALUE && ::CloseHandle(file->handle) != 0;
    delete file;
    return ok;
}

}  // namespace plat
