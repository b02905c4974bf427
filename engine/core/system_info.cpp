// The start-up system report and the system-information queries.
#include "core/system_info.h"
#include "core/api_lock.h"
#include "core/cpu.h"
#include "core/log.h"
#include "core/text.h"
#include <windows.h>
#include <mmsystem.h>

namespace {
// Holds the codes and flags the report derives, which the query functions below read.
// ReportSystemInfoUnlocked is their only writer apart from the reset, so they all read 0 until the
// report has run.
struct SystemState {
    int OsCode;
    int DirectXCode;
    int MmxFlag;
    int TimeStampCounterUsable;
    // Time-stamp ticks per second, kept at 64 bits because a 3 GHz processor gives 3,000,000,000,
    // more than a signed 32-bit int holds.
    long long CyclesPerSecond;
} Sys;
// Shared with other parts of the engine through QuerySystemInfo: the report here fills only
// OsText, ProcessorName and ProcessorSpeed.
SystemInfoRecord Record;
}

// Appends without a bounds check and without a space, so platform NT version 5.1 turns "Windows"
// into "WindowsXP". The longest result, "WindowsNT 3.51", needs 15 bytes with its terminator. A
// version that no branch matches leaves both the name and the code as they were.
void DescribeOperatingSystem(const OSVERSIONINFOA *version, char *name, int *osCode)
{
    const char *csd = version->szCSDVersion;
    switch (version->dwPlatformId) {
    case VER_PLATFORM_WIN32s:
        AppendString(name, "3.1");
        *osCode = 0;
        break;
    case VER_PLATFORM_WIN32_WINDOWS:
        if (version->dwMinorVersion == 0) {
            AppendString(name, "95");
            if (csd[0] == 0x43) AppendString(name, "OSR2");
            *osCode = OS_CODE_WIN95;
        } else if (version->dwMinorVersion == 10) {
            AppendString(name, "98");
            if (csd[0] == 0x41) AppendString(name, "SE");
            *osCode = OS_CODE_WIN98;
        } else if (version->dwMinorVersion == 90) {
            AppendString(name, "Me");
            *osCode = OS_CODE_WINME;
        }
        break;
    case VER_PLATFORM_WIN32_NT:
        if (version->dwMajorVersion == 3) {
            AppendString(name, "NT 3.51");
            *osCode = OS_CODE_WINNT351;
        } else if (version->dwMajorVersion == 4) {
            AppendString(name, "4.0");
            *osCode = OS_CODE_WINNT4;
        } else if (version->dwMajorVersion == 5 && version->dwMinorVersion == 0) {
            AppendString(name, "2000");
            *osCode = OS_CODE_WIN2000;
        } else if (version->dwMajorVersion == 5 && version->dwMinorVersion == 1) {
            AppendString(name, "XP");
            *osCode = OS_CODE_WINXP;
        }
        break;
    default:
        break;
    }
}

// Also wipes the record fields that the display and window code wrote, so those stay empty or 0
// until their writers run again.
void ClearSystemInfoState()
{
    ZeroMemory(&Sys, sizeof(Sys));
    ZeroMemory(&Record, sizeof(Record));
}

// FormatString assumes a buffer of FORMAT_BUFFER_SIZE bytes; this wrapper passes the real size, so
// a smaller record field is cut rather than overrun.
static void FormatInto(char *buffer, size_t size, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    FormatStringBoundedV(buffer, size, format, args);
    va_end(args);
}

// Counts time-stamp ticks over at least 100 ms of multimedia time.
static unsigned long long MeasureTimeStampTicks()
{
    unsigned long long start = ReadTimeStampCounter();
    DWORD begin = timeGetTime();
    // The unsigned subtraction stays right when the millisecond clock wraps: from 0xFFFFFFF0 to
    // 0x00000054 it gives 0x64, which is 100. The loop spins without yielding, so the caller is
    // held for the whole interval.
    while (timeGetTime() - begin < 100) {}
    return ReadTimeStampCounter() - start;
}

// Works in a fixed order: the OS text, then the timer resolution, then the speed measurement that
// relies on it, then the processor identity. The log indent opened at the top is closed just
// before the return, so an early return added between them would leave later log lines indented.
int ReportSystemInfoUnlocked(const OSVERSIONINFOA *version, const CpuIdentity *cpu)
{
    WriteLogUnlocked("システムの情報を出力します\n");
    IndentLogUnlocked();
    WriteLogFormat("ＫＺライブラリ Ver%s\n", ENGINE_VERSION_TEXT);

    WriteLogUnlocked("ＯＳ  ");
    char name[64] = "Windows";
    // The service-pack text must end inside its array whatever the caller passed.
    char csd[sizeof(version->szCSDVersion)];
    CopyBytes(csd, version->szCSDVersion, sizeof(csd));
    csd[sizeof(csd) - 1] = 0;
    DescribeOperatingSystem(version, name, &Sys.OsCode);
    // Version 5.1, build 2600 with "Service Pack 3" gives "WindowsXP ( Build 2600 Service Pack 3
    // )".
    FormatInto(Record.OsText, sizeof(Record.OsText), "%s ( Build %d %s )", name, (int)version->dwBuildNumber, csd);
    // The text goes in as an argument, not as the format, so a percent sign in it is logged as it
    // stands.
    WriteLogFormat("%s", Record.OsText);

    Sys.DirectXCode = ENGINE_DIRECTX_CODE;
    TIMECAPS caps;
    // Must come before MeasureTimeStampTicks: with a coarse timer the 100 ms wait could overshoot
    // by a whole timer step and the speed would read too high.
    if (timeGetDevCaps(&caps, sizeof(caps)) == TIMERR_NOERROR) timeBeginPeriod(caps.wPeriodMin);

    Sys.MmxFlag = 0;
    Sys.TimeStampCounterUsable = cpu->HasCpuid ? cpu->HasTimeStampCounter : 0;
    // The speed and name are cleared first, so a second report that finds no counter or no brand
    // text does not keep the earlier values.
    Sys.CyclesPerSecond = 0;
    Record.ProcessorSpeed = 0;
    Record.ProcessorName[0] = 0;

    if (Sys.TimeStampCounterUsable) {
        unsigned long long ticks = MeasureTimeStampTicks();
        // Ticks in 0.1 s times 10 are ticks per second, and a millionth of that is MHz, hence the
        // factor 0.00001. For example, 300,000,000 ticks give 3000 MHz, 3,000,000,000 cycles per
        // second and "3.00GHz" in the log.
        Record.ProcessorSpeed = (int32_t)(ticks * 0.00001);
        Sys.CyclesPerSecond = (long long)(ticks * 10);
        WriteLogFormat("ＣＰＵ動作速度：大体%.2fGHz", Record.ProcessorSpeed * 0.001);
    }

    if (!cpu->HasCpuid) {
        WriteLogUnlocked("ＣＰＵＩＤ命令は使えません\n");
    } else {
        if (cpu->HasMmx) {
            WriteLogUnlocked("ＭＭＸ命令を使用します\n");
            Sys.MmxFlag = 1;
        } else {
            WriteLogUnlocked("ＭＭＸは使えません\n");
        }
        char vendor[13];
        // The vendor is taken as exactly 12 bytes and ended here, so the source needs no
        // terminator; the 48-byte brand below is handled the same way.
        CopyBytes(vendor, cpu->Vendor, 12);
        vendor[12] = 0;
        WriteLogUnlocked("ＣＰＵベンダ：");
        WriteLogUnlocked(vendor);
        WriteLogUnlocked("\n");
        char brand[49];
        CopyBytes(brand, cpu->Brand, 48);
        brand[48] = 0;
        // A processor without a brand text gets no log line, and its name in the record stays
        // empty.
        if (brand[0]) {
            WriteLogFormat("ＣＰＵ名：%s", brand);
            CopyStringBounded(Record.ProcessorName, sizeof(Record.ProcessorName), brand);
        }
    }

    OutdentLogUnlocked();
    return 0;
}

int OutputSystemInfo()
{
    OSVERSIONINFOA version;
    FillBytes(&version, 0, sizeof(version));
    // GetVersionExA reads this size to tell which structure it was given and fails when it is not
    // set.
    version.dwOSVersionInfoSize = sizeof(version);
    GetVersionExA(&version);
    CpuIdentity cpu;
    ReadCpuIdentity(&cpu);
    return ReportSystemInfoUnlocked(&version, &cpu);
}

// Hands out the static record itself, not a copy, and takes no lock; writes through the pointer
// show up in the next query.
SystemInfoRecord *QuerySystemInfo() { return &Record; }
int QueryOsCodeUnlocked() { return Sys.OsCode; }
int IsTimeStampCounterUsable() { return Sys.TimeStampCounterUsable; }
// Reads 0 when the counter is not usable, so test IsTimeStampCounterUsable before dividing by it.
long long QueryCpuCyclesPerSecond() { return Sys.CyclesPerSecond; }
int IsMmxAvailableUnlocked() { return Sys.MmxFlag; }

int QueryEngineVersionUnlocked(int *version, int *directX, int *osCode)
{
    if (version) *version = ENGINE_VERSION_CODE;
    if (directX) *directX = Sys.DirectXCode;
    if (osCode) *osCode = Sys.OsCode;
    return 0;
}

// The bound is the record's field size, not the caller's: each buffer passed in must really hold
// SYSTEM_INFO_TEXT_SIZE bytes.
static void CopyRecordText(char *out, const char *text)
{
    if (out) CopyStringBounded(out, SYSTEM_INFO_TEXT_SIZE, text);
}

// 536,870,912 bytes are reported as 512.0.
static void ReportMegabytes(double *out, uint32_t bytes)
{
    if (out) *out = bytes * (1.0 / 1048576.0);
}

int QuerySystemInfoTextsUnlocked(char *osText, char *directXText, char *processorName, int *processorSpeed,
                                 double *freePhysical, double *totalPhysical, char *driverName,
                                 char *driverDescription, double *freeVideo, double *totalVideo)
{
    CopyRecordText(osText, Record.OsText);
    CopyRecordText(directXText, Record.DirectXText);
    CopyRecordText(processorName, Record.ProcessorName);
    if (processorSpeed) *processorSpeed = Record.ProcessorSpeed;
    ReportMegabytes(freePhysical, Record.FreePhysicalMemory);
    ReportMegabytes(totalPhysical, Record.TotalPhysicalMemory);
    CopyRecordText(driverName, Record.DisplayDriverName);
    CopyRecordText(driverDescription, Record.DisplayDriverDescription);
    ReportMegabytes(freeVideo, Record.FreeVideoMemory);
    ReportMegabytes(totalVideo, Record.TotalVideoMemory);
    return 0;
}

// The locking form: the scope object covers the whole call, and the work is done by the Unlocked
// twin, as in the two functions below.
int QueryEngineVersion(int *version, int *directX, int *osCode)
{
    ApiLockScope lock;
    return QueryEngineVersionUnlocked(version, directX, osCode);
}

int QuerySystemInfoTexts(char *osText, char *directXText, char *processorName, int *processorSpeed,
                         double *freePhysical, double *totalPhysical, char *driverName,
                         char *driverDescription, double *freeVideo, double *totalVideo)
{
    ApiLockScope lock;
    return QuerySystemInfoTextsUnlocked(osText, directXText, processorName, processorSpeed, freePhysical,
                                        totalPhysical, driverName, driverDescription, freeVideo, totalVideo);
}

int IsMmxAvailable()
{
    ApiLockScope lock;
    return IsMmxAvailableUnlocked();
}
