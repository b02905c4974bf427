#include "../call_sweep.h"

#include <setjmp.h>

namespace sweep {

namespace {
Values Shared;
std::vector<int> BaseHostileInts;
unsigned char *Block;
unsigned char *Huge;
Progress Now;
HANDLE WatchStop;
jmp_buf Resume;
volatile bool InCall = false;
std::vector<std::string> Crashes;

// Handles of every kind that name nothing: slot past any table, and a check number that no
// table has issued yet.
void AddForgedHandles(std::vector<int> &out)
{
    for (int kind = 1; kind <= 11; ++kind) {
        out.push_back((kind << 27) | 0xFFFF);
        out.push_back((kind << 27) | (0x5A5 << 16) | 3);
    }
}

// A crash inside a call is recorded and the sweep goes on with the next call, so one run names
// every call that crashes; the engine may be left in any state after it.
LONG WINAPI ReportCrash(EXCEPTION_POINTERS *info)
{
    // The address as an offset into the program, for addr2line (image base 0x400000 or 0x140000000).
    long long offset = (char *)info->ExceptionRecord->ExceptionAddress - (char *)GetModuleHandleA(NULL);
    fprintf(stderr, "CRASH: exception 0x%08lX in %s, case %d, at program offset %lld\n",
            info->ExceptionRecord->ExceptionCode, Now.Call, Now.Case, offset);
    fflush(stderr);
    if (InCall) {
        InCall = false;
        longjmp(Resume, 1);
    }
    return EXCEPTION_EXECUTE_HANDLER;
}

// Names a call that has not returned for a minute, once, so that a chunk that CTest ends for
// its time names its culprit; the program itself goes on.
DWORD WINAPI Watch(void *)
{
    LONG last = -1;
    int still = 0;
    for (;;) {
        if (WaitForSingleObject(WatchStop, 1000) != WAIT_TIMEOUT) return 0;
        LONG calls = Now.Calls;
        still = calls == last ? still + 1 : 0;
        last = calls;
        if (still == 60) {
            fprintf(stderr, "STALLED: %s, case %d, has not returned for a minute\n", Now.Call, Now.Case);
            fflush(stderr);
        }
    }
}
}  // namespace

Values &Pool()
{
    if (Shared.HostileInts.empty()) {
        BaseHostileInts = {0, -1, INT_MIN, INT_MAX, 1, -2, 0x10000, INT_MAX / 2, -65536};
        AddForgedHandles(BaseHostileInts);
        Shared.HostileInts = BaseHostileInts;
        Shared.ScratchInts = {0, 1, -1, INT_MIN, 2, 16, -100};
        Shared.HostileReals = {0.0, -1.0, 1e30, -1e30, NAN, 2147483648.0, -0.5, INFINITY};
        Shared.ScratchReals = {0.0, 1.0, -1.0, 0.5};
        // Each too large to meet another in a size the engine would take and then fill.
        Shared.SizedInts = {INT_MAX, INT_MAX - 1, 0x40000000, 0x7FFFFFF};
        Shared.SizedReals = {2147483647.0, 65536.0, 1e9, 1.0};
        Shared.Words = {0, 1, 0xFFFFFFFFull, 0xF0000005ull, 0xF00001FFull, 0x7FFFFFFFull, ~0ull};
        for (size_t n : {0, 1, 63, 64, 255, 256, 260, 1023, 1024, 4096}) Shared.Texts.push_back(std::string(n, 'a'));
        Shared.Texts.push_back("\x88");  // a lone lead byte
        Shared.Texts.push_back("a\\b/c:*?");
    }
    return Shared;
}

unsigned char *ScratchBlock()
{
    if (!Block) Block = (unsigned char *)VirtualAlloc(NULL, ScratchBytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    return Block;
}

unsigned char *HugeBlock()
{
    // Committed but untouched: only the pages a call writes take memory, and they are given back
    // after every case.
    if (!Huge) Huge = (unsigned char *)VirtualAlloc(NULL, HugeBytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    return Huge;
}

namespace {
void ZeroHugeBlock()
{
    if (!Huge) return;
    VirtualFree(Huge, HugeBytes, MEM_DECOMMIT);
    VirtualAlloc(Huge, HugeBytes, MEM_COMMIT, PAGE_READWRITE);
}
}  // namespace

Progress &Current() { return Now; }

int HostileCases() { return (int)Pool().HostileInts.size() + 4; }
int ScratchCases() { return 8; }
int SizedCases() { return (int)Pool().SizedInts.size(); }
int CasesOf(Mode m) { return m == Hostile ? HostileCases() : m == Scratch ? ScratchCases() : SizedCases(); }

void AddHandles(const std::vector<int> &handles)
{
    Pool();
    Shared.HostileInts = BaseHostileInts;
    Shared.HostileInts.insert(Shared.HostileInts.end(), handles.begin(), handles.end());
}

void ResetHandles() { AddHandles({}); }

int RunAll(const Entry *entries, size_t count, void (*caseStart)(), const std::vector<Skip> &skipped)
{
    volatile int calls = 0;
    for (volatile size_t i = 0; i < count; i = i + 1) {
        Now.Call = entries[i].Name;
        if (setjmp(Resume) != 0) {
            Crashes.push_back(std::string(Now.Call) + " case " + std::to_string(Now.Case));
            continue;
        }
        for (Mode m : {Hostile, Scratch, Sized}) {
            int cases = 1;
            for (int k = 0; k < cases; ++k) {
                Now.Case = 1000 * (int)m + k;
                bool skip = false;
                for (const Skip &s : skipped)
                    skip = skip || ((s.Case == Now.Case || s.Case == AllCases) && strcmp(s.Call, Now.Call) == 0);
                if (skip) {
                    if (k == 0) cases = CasesOf(m);
                    continue;
                }
                memset(ScratchBlock(), 0, ScratchBytes);
                if (m == Sized) ZeroHugeBlock();
                if (caseStart) caseStart();
                InCall = true;
                cases = entries[i].Run(m, k);
                InCall = false;
                InterlockedIncrement(&Now.Calls);
                calls = calls + 1;
            }
        }
    }
    Now.Call = "";
    return calls;
}

std::vector<std::string> TakeCrashes()
{
    std::vector<std::string> taken;
    taken.swap(Crashes);
    return taken;
}

void Arm()
{
    static bool armed = false;
    if (armed) return;
    armed = true;
    SetUnhandledExceptionFilter(ReportCrash);
    WatchStop = CreateEventA(NULL, TRUE, FALSE, NULL);
    CloseHandle(CreateThread(NULL, 0, Watch, NULL, 0, NULL));
}

}  // namespace sweep
