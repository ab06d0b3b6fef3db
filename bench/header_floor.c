/* The floor under the dictionary search: headers laid as the engine lays them
   (link, xt, count byte, name), newest last, walked newest first by the
   search's own loop (count byte test, follow the link) and by a bare chase of
   the links.  Prints time-stamp counter ticks per header for each.  Used by
   profile.py headers. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <x86intrin.h>

static unsigned char space[8000 * 14];

/* The search's walk for a token whose count byte is `len`; counts the headers
   whose count byte matches, which the engine would compare by name. */
static unsigned walk(unsigned char *h, unsigned len) {
    unsigned matches = 0;
    __asm__ volatile(
        "1: cmpb %%dl, 8(%%ebx)\n"
        "   je 2f\n"
        "3: movl (%%ebx), %%ebx\n"
        "   testl %%ebx, %%ebx\n"
        "   jnz 1b\n"
        "   jmp 4f\n"
        "2: incl %%ecx\n"
        "   jmp 3b\n"
        "4:\n"
        : "+b"(h), "+c"(matches) : "d"(len) : "cc", "memory");
    return matches;
}

static void chase(unsigned char *h) {
    __asm__ volatile(
        "1: movl (%%ebx), %%ebx\n"
        "   testl %%ebx, %%ebx\n"
        "   jnz 1b\n"
        : "+b"(h) : : "cc", "memory");
}

int main(int argc, char **argv) {
    int count = argc > 1 ? atoi(argv[1]) : 8000;
    if (count < 1 || count > 8000) return 2;
    unsigned char *p = space, *newest = 0;
    for (int i = 0; i < count; i++) {  /* 5-byte names, as f0000 to f7999 */
        memcpy(p, &newest, 4);
        p[8] = 5;
        snprintf((char *)p + 9, 6, "f%04d", i);
        newest = p;
        p += 14;
    }
    unsigned long long best_walk = ~0ull, best_chase = ~0ull;
    for (int round = 0; round < 20; round++) {
        unsigned long long t0 = __rdtsc();
        for (int k = 0; k < 2000; k++) walk(newest, 6);
        unsigned long long t1 = __rdtsc();
        for (int k = 0; k < 2000; k++) chase(newest);
        unsigned long long t2 = __rdtsc();
        if (t1 - t0 < best_walk) best_walk = t1 - t0;
        if (t2 - t1 < best_chase) best_chase = t2 - t1;
    }
    printf("%.2f %.2f\n", (double)best_walk / (2000.0 * count),
           (double)best_chase / (2000.0 * count));
    return 0;
}
