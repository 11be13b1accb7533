// The drive letters that Windows reports, with their volume labels, for the drive selector.
#include <windows.h>
#include <winternl.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/drive_questions.h"
#include "platform/drives.h"
#include "platform/files_win32.h"
#include "platform/threads.h"
#include "platform/utf16_win32.h"
#include "platform/wine_win32.h"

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

// The name that the labels' questions under Wine go by, which names no drive (DriveOfName gives "x:" or a share).
constexpr char kLabelQuestions[] = "volume labels";

bool IsDriveLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The letter of a path that starts "x:"; 0 for a UNC path or anything else.
char LetterOfPath(const std::string& path) {
    return path.size() >= 2 && IsDriveLetter(path[0]) && path[1] == ':' ? LowerLetter(path[0]) : 0;
}

// Whether the list may ask the drive its label at all. The list is built every time it opens, so nothing is asked
// that may keep it waiting: floppies and card readers are not spun up for a label, and network drives are not
// asked at all (a mapped drive whose server has gone can hold the call for many seconds). Those show no label.
bool LabelWorthAsking(UINT type) { return type != DRIVE_REMOVABLE && type != DRIVE_REMOTE; }

// The selector shows the label in brackets after the letter, "c: [SYSTEM]"; nothing when there is none.
void SetVolume(DriveEntry& entry, const std::wstring& label, const std::wstring& fileSystem) {
    const std::string name = Utf8FromUtf16(label);
    entry.location = name.empty() ? std::string() : "[" + name + "]";
    entry.fileSystem = Utf8FromUtf16(fileSystem);
}

void ReadVolume(const char* root, DriveEntry& entry) {
    const wchar_t wideRoot[] = {static_cast<wchar_t>(root[0]), L':', L'\\', L'\0'};
    // Read wide: a label may hold letters outside the ANSI code page, and the window shows UTF-8.
    wchar_t label[MAX_PATH + 1] = {};
    wchar_t fileSystem[MAX_PATH + 1] = {};
    if (::GetVolumeInformationW(wideRoot, label, MAX_PATH + 1, nullptr, nullptr, nullptr, fileSystem, MAX_PATH + 1))
        SetVolume(entry, label, fileSystem);
}

// Under Wine, GetVolumeInformationW opens the drive's device first, and to find it Wine stat()s every mount point of
// the host in turn, under a lock of the process, until one is the drive's root: one mount anywhere that has stopped
// answering (a dead sshfs or NFS mount, letter or not) holds that call on every drive whose root comes later or is
// no mount point (drive_c), and every other drive's call behind the lock. The same label and filesystem name come
// from the drive's root folder opened as a handle and asked through ntdll, which leaves the mount table alone. That
// asks which letter the folder is, though, and for that Wine stat()s the link of every letter: the caller asks only
// once every letter has just answered.
using QueryVolumeFn = NTSTATUS(NTAPI*)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG, FS_INFORMATION_CLASS);

QueryVolumeFn QueryVolume() {
    // Looked up by name, as only Wine needs it.
    static const QueryVolumeFn query = [] {
        HMODULE ntdll = ::GetModuleHandleA("ntdll.dll");
        FARPROC proc = ntdll != nullptr ? ::GetProcAddress(ntdll, "NtQueryVolumeInformationFile") : nullptr;
        // FARPROC's declared signature is unrelated to the real one: the cast goes through void.
        return reinterpret_cast<QueryVolumeFn>(reinterpret_cast<void*>(proc));
    }();
    return query;
}

void ReadVolumeOfRoot(char letter, QueryVolumeFn query, DriveEntry& entry) {
    const wchar_t root[] = {static_cast<wchar_t>(letter), L':', L'\\', L'\0'};
    // A folder opens only with backup semantics; nothing is read or written through the handle.
    HANDLE h = ::CreateFileW(root, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    // Room for the longest label and filesystem name, aligned for the structures' 64-bit and 32-bit fields.
    alignas(8) unsigned char volume[sizeof(FILE_FS_VOLUME_INFORMATION) + (MAX_PATH + 1) * sizeof(wchar_t)] = {};
    alignas(8) unsigned char attributes[sizeof(FILE_FS_ATTRIBUTE_INFORMATION) + (MAX_PATH + 1) * sizeof(wchar_t)] = {};
    std::wstring label, fileSystem;
    IO_STATUS_BLOCK io{};
    if (query(h, &io, volume, sizeof volume, FileFsVolumeInformation) >= 0) {
        const auto& v = *reinterpret_cast<const FILE_FS_VOLUME_INFORMATION*>(volume);
        label.assign(v.VolumeLabel, std::min<ULONG>(v.VolumeLabelLength / sizeof(wchar_t), MAX_PATH));
    }
    if (query(h, &io, attributes, sizeof attributes, FileFsAttributeInformation) >= 0) {
        const auto& a = *reinterpret_cast<const FILE_FS_ATTRIBUTE_INFORMATION*>(attributes);
        fileSystem.assign(a.FileSystemName, std::min<ULONG>(a.FileSystemNameLength / sizeof(wchar_t), MAX_PATH));
    }
    ::CloseHandle(h);
    SetVolume(entry, label, fileSystem);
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

// How long the list waits for the drives' answers, all of them together: a drive that has not answered by then (a
// share whose server has gone) is listed without its label, and the list opens all the same.
constexpr std::chrono::milliseconds kListWait{1500};

}  // namespace

// Windows gives out the letters itself: the selection changes nothing here.
std::vector<DriveEntry> ListDrives(char) {
    QuietErrors quiet;
    const bool wine = UnderWine();
    struct Found {
        UINT type = DRIVE_UNKNOWN;
        DriveEntry entry;
    };
    // Each letter's question and where its answer lands, shared with the question, which may answer after the list
    // has gone on.
    struct Asked {
        DriveEntry entry;
        std::shared_ptr<std::optional<Found>> answer = std::make_shared<std::optional<Found>>();
        std::optional<DriveTicket> ticket;
    };
    std::vector<Asked> asked;
    const DWORD mask = ::GetLogicalDrives();
    for (int i = 0; i < 26; ++i) {
        if ((mask & (DWORD{1} << i)) == 0) continue;
        Asked a;
        a.entry.letter = static_cast<char>('a' + i);
        const std::string root = {static_cast<char>('A' + i), ':', '\\'};
        // Each entry is looked at again: Wine keeps a drive in the logical-drive mask until its server ends, after
        // its link in dosdevices is gone. Asked on the drive's thread: under Wine the type is the folder's, and a
        // folder on a share that has stopped answering does not answer that either. The label is read there too,
        // except under Wine, where it is asked apart (below). Every drive is asked before any is waited for, so
        // that drives that do not answer cost the list their wait once, not once each.
        a.ticket = SendToDrive(DriveOfName(root), [root, entry = a.entry, wine, answer = a.answer] {
            Found found{::GetDriveTypeA(root.c_str()), entry};
            if (!wine && found.type != DRIVE_NO_ROOT_DIR && LabelWorthAsking(found.type))
                ReadVolume(root.c_str(), found.entry);
            *answer = found;
        });
        asked.push_back(std::move(a));
    }
    std::vector<DriveEntry> drives;
    std::vector<UINT> types;
    bool allAnswered = true;
    const uint32_t start = TickNow();
    for (const Asked& a : asked) {
        const std::chrono::milliseconds left = kListWait - std::chrono::milliseconds(TickNow() - start);
        const std::string drive = DriveOfName(std::string(1, a.entry.letter) + ":");
        // A drive that does not answer is listed all the same, without a label: the user may pick it, and its
        // Test then says that it does not answer.
        if (!a.ticket || !AwaitDrive(drive, *a.ticket, std::chrono::milliseconds(0), left) || !*a.answer) {
            allAnswered = false;
            drives.push_back(a.entry);
            types.push_back(DRIVE_UNKNOWN);
            continue;
        }
        const Found& found = **a.answer;
        if (found.type == DRIVE_NO_ROOT_DIR) continue;
        drives.push_back(found.entry);
        types.push_back(found.type);
    }
    const QueryVolumeFn query = wine ? QueryVolume() : nullptr;
    if (query == nullptr || !allAnswered) return drives;
    // Under Wine the labels are one question on a thread of their own, not on the drives' threads: should a letter
    // stop answering between its type and this, the question waits for it on every drive, and only the labels are
    // lost then, not the healthy drives' reports. While it is out, later lists go without labels.
    std::function<std::vector<DriveEntry>()> labels = [drives, types, query] {
        std::vector<DriveEntry> labelled = drives;
        for (std::size_t i = 0; i < labelled.size(); ++i)
            if (LabelWorthAsking(types[i])) ReadVolumeOfRoot(labelled[i].letter, query, labelled[i]);
        return labelled;
    };
    std::optional<std::vector<DriveEntry>> labelled = AskDriveFor(kLabelQuestions, std::move(labels));
    return labelled ? std::move(*labelled) : drives;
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
