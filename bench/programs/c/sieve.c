/* The classic sieve: 8,190 byte flags, repeated 1,000 times; 1899 primes. */
#include <stdio.h>

#define SIZE 8190
/* Index i stands for the odd number 2i + 3, so 2 is not counted. */
static char flags[SIZE];

static int sieve(void) {
    int count = 0;
    /* Each pass must undo the clearing of the last. */
    for (int i = 0; i < SIZE; i++) flags[i] = 1;
    for (int i = 0; i < SIZE; i++) {
        if (flags[i]) {
            int prime = i + i + 3;
            /* Starts at three times prime: i = 0 clears index 3, which is 9. */
            for (int k = i + prime; k < SIZE; k += prime) flags[k] = 0;
            count++;
        }
    }
    return count;
}

int main(void) {
    int count = 0;
    for (int pass = 0; pass < 1000; pass++) count = sieve();
    printf("%d \n", count);
    return 0;
}
