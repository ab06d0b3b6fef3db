// What the files of the Linux platform layer share.  Handles are file
// descriptors; each file implements one group of the services platform.h
// declares: console.cpp the console transfers, terminal.cpp the terminal's
// mode and title and putting it back, faults.cpp processor faults,
// system.cpp libraries, memory and the process.
#pragma once

#include <cstdint>

#include "platform.h"

namespace linux_platform {

inline int fd_of(HANDLE handle) { return static_cast<int>(reinterpret_cast<intptr_t>(handle)); }

}  // namespace linux_platform
