/* Bubble sort: 1,000 cells of pseudo-random numbers, filled afresh and
   sorted 20 times; prints a checksum of the sorted cells. */
#include <stdio.h>

#define SIZE 1000
static int data[SIZE];

static void random_fill(void) {
    int x = 1;
    for (int i = 0; i < SIZE; i++) {
        x = (x * 75 + 74) % 65537;
        data[i] = x;
    }
}

static void bubble(void) {
    for (int i = SIZE - 1; i > 0; i--)
        for (int j = 0; j < i; j++)
            if (data[j] > data[j + 1]) {
                int t = data[j];
                data[j] = data[j + 1];
                data[j + 1] = t;
            }
}

int main(void) {
    for (int pass = 0; pass < 20; pass++) {
        random_fill();
        bubble();
    }
    int sum = 0;
    for (int i = 0; i < SIZE; i++) sum = (sum * 31 + data[i]) % 65521;
    printf("%d \n", sum);
    return 0;
}
