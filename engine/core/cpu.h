// Processor feature tests.
#pragma once

// 1 when the processor has CPUID (EFLAGS bit 21 toggles), a leaf above 0 and MMX (leaf 1 EDX
// bit 23); otherwise 0.
int CheckMMXSupport();
// 1 when the processor reports the time-stamp counter (leaf 1 EDX bit 4).
int CheckTimeStampCounterSupport();
