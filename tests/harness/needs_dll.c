/* Imports a function of a DLL that is not beside it: Wine cannot start it. */
#include <stdio.h>

__declspec(dllimport) int ProbeLibraryValue(void);

int main(void)
{
    printf("started with %d\n", ProbeLibraryValue());
    return 0;
}
