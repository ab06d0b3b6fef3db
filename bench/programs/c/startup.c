/* Start-up: read lines until "bye", as the Forths do. */
#include <stdio.h>
#include <string.h>

int main(void) {
    char line[256];
    while (fgets(line, sizeof line, stdin))
        if (strncmp(line, "bye", 3) == 0) break;
    return 0;
}
