// File operations for the filler on the Win32 file API: append-only handles that never follow a reparse point.
#include <windows.h>

#include <string>

#include "platform/files.h"
#include "platform/files_win32.h"
#include "platform/message_pump.h"
#include "platform/utf16_win32.h"

namespace plat {

struct FileHandle {
    HANDLE handle;
};

namespace {
int KORRIMEL_SYSCALL FileInformation(void* file, void* info) {
    return ::GetFileInformationByHandle(file, static_cast<BY_HANDLE_FILE_INFORMATION*>(info));
}
}  // namespace

FileCalls& Files() {
    static FileCalls calls{&::FlushFileBuffers, &FileInformation};
    return calls;
}

namespace {

struct FlushJob {
    std::function<int(void* file)> flush;
    HANDLE handle;
    bool ok;
};

DWORD WINAPI FlushOnItsOwnThread(void* param) {
    auto* job = static_cast<FlushJob*>(param);
    job->ok = job->flush(job->handle) != 0;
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
HANDLE OpenChecked(const std::string& name, DWORD access, DWORD disposition, DWORD refusedAttributes) {
    // Names reach us as UTF-8 from the window; the wide API takes any name the user can type,
    // where the ANSI one would turn letters outside the code page into question marks.
    const auto wide = StrictUtf16FromUtf8(name);
    if (!wide) return INVALID_HANDLE_VALUE;
    HANDLE h = ::CreateFileW(wide->c_str(), access, FILE_SHARE_READ, nullptr, disposition,
                             FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return h;
    if (!IsRegularDiskFile(h, refusedAttributes)) {
        ::CloseHandle(h);
        return INVALID_HANDLE_VALUE;
    }
    return h;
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
    // Append-only access, without FILE_WRITE_DATA: the system puts every write after the content,
    // so nothing the file holds can be overwritten. A read-only file refuses this access.
    HANDLE h = OpenChecked(name, FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE, OPEN_EXISTING,
                           FILE_ATTRIBUTE_READONLY);
    if (h == INVALID_HANDLE_VALUE) return nullptr;
    return new FileHandle{h};
}

bool WriteAll(FileHandle* file, const void* data, std::size_t size) {
    if (file == nullptr) return false;
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const DWORD part = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
        DWORD written = 0;
        // A full disk fails the call (ERROR_DISK_FULL) or writes nothing; both end the fill.
        if (!::WriteFile(file->handle, p, part, &written, nullptr) || written == 0) return false;
        p += written;
        size -= written;
    }
    return true;
}

bool FlushFile(FileHandle* file) {
    if (file == nullptr) return false;
    FlushJob job{Files().flushFileBuffers, file->handle, false};
    // On a slow or remote disk the flush takes seconds: it runs on a thread of its own while this one keeps the
    // window answering (a repaint, a STOP click) through the event pass. That thread runs nothing but the system
    // call, so it needs none of the C runtime's thread set-up.
    HANDLE thread = ::CreateThread(nullptr, 0, &FlushOnItsOwnThread, &job, 0, nullptr);
    if (thread == nullptr) return job.flush(file->handle) != 0;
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
    const BOOL ok = ::CloseHandle(file->handle);
    delete file;
    return ok != 0;
}

}  // namespace plat
