#include "core/random.h"
#include "core/api_lock.h"
#include "core/cpu.h"
#include <emmintrin.h>

namespace {
const int N = 624, M = 397;
const unsigned int MatrixA = 0x9908B0DFu;

struct RandomState {
    unsigned int State[N + 1];  // the wrap word holds a copy of the new word 0 while twisting
    unsigned int Outputs[N];
    int Position = N;
    int Seeded = 0;
    int UsePaired = 0;
    int FormOverride = -1;
} Rng;
}

static inline unsigned int Twist(unsigned int a, unsigned int b, unsigned int distant)
{
    unsigned int y = (a & 0x80000000u) | (b & 0x7FFFFFFFu);
    return distant ^ (y >> 1) ^ ((y & 1) ? MatrixA : 0);
}

static inline unsigned int Temper(unsigned int y)
{
    y ^= y >> 11;
    y ^= (y << 7) & 0x9D2C5680u;
    y ^= (y << 15) & 0xEFC60000u;
    y ^= y >> 18;
    return y;
}

void RegenerateRandomBlock()
{
    if (Rng.UsePaired) {
        RegenerateRandomBlockMMX();
        return;
    }
    unsigned int *s = Rng.State;
    int i = 0;
    for (; i < N - M; i++) s[i] = Twist(s[i], s[i + 1], s[i + M]);
    s[N] = s[0];
    for (; i < N; i++) s[i] = Twist(s[i], s[i + 1], s[i + M - N]);
    for (i = 0; i < N; i++) Rng.Outputs[i] = Temper(s[i]);
    Rng.Position = 0;
}

// Two adjacent words per step in the halves of one register. SSE2 stands in for MMX here; the
// state, the outputs and the order of the steps are those of the plain form.
static inline __m128i TwistPair(__m128i a, __m128i b, __m128i distant)
{
    const __m128i upper = _mm_set1_epi32((int)0x80000000u);
    const __m128i lower = _mm_set1_epi32(0x7FFFFFFF);
    const __m128i one = _mm_set1_epi32(1);
    const __m128i mat = _mm_set1_epi32((int)MatrixA);
    __m128i y = _mm_or_si128(_mm_and_si128(a, upper), _mm_and_si128(b, lower));
    __m128i odd = _mm_cmpeq_epi32(_mm_and_si128(y, one), one);
    return _mm_xor_si128(_mm_xor_si128(distant, _mm_srli_epi32(y, 1)), _mm_and_si128(odd, mat));
}

static inline __m128i Load2(const unsigned int *p) { return _mm_loadl_epi64((const __m128i *)p); }
static inline void Store2(unsigned int *p, __m128i v) { _mm_storel_epi64((__m128i *)p, v); }

void RegenerateRandomBlockMMX()
{
    unsigned int *s = Rng.State;
    int i = 0;
    // First part: 113 pairs and one single word (indexes 0-226 read only old words).
    for (; i + 1 < N - M; i += 2) Store2(s + i, TwistPair(Load2(s + i), Load2(s + i + 1), Load2(s + i + M)));
    s[i] = Twist(s[i], s[i + 1], s[i + M]);
    i++;
    s[N] = s[0];
    // Second part: 199 pairs; the last pair's second half lands in the wrap word, as scratch.
    for (; i < N; i += 2) {
        __m128i distant = _mm_set_epi32(0, 0, (int)s[i + 1 + M - N], (int)s[i + M - N]);
        __m128i next = _mm_set_epi32(0, 0, i + 2 <= N ? (int)s[i + 2] : 0, (int)s[i + 1]);
        Store2(s + i, TwistPair(Load2(s + i), next, distant));
    }
    for (i = 0; i < N; i += 2) {
        __m128i y = Load2(s + i);
        y = _mm_xor_si128(y, _mm_srli_epi32(y, 11));
        y = _mm_xor_si128(y, _mm_and_si128(_mm_slli_epi32(y, 7), _mm_set1_epi32((int)0x9D2C5680u)));
        y = _mm_xor_si128(y, _mm_and_si128(_mm_slli_epi32(y, 15), _mm_set1_epi32((int)0xEFC60000u)));
        y = _mm_xor_si128(y, _mm_srli_epi32(y, 18));
        Store2(Rng.Outputs + i, y);
    }
    Rng.Position = 0;
}

void SeedRandomGenerator(unsigned int x)
{
    for (int i = 0; i < N; i++) {
        Rng.State[i] = (x & 0xFFFF0000u) | ((69069u * x + 1u) >> 16);
        x = 69069u * (69069u * x + 1u) + 1u;
    }
    Rng.UsePaired = Rng.FormOverride >= 0 ? Rng.FormOverride : CheckMMXSupport();
    Rng.Seeded = 1;
    RegenerateRandomBlock();
}

unsigned int NextRandomValue()
{
    if (Rng.Position >= N) {
        if (!Rng.Seeded) SeedRandomGenerator(4357);
        RegenerateRandomBlock();
    }
    return Rng.Outputs[Rng.Position++];
}

void SetRandomFormOverride(int form) { Rng.FormOverride = form < 0 ? -1 : (form ? 1 : 0); }

int SetRandomSeedUnlocked(unsigned int seed)
{
    SeedRandomGenerator(seed);
    return 0;
}

int GetRandomUpToUnlocked(int max)
{
    unsigned long long v = NextRandomValue();
    // max + 1 in unsigned arithmetic: 2,147,483,647 gives 2^31 instead of a negative range.
    // Below -1 the range is undefined; -1 gives 0 as max 0 would not, so treat it as an empty range.
    if (max < 0) return 0;
    unsigned long long range = (unsigned long long)(unsigned int)max + 1u;
    return (int)((v * range) >> 32);
}

int SetRandomSeed(unsigned int seed)
{
    ApiLockScope lock;
    return SetRandomSeedUnlocked(seed);
}

int GetRandomUpTo(int max)
{
    ApiLockScope lock;
    return GetRandomUpToUnlocked(max);
}
