// probe_entry_flags: enters an engine entry point with chosen EAX and ESI and
// records what it returns with, the flags included.
//
//   void probe_entry_flags(void (*entry)(void), uint32_t eax, uint32_t esi,
//                          flags_probe *out);
//
// flags_probe (see fault_test.cpp): eax, esi, ebp at offsets 0, 4 and 8, the
// amount the processor stack pointer moved across the call at 12, EFLAGS at
// 16.  EBP is entered with a value of its own, so that keeping it shows.

    .intel_syntax noprefix
    .text
    .globl probe_entry_flags
    .type probe_entry_flags, @function
probe_entry_flags:
    push ebp
    push ebx
    push esi
    push edi
    sub esp, 12                     // keeps the stack 16-byte aligned at the call
    // [esp+32] entry, [esp+36] eax, [esp+40] esi, [esp+44] out
    mov edx, [esp+44]
    mov [edx+12], esp
    mov ebp, 0xb9b9b9b9
    mov esi, [esp+40]
    mov eax, [esp+36]
    cld
    call dword ptr [esp+32]
    pushfd
    pop ecx
    mov edx, [esp+44]
    mov [edx], eax
    mov [edx+4], esi
    mov [edx+8], ebp
    mov [edx+16], ecx
    mov eax, esp
    sub eax, [edx+12]
    mov [edx+12], eax
    add esp, 12
    pop edi
    pop esi
    pop ebx
    pop ebp
    ret
    .size probe_entry_flags, .-probe_entry_flags

    .section .note.GNU-stack, "", @progbits
