// The platform seam: every operation the engine needs from the operating
// system, declared once with the shapes of the Windows kernel library and its
// callee-cleanup (stdcall) convention.
//
// The Windows build takes these declarations from the platform's own headers,
// so the names resolve to kernel32 itself, and links windows/windows.cpp for
// the services of our own, FlushConsole, CatchFaults and CatchInterrupts.
// The Linux build links the POSIX files of posix/ and the Linux faults of
// linux/, which provide the same operations from what their callers rely on.
// CMake picks the layer by CALDERWICK_PLATFORM.  The engine's run-time files
// that call the platform themselves (arena.cpp, placement.cpp) include this
// header, and through it, on Windows, <windows.h>; the laying code includes
// only seam.h, the values the laid code passes across.
#pragma once

#include <cstddef>
#include <cstdint>

#include "../seam.h"

#if defined(_WIN32)

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#define PLATFORM_OWN extern "C"
#define PLATFORM_CALL WINAPI

static_assert(seam::std_input_handle == STD_INPUT_HANDLE &&
                  seam::std_output_handle == STD_OUTPUT_HANDLE &&
                  seam::std_error_handle == STD_ERROR_HANDLE,
              "the standard handles as kernel32 has them");
static_assert(seam::page_execute_read == PAGE_EXECUTE_READ &&
                  seam::page_execute_readwrite == PAGE_EXECUTE_READWRITE,
              "the page protections as kernel32 has them");
static_assert(CONSOLE_PROCESSED_INPUT == ENABLE_PROCESSED_INPUT &&
                  CONSOLE_LINE_INPUT == ENABLE_LINE_INPUT && CONSOLE_ECHO_INPUT == ENABLE_ECHO_INPUT,
              "the console mode bits as kernel32 has them");

#else  // the declarations kernel32 would give, for the Linux build

#define PLATFORM_API extern "C" __attribute__((visibility("hidden")))
#define PLATFORM_OWN PLATFORM_API
#define PLATFORM_CALL __attribute__((stdcall))

namespace platform_types {
using HANDLE = void *;
using HMODULE = void *;
using BOOL = int32_t;
using DWORD = uint32_t;
using UINT = uint32_t;
using SIZE_T = size_t;
using FARPROC = void *;
}  // namespace platform_types
using namespace platform_types;

// Console handles, mode and title (used at console set-up).
constexpr DWORD STD_INPUT_HANDLE = seam::std_input_handle;
constexpr DWORD STD_OUTPUT_HANDLE = seam::std_output_handle;
constexpr DWORD STD_ERROR_HANDLE = seam::std_error_handle;  // for placement's last word

PLATFORM_API HANDLE PLATFORM_CALL GetStdHandle(DWORD which);
PLATFORM_API BOOL PLATFORM_CALL SetConsoleMode(HANDLE console, DWORD mode);
PLATFORM_API BOOL PLATFORM_CALL SetConsoleTitleA(const char *title);

// One-byte console transfers (`key` and `emit`).  `overlapped` is always null.
PLATFORM_API BOOL PLATFORM_CALL ReadFile(HANDLE file, void *buffer, DWORD count,
                                         DWORD *done, void *overlapped);
PLATFORM_API BOOL PLATFORM_CALL WriteFile(HANDLE file, const void *buffer, DWORD count,
                                          DWORD *done, void *overlapped);

// Libraries and their functions (the foreign function words).
PLATFORM_API HMODULE PLATFORM_CALL LoadLibraryA(const char *name);
PLATFORM_API FARPROC PLATFORM_CALL GetProcAddress(HMODULE module, const char *name);

// The arena: reserved as one range, then committed readable, writable and
// executable except for what is to stay a guard; the header guard is switched
// between read-only and writable.  VirtualProtect changes every page that
// [address, address + size) touches, and hands back no old protection here:
// *old receives 0.
constexpr DWORD MEM_COMMIT = 0x1000;
constexpr DWORD MEM_RESERVE = 0x2000;
constexpr DWORD PAGE_NOACCESS = 0x01;
constexpr DWORD PAGE_EXECUTE_READ = seam::page_execute_read;
constexpr DWORD PAGE_EXECUTE_READWRITE = seam::page_execute_readwrite;
PLATFORM_API void *PLATFORM_CALL VirtualAlloc(void *address, SIZE_T size, DWORD type,
                                              DWORD protect);
PLATFORM_API BOOL PLATFORM_CALL VirtualProtect(void *address, SIZE_T size, DWORD protect,
                                               DWORD *old);

// The end of the process, after placing failed.
PLATFORM_API void PLATFORM_CALL ExitProcess(UINT code);

#endif

// Sees to it that the console's file holds exactly what the engine has
// written and read through this handle so far: output held back goes out,
// input read ahead is given back.  The shape is kernel32's FlushFileBuffers;
// the engine calls it before a foreign call, after a report and when it
// returns to its host.  The Linux build holds bytes back when the console is
// a file or a pipe, and gives a terminal on the input back its host's
// settings until the engine reads from it again; the Windows build never
// holds bytes back, and has nothing to do (it must not call kernel32's own,
// which would sync a file to disk, wait for a pipe's reader, or drop keys
// typed ahead at a console).
PLATFORM_OWN BOOL PLATFORM_CALL FlushConsole(HANDLE file);

// Processor faults while the engine runs.  Once CatchFaults has run on a
// thread, a fault on that thread while *engaged is not 0, with the stack
// pointer at or below *engaged + rescue_frame_reach (seam.h), the entry's own
// stack, or the faulting instruction in the engine's
// code (PassWrites's code range), resumes the thread at `resume`, with EAX
// holding the kind of fault, EDX the address that could not be reached (for
// FAULT_ACCESS), ECX the address of the faulting instruction (but for
// FAULT_STACK), ESI as it was at the fault, the direction flag clear and
// every other register undefined (ESP included: `resume` sets its own); the
// kinds are seam.h's FaultKind.  Any other fault takes the platform's default
// course.  A fault that comes again in the same entry's frame (*engaged the
// same) with *bytes_read, the console bytes the engine has read, the same as
// at the fault before it, and no entry in between, is the way back from that
// fault faulting itself: it ends the process (recurrence.h).  Calling it
// again is cheap.  The Windows build uses the platform's own exceptions.
// It returns 0, having reported "engine busy on another thread" on standard
// error, and changes nothing, when *engaged is not 0 and the entry that set
// it runs on another thread: the engine runs on one thread at a time.
PLATFORM_OWN BOOL PLATFORM_CALL CatchFaults(const void *resume, const DWORD *engaged,
                                            const DWORD *bytes_read);

// Writes let through a range kept PAGE_EXECUTE_READ.  Once PassWrites has
// run, a write fault on an engaged thread at an address in [start, start +
// size) does not resume the engine: the range is made writable, the faulting
// instruction alone runs (stepped with the trap flag), and the range is made
// PAGE_EXECUTE_READ again.  The data stack's own writes are the exception: a
// write by an instruction in [code_from, code_to), with ESI in [stack_from,
// stack_to] and the address less than `reach` bytes from ESI, is a fault like
// any other, unless it is at EDI, where a string move stores.  The range must
// be whole pages.  Code laid in the room beyond the arena counts as the
// engine's too: `room` points at the two cells that bound it, which a
// program sets while the engine runs (arena.h, room_at and code_end).
struct PassedWrites {
    DWORD start, size;
    DWORD code_from, code_to;
    DWORD stack_from, stack_to, reach;
    const DWORD *room;

    bool in_room(DWORD eip) const { return room && eip - room[0] < room[1] - room[0]; }
    bool in_code(DWORD eip) const { return eip - code_from < code_to - code_from || in_room(eip); }

    // A write at `address` by the instruction at `eip`, with ESI `esi` and EDI
    // `edi`, is let through: it lies in the range and is not the data stack's
    // own.
    bool pass(DWORD address, DWORD eip, DWORD esi, DWORD edi) const {
        const bool stacks_own = in_code(eip) && esi - stack_from <= stack_to - stack_from &&
                                address + reach - esi < 2 * reach && address != edi;
        return address - start < size && !stacks_own;
    }
};
PLATFORM_OWN void PLATFORM_CALL PassWrites(const PassedWrites *writes);

// Interrupts from the console: Ctrl+C at a terminal.  Once CatchInterrupts
// has run with a console on a terminal, an interrupt while the engine runs
// (as CatchFaults has it) resumes the engine at the fault resume with EAX =
// FAULT_INTERRUPT when the thread stands in the engine's code, [code, code +
// size) or the room beyond the arena (PassedWrites::room).  Anywhere else (a platform call, a foreign function) it sets
// *interrupted to 1 and lets that call finish: a console read waiting for a
// byte then returns at once with nothing read, a console write waiting for
// room gives its bytes up.  The engine takes the interrupt when the call
// returns, and sets *interrupted back to 0.  A null `interrupted` turns
// interrupts off again.  Outside the engine, or with interrupts off, an
// interrupt has the effect the host gave it.  The Windows build keeps the
// console's own Ctrl+C handling and never sets *interrupted.  A call with
// the engine's code, made by the console session's entry, marks the host a
// console host: from then on a fault on the engine's thread that is not the
// engine's, in a host with no handler of its own for it, is a landing that
// wrecked the host's frames and ends the process with recurrence.h's line.
PLATFORM_OWN void PLATFORM_CALL CatchInterrupts(const void *code, DWORD size, DWORD *interrupted);
