/* Matrix multiply: two 100 x 100 matrices of ints, multiplied 10 times;
   prints the sum of the product's cells. */
#include <stdio.h>

#define N 100
static int a[N][N], b[N][N], c[N][N];

static void init(void) {
    for (int i = 0; i < N; i++)
        for (int j = 0; j < N; j++) {
            a[i][j] = (i + j) % 10;
            b[i][j] = (i * j) % 10;
        }
}

static void mul(void) {
    for (int i = 0; i < N; i++)
        for (int j = 0; j < N; j++) {
            int sum = 0;
            for (int k = 0; k < N; k++) sum += a[i][k] * b[k][j];
            c[i][j] = sum;
        }
}

int main(void) {
    init();
    for (int pass = 0; pass < 10; pass++) mul();
    int total = 0;
    for (int i = 0; i < N; i++)
        for (int j = 0; j < N; j++) total += c[i][j];
    printf("%d \n", total);
    return 0;
}
