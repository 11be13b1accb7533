// The drive letters that Windows reports, with their volume labels, for the drive selector.
#include <windows.h>

#include <cctype>
#include <functional>
#include <optional>
#include <string>

#include "platform/drive_questions.h"
#include "platform/drives.h"
#include "platform/files_win32.h"
#include "platform/utf16_win32.h"

namespace plat {
namespace {

// An empty card reader or CD drive must not ask the user to insert a disk while we only look at it.
class QuietErrors {
public:
    QuietErrors() : saved_(::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX)) {}
    ~QuietErrors() { ::SetErrorMode(saved_); }
    QuietErrors(const QuietErrors&) = delete;
    QuietErrors& operator=(const QuietErrors&) = delete;

private:
    UINT saved_;
};

char LowerLetter(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

bool IsDriveLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The letter of a path that starts "x:"; 0 for a UNC path or anything else.
char LetterOfPath(const std::string& path) {
    return path.size() >= 2 && IsDriveLetter(path[0]) && path[1] == ':' ? LowerLetter(path[0]) : 0;
}

void ReadVolume(const char* root, UINT type, DriveEntry& entry) {
    // The list is built every time it opens, so nothing is asked that may keep it waiting: floppies and card readers
    // are not spun up for a label, and network drives are not asked at all (a mapped drive whose server has gone
    // can hold the call for many seconds). Those show no label.
    if (type == DRIVE_REMOVABLE || type == DRIVE_REMOTE) return;
    const wchar_t wideRoot[] = {static_cast<wchar_t>(root[0]), L':', L'\\', L'\0'};
    // Read wide: a label may hold letters outside the ANSI code page, and the window shows UTF-8.
    wchar_t label[MAX_PATH + 1] = {};
    wchar_t fileSystem[MAX_PATH + 1] = {};
    if (::GetVolumeInformationW(wideRoot, label, MAX_PATH + 1, nullptr, nullptr, nullptr, fileSystem, MAX_PATH + 1)) {
        // The selector shows the label in brackets after the letter, "c: [SYSTEM]"; nothing when there is none.
        const std::string name = Utf8FromUtf16(label);
        if (!name.empty()) entry.location = "[" + name + "]";
        entry.fileSystem = Utf8FromUtf16(fileSystem);
    }
}

std::string CurrentDirectory() {
    const DWORD needed = ::GetCurrentDirectoryA(0, nullptr);
    if (needed == 0) return {};
    std::string path(needed, '\0');
    const DWORD length = ::GetCurrentDirectoryA(needed, path.data());
    if (length == 0 || length >= needed) return {};
    path.resize(length);
    return path;
}

}  // namespace

// Windows gives out the letters itself: the selection changes nothing here.
std::vector<DriveEntry> ListDrives(char) {
    QuietErrors quiet;
    std::vector<DriveEntry> drives;
    const DWORD mask = ::GetLogicalDrives();
    for (int i = 0; i < 26; ++i) {
        if ((mask & (DWORD{1} << i)) == 0) continue;
        DriveEntry entry;
        entry.letter = static_cast<char>('a' + i);
        const std::string root = {static_cast<char>('A' + i), ':', '\\'};
        // Each entry is looked at again: Wine keeps a drive in the logical-drive mask until its server ends, after its
        // link in dosdevices is gone. Asked on the drive's thread: under Wine the type is the folder's, and a folder
        // on a share that has stopped answering does not answer that either.
        std::function<DriveEntry()> question = [root, entry] {
            DriveEntry answer = entry;
            const UINT type = ::GetDriveTypeA(root.c_str());
            if (type == DRIVE_NO_ROOT_DIR) return DriveEntry{0, {}, {}};
            ReadVolume(root.c_str(), type, answer);
            return answer;
        };
        const std::optional<DriveEntry> answer = AskDriveFor(DriveOfName(root), std::move(question));
        // A drive that does not answer is listed all the same, without a label: the user may pick it, and its
        // Test then says that it does not answer.
        if (answer && answer->letter == 0) continue;
        drives.push_back(answer ? *answer : entry);
    }
    return drives;
}

char CurrentDrive() {
    if (char letter = LetterOfPath(CurrentDirectory())) return letter;
    // Started from a network path (\\server\share): the system drive stands in.
    char windows[MAX_PATH + 1] = {};
    const UINT length = ::GetWindowsDirectoryA(windows, sizeof windows);
    if (length > 0 && length < sizeof windows)
        if (char letter = LetterOfPath(windows)) return letter;
    return 'c';
}

}  // namespace plat
