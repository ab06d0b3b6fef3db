// Libraries from the dynamic loader, the arena's memory, and the end of the
// process.
#include <cstdlib>

#include <dlfcn.h>
#include <sys/mman.h>

#include "posix.h"

// A file name the loader searches for, or a path.
HMODULE PLATFORM_CALL LoadLibraryA(const char *name) {
    const posix_platform::KeptErrno kept;
    return dlopen(name, RTLD_NOW | RTLD_LOCAL);
}

// A null module is no library: nothing is found in it.
FARPROC PLATFORM_CALL GetProcAddress(HMODULE module, const char *name) {
    const posix_platform::KeptErrno kept;
    return module ? dlsym(module, name) : nullptr;
}

namespace {
int prot_of(DWORD protect) {
    switch (protect) {
        case PAGE_EXECUTE_READWRITE: return PROT_READ | PROT_WRITE | PROT_EXEC;
        case PAGE_EXECUTE_READ: return PROT_READ | PROT_EXEC;
        default: return PROT_NONE;
    }
}
}  // namespace

// Reserving maps the range inaccessible, at the address asked for or not at
// all (as the Windows call does); committing part of it gives that part the
// protection asked for.
void *PLATFORM_CALL VirtualAlloc(void *address, SIZE_T size, DWORD type, DWORD protect) {
    const posix_platform::KeptErrno kept;
    const int prot = prot_of(protect);
    if (type & MEM_RESERVE) {
        void *range = mmap(address, size, (type & MEM_COMMIT) ? prot : PROT_NONE,
                           MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (range == MAP_FAILED) return nullptr;
        if (address && range != address) {
            munmap(range, size);
            return nullptr;
        }
        return range;
    }
    return mprotect(address, size, prot) == 0 ? address : nullptr;
}

// Called from the fault handler too: mprotect is safe there.
BOOL PLATFORM_CALL VirtualProtect(void *address, SIZE_T size, DWORD protect, DWORD *old) {
    const posix_platform::KeptErrno kept;
    constexpr uintptr_t page = 4096;
    const uintptr_t first = reinterpret_cast<uintptr_t>(address) & ~(page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(address) + size + page - 1) & ~(page - 1);
    if (old) *old = 0;
    return mprotect(reinterpret_cast<void *>(first), end - first, prot_of(protect)) == 0;
}

// Ends the process; the exit handlers put the terminal back.
void PLATFORM_CALL ExitProcess(UINT code) { std::exit(static_cast<int>(code)); }
