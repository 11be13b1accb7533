// Drive letters on a system that has none: c: is the root filesystem, d: to z: the other mounts that hold user files.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/drives.h"

namespace plat {

// Builds the letter map from a mount table in the /proc/self/mountinfo format.
// keepMountPoint, when given, can drop entries the text cannot judge (a bind-mounted file, say).
std::vector<DriveEntry> DriveMapFromMountInfo(std::string_view mountInfo,
                                              const std::function<bool(const std::string&)>& keepMountPoint = {});

// The drive whose mount point is the longest prefix of an absolute path; c: when none is.
char DriveOfPath(const std::vector<DriveEntry>& drives, std::string_view path);

// "x:\dir\name" becomes the mount point of x: joined with "dir/name"; any other name passes unchanged.
// Empty when the letter maps to no drive.
std::optional<std::string> ResolveDriveName(std::string_view name, const std::vector<DriveEntry>& drives);

// The same against the mount table as it is now.
std::optional<std::string> ResolveDriveName(std::string_view name);

}  // namespace plat
