// Processor feature tests.
#pragma once

// 1 when the processor has CPUID (EFLAGS bit 21 toggles), a leaf above 0 and MMX (leaf 1 EDX
// bit 23); otherwise 0.
int CheckMMXSupport();
// 1 when the processor reports the time-stamp counter (leaf 1 EDX bit 4).
int CheckTimeStampCounterSupport();

// What the processor's identification instruction reports. All zero (empty texts) when the
// instruction does not exist.
struct CpuIdentity {
    int HasCpuid;            // the identification flag of the flags register toggles
    int HasTimeStampCounter; // leaf 1 EDX bit 4
    int HasMmx;              // leaf 1 EDX bit 23
    char Vendor[13];         // leaf 0: EBX, EDX, ECX
    char Brand[49];          // leaves 0x80000002-0x80000004 when the extended range reaches them
};
void ReadCpuIdentity(CpuIdentity *identity);
// The time-stamp counter (0 on processors without one is the caller's concern).
unsigned long long ReadTimeStampCounter();
