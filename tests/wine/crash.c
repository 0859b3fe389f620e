/* A program that crashes on purpose: it writes through a null pointer after saying so. */
#include <stdio.h>

int main(void)
{
    printf("about to crash\n");
    fflush(stdout);
    *(int volatile*)0 = 1;
    printf("still running\n");
    return 0;
}
