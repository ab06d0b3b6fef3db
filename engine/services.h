// The platform operations the kernel calls, in the order of their slots in
// the service table (arena::Variables::services).  The laid code calls each
// through its slot, never at an address of its own, so one kernel image
// serves every platform: placing the image fills slot i with the address of
// the i-th operation here, as this platform provides it.
#pragma once

#define CALDERWICK_SERVICES(SERVICE) \
    SERVICE(GetStdHandle)            \
    SERVICE(SetConsoleMode)          \
    SERVICE(SetConsoleTitleA)        \
    SERVICE(ReadFile)                \
    SERVICE(WriteFile)               \
    SERVICE(LoadLibraryA)            \
    SERVICE(GetProcAddress)          \
    SERVICE(VirtualProtect)          \
    SERVICE(FlushConsole)            \
    SERVICE(CatchFaults)             \
    SERVICE(CatchInterrupts)

#define CALDERWICK_SERVICE_NAME(name) name,
enum class Service : unsigned { CALDERWICK_SERVICES(CALDERWICK_SERVICE_NAME) };
#undef CALDERWICK_SERVICE_NAME

#define CALDERWICK_COUNT_SERVICE(name) +1
constexpr unsigned service_count = 0 CALDERWICK_SERVICES(CALDERWICK_COUNT_SERVICE);
#undef CALDERWICK_COUNT_SERVICE
