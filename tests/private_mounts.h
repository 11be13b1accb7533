// Keeps a test's mounts to itself: a mount namespace of the test process's own, where the system allows one.
#pragma once

#include <string>

// Moves the calling process into a mount namespace of its own, with private propagation: what it mounts
// shows in no other process's mount table, and what others mount from now on does not show in its own.
// False, with the reason in *why, where that is not allowed (not root, or no such thing on this system);
// the process then shares the machine's mounts as before. Each test runs in a process of its own under
// CTest, so the namespace ends with the test.
bool UsePrivateMounts(std::string* why = nullptr);
