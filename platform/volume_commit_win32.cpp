// Committing a drive's free-space figure: nothing on Windows, the host's syncfs under Wine.
#include "platform/volume_commit_win32.h"

#include <windows.h>

#include <optional>
#include <string>

#include "platform/utf16_win32.h"
#include "platform/wine_win32.h"

namespace plat {
namespace {

// Wine's own exports, looked up by name: kernel32's Unix name of a DOS path (allocated on the process heap), and
// ntdll's start of a Unix program, which waits for it when asked to and gives its exit status, 0 for success.
using UnixFileNameFn = char*(WINAPI*)(const wchar_t* dosName);
using UnixSpawnFn = LONG(__cdecl*)(char* const argv[], int wait);

template <class Fn>
Fn WineExport(const char* module, const char* name) {
    HMODULE handle = ::GetModuleHandleA(module);
    FARPROC proc = handle != nullptr ? ::GetProcAddress(handle, name) : nullptr;
    // FARPROC's declared signature is unrelated to the real one: the cast goes through void.
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(proc));
}

}  // namespace

bool CommitVolumeOf(const std::string& path) {
    if (!UnderWine()) return true;
    static const auto unixFileName = WineExport<UnixFileNameFn>("kernel32.dll", "wine_get_unix_file_name");
    static const auto spawn = WineExport<UnixSpawnFn>("ntdll.dll", "__wine_unix_spawnvp");
    const std::optional<std::wstring> wide = StrictUtf16FromUtf8(path);
    if (unixFileName == nullptr || spawn == nullptr || !wide) return false;
    char* unixName = unixFileName(wide->c_str());
    if (unixName == nullptr) return false;
    // The name goes to the program as one argument, with no shell between: nothing in it is read as a command. The
    // flush before has written the data; what is left is the filesystem's own commit (milliseconds on btrfs), and
    // starting the program (some 20 ms).
    char program[] = "sync";
    char onlyThisFilesystem[] = "-f";
    char* const argv[] = {program, onlyThisFilesystem, unixName, nullptr};
    const LONG status = spawn(argv, TRUE);
    ::HeapFree(::GetProcessHeap(), 0, unixName);
    return status == 0;
}

}  // namespace plat
