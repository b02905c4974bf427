// System information: the operating system, the processor and its speed, found at start-up,
// written to the log and kept for the query calls.
#pragma once
#include "core/core_api.h"
#include <stdint.h>

struct CpuIdentity;
#include <windows.h>

struct SystemInfoRecord {
    char OsText[SYSTEM_INFO_TEXT_SIZE];
    char DirectXText[SYSTEM_INFO_TEXT_SIZE];  // never written: stays empty
    char ProcessorName[SYSTEM_INFO_TEXT_SIZE];
    int32_t ProcessorSpeed;                   // MHz, 0 without a time-stamp counter
    uint32_t FreePhysicalMemory;              // bytes, written at window creation
    uint32_t TotalPhysicalMemory;
    char DisplayDriverName[SYSTEM_INFO_TEXT_SIZE];         // written by the DirectDraw start
    char DisplayDriverDescription[SYSTEM_INFO_TEXT_SIZE];
    uint32_t FreeVideoMemory;
    uint32_t TotalVideoMemory;
};

// A byte count for the record's 32-bit memory fields: counts past 4 GiB read as 0xFFFFFFFF
// rather than wrapping (8 GiB would otherwise read as 0).
inline uint32_t SaturateMemoryBytes(unsigned long long bytes) { return bytes > 0xFFFFFFFFull ? 0xFFFFFFFFu : (uint32_t)bytes; }

// The engine-state reset: the system report's record and the codes and flags found at start-up.
void ClearSystemInfoState();

// 0; each non-null pointer receives the version code, the DirectX code, the OS code.
int QueryEngineVersionUnlocked(int *version, int *directX, int *osCode);
// 0; copies what each non-null pointer asks for (text buffers of at least 256 bytes;
// memory sizes in MiB).
int QuerySystemInfoTextsUnlocked(char *osText, char *directXText, char *processorName, int *processorSpeed,
                                 double *freePhysical, double *totalPhysical, char *driverName,
                                 char *driverDescription, double *freeVideo, double *totalVideo);
// 1 when the processor reports MMX (after start-up).
int IsMmxAvailableUnlocked();

// Internal: start-up's system report: logs the system, raises the timer resolution, fills the
// record and the codes. Returns 0.
int OutputSystemInfo();
// The same over given version data and processor identity (the live call reads both itself).
int ReportSystemInfoUnlocked(const OSVERSIONINFOA *version, const CpuIdentity *cpu);
// Internal: the record (the DirectDraw start and window creation fill their fields through it).
SystemInfoRecord *QuerySystemInfo();
// Appends the OS name for the version data to name ("Windows" must already be there) and sets
// *osCode when the version is one the engine knows; leaves it otherwise.
void DescribeOperatingSystem(const OSVERSIONINFOA *version, char *name, int *osCode);
int QueryOsCodeUnlocked();
int IsTimeStampCounterUsable();
long long QueryCpuCyclesPerSecond();
