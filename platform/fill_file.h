// The fill's file, written once for every system: what the window's thread keeps of it, and the four calls on the
// file itself that each system's file layer (files_posix.cpp, files_win32.cpp) supplies and only the file's drive
// thread makes. How a chunk travels: the window's thread sends it to the drive's thread and, before it waits for
// it, sends the next one, so that the drive writes while the window handles its events (fill_file.cpp).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace plat {

struct FileHandle;

// The system's open file. Defined by each system's file layer; touched by the drive's thread alone, synchronously,
// with no event pass.
struct SystemFile;

// ---- Supplied by each system; called on the file's drive thread only ----

// Writes all of data at the end of the file. False on failure, the file then holding what went in (the part of the
// chunk that fitted on a full disk). Also false, once written, where the chunk did not land where the fill counts
// it (another program cut the file short or wrote to it meanwhile).
bool AppendChunk(SystemFile& file, const void* data, std::size_t size);

// Takes the file back to `end` where it is longer; never makes it longer.
bool CutBack(SystemFile& file, uint64_t end);

// One step of getting everything written onto the device, the file's size included: `more` when another step is due.
// False when the device reported a failure no earlier call reported.
bool FlushStep(SystemFile& file, bool& more);

// Closes the file; it is closed whatever the result.
bool CloseSystemFile(SystemFile& file);

// The least time a flush step is waited for: where the system's cache may hold the whole fill until the flush,
// that one step writes all of it.
extern const std::chrono::milliseconds kFlushStepAtLeast;

// ---- For each system's OpenForAppend ----

// The window's handle of a file that the drive's thread opened at `size` bytes, on the drive named `drive`.
FileHandle* NewFillHandle(std::string drive, std::shared_ptr<SystemFile> file, uint64_t size);

}  // namespace plat
