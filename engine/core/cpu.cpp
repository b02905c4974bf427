/*
 * Asks the processor what it is and which features it has, through the CPUID instruction. The
 * queries first establish that the instruction exists, and check the highest supported leaf before
 * reading a later one.
 */
#include "core/cpu.h"
#include <cpuid.h>
#include <stddef.h>
#include <x86intrin.h>

static int CpuidAvailable()
{
#if defined(__x86_64__)
    return 1;  // every 64-bit processor has CPUID
#else
    // Flips bit 21 of the flags, reads the flags back and restores them; the bit keeps the change
    // only where CPUID exists.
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
    // Leaf 0 returns the highest leaf; at 0 there is no leaf 1, and *edx stays unset.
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

void ReadCpuIdentity(CpuIdentity *identity)
{
    unsigned char *raw = (unsigned char *)identity;
    for (size_t i = 0; i < sizeof(*identity); i++) raw[i] = 0;
    if (!CpuidAvailable()) return;
    identity->HasCpuid = 1;
    unsigned int a, b, c, d;
    __cpuid(0, a, b, c, d);
    unsigned int highest = a;
    const unsigned int vendor[3] = {b, d, c};
    // The registers hold the text lowest byte first: i = 5 takes bits 8-15 of the second one, EDX.
    for (int i = 0; i < 12; i++) identity->Vendor[i] = (char)(vendor[i / 4] >> (8 * (i % 4)));
    if (highest >= 1) {
        __cpuid(1, a, b, c, d);
        identity->HasTimeStampCounter = (d >> 4) & 1;
        identity->HasMmx = (d >> 23) & 1;
    }
    __cpuid(0x80000000u, a, b, c, d);
    if (a >= 0x80000004u) {
        for (unsigned int leaf = 0; leaf < 3; leaf++) {
            unsigned int r[4];
            __cpuid(0x80000002u + leaf, r[0], r[1], r[2], r[3]);
            // Three leaves of 16 bytes fill Brand[0] to Brand[47].
            for (int i = 0; i < 16; i++) identity->Brand[leaf * 16 + i] = (char)(r[i / 4] >> (8 * (i % 4)));
        }
        identity->Brand[48] = 0;
    }
}

unsigned long long ReadTimeStampCounter() { return __rdtsc(); }
