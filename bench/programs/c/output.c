/* 200,000 numbers printed, counting down from 200000 to 1: 1,288,895 bytes,
 * through stdio as a C program prints. */
#include <stdio.h>

int main(void) {
    for (int i = 200000; i > 0; --i) printf("%d ", i);
    return 0;
}
