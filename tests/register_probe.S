// probe_registers: enters an engine entry point with chosen values in every
// general register and records the registers and the flags it returns with.
//
//   void probe_registers(void (*entry)(void), const probe_regs *in, probe_regs *out);
//
// probe_regs (see in_process.h): eax ebx ecx edx esi edi ebp at offsets 0 to
// 24, then esp_before (28) and esp_after (32), the processor stack pointer at
// the call and after the return, and EFLAGS after the return (36).  Nothing
// but the stack holds the probe's own state while the entry point runs, so
// every register is the test's to choose.

    .intel_syntax noprefix
    .text
    .globl probe_registers
    .type probe_registers, @function
probe_registers:
    push ebp
    push ebx
    push esi
    push edi                        // entry at [esp+20], in at +24, out at +28
    push dword ptr [esp+28]         // out
    push dword ptr [esp+24]         // entry
    sub esp, 4                      // keeps the stack 16-byte aligned at the call
    // [esp+4] entry, [esp+8] out, [esp+36] in
    mov eax, [esp+8]
    mov [eax+28], esp
    mov eax, [esp+36]
    mov ebx, [eax+4]
    mov ecx, [eax+8]
    mov edx, [eax+12]
    mov esi, [eax+16]
    mov edi, [eax+20]
    mov ebp, [eax+24]
    mov eax, [eax]
    cld
    call dword ptr [esp+4]
    xchg eax, [esp+8]               // out in EAX, the returned EAX kept in its place
    mov [eax+4], ebx
    mov [eax+8], ecx
    mov [eax+12], edx
    mov [eax+16], esi
    mov [eax+20], edi
    mov [eax+24], ebp
    mov [eax+32], esp
    pushfd                          // the flags as the entry left them: xchg and mov change none
    pop dword ptr [eax+36]
    mov ebx, [esp+8]
    mov [eax], ebx
    add esp, 12
    pop edi
    pop esi
    pop ebx
    pop ebp
    ret
    .size probe_registers, .-probe_registers

    .section .note.GNU-stack, "", @progbits
