/* A DLL that the harness's missing-DLL probe imports; the build keeps it out of that program's
 * folder, so the program cannot start. */
__declspec(dllexport) int ProbeLibraryValue(void) { return 7; }
