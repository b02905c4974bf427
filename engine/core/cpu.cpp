#include "core/cpu.h"
#include <cpuid.h>

static int CpuidAvailable()
{
#if defined(__x86_64__)
    return 1;  // every 64-bit processor has CPUID
#else
    unsigned int before, after;
    __asm__ volatile(
        "pushfl\n\t"
        "popl %0\n\t"
        "movl %0, %1\n\t"
        "xorl $0x200000, %1\n\t"
        "pushl %1\n\t"
        "popfl\n\t"
        "pushfl\n\t"
        "popl %1\n\t"
        "pushl %0\n\t"
        "popfl\n\t"
        : "=&r"(before), "=&r"(after)
        :
        : "cc");
    return ((before ^ after) & 0x200000) != 0;
#endif
}

static int Leaf1Edx(unsigned int *edx)
{
    if (!CpuidAvailable()) return 0;
    unsigned int a, b, c, d;
    __cpuid(0, a, b, c, d);
    if (a == 0) return 0;
    __cpuid(1, a, b, c, d);
    *edx = d;
    return 1;
}

int CheckMMXSupport()
{
    unsigned int edx;
    return Leaf1Edx(&edx) && (edx & (1u << 23)) ? 1 : 0;
}

int CheckTimeStampCounterSupport()
{
    unsigned int edx;
    return Leaf1Edx(&edx) && (edx & (1u << 4)) ? 1 : 0;
}
