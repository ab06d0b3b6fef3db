/* Recursive Fibonacci of 30. */
#include <stdio.h>

static int fib(int n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }

int main(void) {
    volatile int n = 30; /* not a constant the compiler could fold */
    printf("%d \n", fib(n));
    return 0;
}
