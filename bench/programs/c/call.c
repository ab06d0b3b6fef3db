/* 10,000,000 passes, each calling a small function that is never inlined. */
#include <stdio.h>

__attribute__((noipa)) static unsigned step(unsigned x) { return x + 1; }

int main(void) {
    unsigned sum = 7;
    for (unsigned i = 10000000; i != 0; --i) sum = step(sum);
    printf("%u \n", sum);
    return 0;
}
