/* A host with a second thread that faults while the main thread is inside
 * calderwick_eval.  The fault is the host's: its own vectored handler sees it
 * (the engine's, first in line, passes it on) and ends that thread; the
 * engine's evaluation on the main thread is untouched and runs to its end.
 * Prints what the evaluation printed, then one line of its own. */
#include <windows.h>

#include <stdint.h>
#include <stdio.h>

#include "calderwick.h"

static HANDLE inside;  /* set by the evaluation, once it runs */
static HANDLE done;    /* set by the second thread, once its fault is handled */
static DWORD second_thread_id;
static volatile LONG host_saw_it = 0;

static __attribute__((noreturn)) void after_the_fault(void)
{
    SetEvent(done);
    ExitThread(0);
}

static LONG CALLBACK host_handler(EXCEPTION_POINTERS *info)
{
    if (GetCurrentThreadId() != second_thread_id ||
        info->ExceptionRecord->ExceptionCode != EXCEPTION_ACCESS_VIOLATION)
        return EXCEPTION_CONTINUE_SEARCH;
    host_saw_it = 1;
    info->ContextRecord->Esp = (info->ContextRecord->Esp & ~(DWORD)15) - 4;
    info->ContextRecord->Eip = (DWORD)(uintptr_t)after_the_fault;
    return EXCEPTION_CONTINUE_EXECUTION;
}

static DWORD WINAPI second_thread(void *unused)
{
    (void)unused;
    WaitForSingleObject(inside, INFINITE);
    void (*volatile nothing)(void) = 0;
    nothing();
    return 0;
}

int main(void)
{
    static uint32_t cells[256];
    calderwick_machine m = {0, 0, 0};
    AddVectoredExceptionHandler(1, host_handler);
    calderwick_call(calderwick_attach, &m);
    calderwick_call(calderwick_init, &m);
    calderwick_stack_init(&m, cells, 256);

    inside = CreateEventA(NULL, TRUE, FALSE, NULL);
    done = CreateEventA(NULL, TRUE, FALSE, NULL);
    HANDLE thread = CreateThread(NULL, 0, second_thread, NULL, 0, &second_thread_id);

    /* Lets the second thread go, waits until its fault is over, then goes on. */
    char text[400];
    snprintf(text, sizeof text,
             "\" KERNEL32.DLL\" LoadLibraryAs k32 "
             "k32 \" SetEvent\" MapFunctionAs set "
             "k32 \" WaitForSingleObject\" MapFunctionAs wait "
             "%lu 1 set invoke drop %lu -1 2 wait invoke . 7 .",
             (unsigned long)(uintptr_t)inside, (unsigned long)(uintptr_t)done);
    int faulted = calderwick_eval_string(&m, text, strlen(text));
    WaitForSingleObject(thread, INFINITE);

    printf("| eval %s, %d left; the second thread's fault %s\n", faulted ? "faulted" : "ran to its end",
           (int)calderwick_depth(&m), host_saw_it ? "went to the host's handler" : "never reached the host");
    fflush(stdout);
    return faulted || !host_saw_it;
}
