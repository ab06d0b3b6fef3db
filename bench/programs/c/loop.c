/* An empty count-down loop of 100,000,000 passes.  The empty asm keeps the
   counter live, so the optimiser keeps the loop and no more than the loop. */
#include <stdio.h>

int main(void) {
    unsigned n = 100000000;
    for (unsigned i = n; i != 0; --i) __asm__ volatile("" : "+r"(i));
    printf("%u \n", n);
    return 0;
}
