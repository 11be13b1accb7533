// The file operations the dummy-file filler needs; each reports its failure.
#pragma once

#include <cstddef>
#include <string>

namespace plat {

struct FileHandle;  // opaque, owned by the backend

// True when anything, a dangling link included, stands at that name.
bool FileExists(const std::string& name);

// Creates an empty regular file and closes it again. Never follows a link at the name.
bool CreateEmptyFile(const std::string& name);

// Opens an existing regular file so that every write goes after its content.
// Refuses (returns null) a link, a directory, a FIFO, a device or anything else that is not a plain file,
// and a file that has another name besides (a hard link), whose other names would grow with it.
FileHandle* OpenForAppend(const std::string& name);

// Writes all of data or reports failure (a full disk among others). Where the system can, the data goes straight to
// the device, or else starts on its way there at once and leaves the page cache once a few dozen writes later it is
// on the device, so that the file never holds more than that much of the page cache and FlushFile has little left to
// wait for; a wait longer than a few milliseconds runs the window's event pass. Elsewhere the system's own cache
// decides, and FlushFile writes what it holds.
// With `again`, the same bytes (which must stay as they are until then) are to follow as the next write: they are
// sent on to the drive at once, which writes them while the caller handles its events. A chunk sent so and not
// followed by its write (the caller stopped) is taken off the file again by FlushFile or CloseFile.
bool WriteAll(FileHandle* file, const void* data, std::size_t size, bool again = false);

// Writes everything the system still holds for the file to its device, so that a late write error
// (a network share, thin-provisioned storage) is seen here rather than never. May take seconds on a
// slow disk: the window's event pass runs meanwhile. False when the device reports a failure, of the
// last writes or of any before them that no earlier call reported.
bool FlushFile(FileHandle* file);

// Closes and releases the handle, whatever the result.
bool CloseFile(FileHandle* file);

// For a program that ends at once, outside its event loop (its display went away): each open file's chunk that was
// sent on ahead is waited for, at most its drive's bound and with no event pass, and taken off the file again, so that
// the file ends with the chunks reported written rather than with part of one the end cut short.
void SettleFilesBeforeExit();

}  // namespace plat
