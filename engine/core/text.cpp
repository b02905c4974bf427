/*
 * Supplies the basic text, memory, number, list and resource routines on which other engine code
 * builds. The plain copy and append trust the caller for space, while the bounded ones and the
 * formatter cut the text and keep it terminated. Scans that must respect characters walk forward
 * from the start of the text and ask IsDoubleByteLead at each step, because a trail byte can have
 * the value of an ordinary ASCII character. Apart from the resource lookup's locking form, the
 * routines take no engine lock and keep no state between calls, so callers guard their own buffers
 * and lists.
 */
#include "core/text.h"
#include "core/api_lock.h"
#include <windows.h>
#include <math.h>
#include <stdio.h>

// Bytes 0xA0-0xDF are left out because they are single-byte characters in this code page: 0x83
// leads a pair, 0xB1 stands alone.
int IsDoubleByteLead(unsigned char c)
{
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

void CopyString(char *dest, const char *src)
{
    while ((*dest++ = *src++) != 0) {}
}

void AppendString(char *dest, const char *src)
{
    while (*dest) dest++;
    CopyString(dest, src);
}

// Copies whole characters, so a cut falls between them: with size 4, "ab" plus a two-byte
// character stops at i = 2, since 2 + 2 > 3, and leaves "ab". A size of 0 writes nothing, not even
// a terminator.
int CopyStringBounded(char *dest, size_t size, const char *src)
{
    if (size == 0) return -1;
    size_t i = 0;
    while (src[i]) {
        // A lead byte right before the terminator counts as one byte, otherwise the copy would
        // step over the end of the source.
        size_t len = (IsDoubleByteLead((unsigned char)src[i]) && src[i + 1]) ? 2 : 1;
        if (i + len > size - 1) {
            dest[i] = 0;
            return -1;
        }
        for (size_t k = 0; k < len; k++) dest[i + k] = src[i + k];
        i += len;
    }
    dest[i] = 0;
    return 0;
}

int AppendStringBounded(char *dest, size_t size, const char *src)
{
    size_t used = 0;
    while (used < size && dest[used]) used++;
    // No terminator within size bytes means there is no end to append to; the destination is left
    // unchanged.
    if (used >= size) return -1;
    return CopyStringBounded(dest + used, size - used, src);
}

char *FindSubString(const char *text, const char *pattern)
{
    if (!*text) return NULL;
    for (const char *p = text; *p; p++) {
        int i = 0;
        while (pattern[i] && p[i] == pattern[i]) i++;
        // An empty pattern gets here at once and matches at the start of any non-empty text.
        if (!pattern[i]) return (char *)p;
    }
    return NULL;
}

// Searching for 0 returns NULL rather than the terminator, since the loop ends before comparing
// it.
char *FindFirstChar(const char *text, int ch)
{
    unsigned char c = (unsigned char)ch;
    for (const unsigned char *p = (const unsigned char *)text; *p; p++) {
        if (IsDoubleByteLead(*p)) {
            // A lone lead byte at the end stops the scan; skipping two bytes would jump over the
            // terminator.
            if (!p[1]) break;
            p++;
            continue;
        }
        if (*p == c) return (char *)p;
    }
    return NULL;
}

// Runs forward and remembers the last hit, because from the back a trail byte 0x5C cannot be told
// from a real backslash. Path splitting depends on this.
char *FindLastChar(const char *text, int ch)
{
    unsigned char c = (unsigned char)ch;
    const unsigned char *found = NULL;
    for (const unsigned char *p = (const unsigned char *)text; *p; p++) {
        if (IsDoubleByteLead(*p)) {
            if (!p[1]) break;
            p++;
            continue;
        }
        if (*p == c) found = p;
    }
    return (char *)found;
}

// Tells only equal (0) from different (1); the result gives no sort order.
int StringsDiffer(const char *a, const char *b)
{
    while (*a && *a == *b) a++, b++;
    return *a != *b;
}

int PrefixDiffers(const char *a, const char *b, int n)
{
    for (int i = 0; i < n; i++)
        if (a[i] != b[i]) return 1;
    return 0;
}

void UpperCaseString(char *text)
{
    for (unsigned char *p = (unsigned char *)text; *p; p++) {
        if (IsDoubleByteLead(*p)) {
            if (!p[1]) break;
            // Trail bytes can fall in the range 'a' to 'z', and changing one would turn the
            // character into another.
            p++;
            continue;
        }
        if (*p >= 'a' && *p <= 'z') *p = (unsigned char)(*p - 'a' + 'A');
    }
}

void FillBytes(void *p, int value, size_t count)
{
    unsigned char *d = (unsigned char *)p;
    for (size_t i = 0; i < count; i++) d[i] = (unsigned char)value;
}

int BytesDiffer(const void *a, const void *b, size_t count)
{
    const unsigned char *x = (const unsigned char *)a, *y = (const unsigned char *)b;
    for (size_t i = 0; i < count; i++)
        if (x[i] != y[i]) return 1;
    return 0;
}

void *MoveBytes(void *dest, const void *src, size_t count)
{
    unsigned char *d = (unsigned char *)dest;
    const unsigned char *s = (const unsigned char *)src;
    for (size_t i = 0; i < count; i++) d[i] = s[i];
    return dest;
}

void *CopyBytes(void *dest, const void *src, size_t count)
{
    unsigned char *d = (unsigned char *)dest;
    const unsigned char *s = (const unsigned char *)src;
    if (d == s || count == 0) return dest;
    // When the destination starts inside the source, copying runs from the last byte down, so that
    // source bytes are read before they are overwritten.
    if (s < d && s + count > d) {
        for (size_t i = count; i > 0; i--) d[i - 1] = s[i - 1];
    } else {
        for (size_t i = 0; i < count; i++) d[i] = s[i];
    }
    return dest;
}

// Negates in unsigned arithmetic to avoid signed overflow; the lowest int has no positive
// counterpart and comes back unchanged.
int AbsInt(int v) { return v < 0 ? (int)(0u - (unsigned)v) : v; }
float AbsFloat(float v) { return v < 0 ? -v : v; }
// Truncation toward zero inside the target's range, the nearest limit beyond it, and 0 for a
// value that is not a number: a plain cast of an out-of-range value is undefined, and these take
// the caller's numbers as they come.
int DoubleToInt(double v)
{
    if (v >= 2147483647.0) return 2147483647;
    if (v <= -2147483648.0) return -2147483647 - 1;
    if (v != v) return 0;
    return (int)v;
}

// Goes through double because float cannot represent 2147483647 exactly, while double can, so the
// limit tests stay exact.
int FloatToInt(float v) { return DoubleToInt((double)v); }

long long DoubleToInt64(double v)
{
    // This literal rounds to 2^63 as a double, so every value that passes the test fits the cast.
    if (v >= 9223372036854775807.0) return 9223372036854775807LL;
    if (v <= -9223372036854775808.0) return -9223372036854775807LL - 1;
    if (v != v) return 0;
    return (long long)v;
}

void FloatRectToIntRect(float l, float t, float r, float b, int *out)
{
    out[0] = FloatToInt(l), out[1] = FloatToInt(t), out[2] = FloatToInt(r), out[3] = FloatToInt(b);
}

void DoubleRectToIntRect(double l, double t, double r, double b, int *out)
{
    out[0] = DoubleToInt(l), out[1] = DoubleToInt(t), out[2] = DoubleToInt(r), out[3] = DoubleToInt(b);
}

float SqrtFloat(float v) { return sqrtf(v); }

void SinCosFloat(float angle, float *sinOut, float *cosOut)
{
    *sinOut = sinf(angle);
    *cosOut = cosf(angle);
}

// Joins the words, shifts and splits again: low 0 and high 1 shifted by 4 give low 0x10000000 and
// high 0. The mask keeps the count within 0-63, as a shift by 64 or more is undefined.
void ShiftRight64(unsigned int *value, int count)
{
    unsigned long long v = ((unsigned long long)value[1] << 32) | value[0];
    v >>= (count & 63);
    value[0] = (unsigned int)v;
    value[1] = (unsigned int)(v >> 32);
}

void ShiftLeft64(unsigned int *value, int count)
{
    unsigned long long v = ((unsigned long long)value[1] << 32) | value[0];
    v <<= (count & 63);
    value[0] = (unsigned int)v;
    value[1] = (unsigned int)(v >> 32);
}

// Skips everything before the first digit or minus sign, so "x12y" gives 12. Text with neither
// gives -1, which a caller cannot tell from a parsed "-1"; a minus sign with no digit right after
// it gives 0.
int ParseInt(const char *text)
{
    const char *p = text;
    while (*p && *p != '-' && !(*p >= '0' && *p <= '9')) p++;
    if (!*p) return -1;
    int negative = 0;
    if (*p == '-') negative = 1, p++;
    // Wrapping 32-bit arithmetic; digits past the 32nd still shift in (the value wraps anyway).
    unsigned int value = 0;
    while (*p >= '0' && *p <= '9') value = value * 10u + (unsigned)(*p++ - '0');
    return negative ? (int)(0u - value) : (int)value;
}

// The buffer must hold up to 34 bytes: a sign, 32 binary digits and the terminator. A negative
// value gets a minus sign in every radix, so -255 in radix 16 is "-ff"; a radix outside 2-36 is
// taken as 10.
char *FormatInt(int value, char *buffer, int radix)
{
    if (radix < 2 || radix > 36) radix = 10;
    char *out = buffer;
    unsigned int magnitude = (unsigned int)value;
    if (value < 0) {
        *out++ = '-';
        magnitude = 0u - magnitude;
    }
    char digits[33];
    int n = 0;
    // Runs at least once so that 0 yields "0". Digits come out lowest first and are written back
    // in reverse.
    do {
        unsigned int d = magnitude % (unsigned)radix;
        digits[n++] = (char)(d < 10 ? '0' + d : 'a' + d - 10);
        magnitude /= (unsigned)radix;
    } while (magnitude);
    while (n) *out++ = digits[--n];
    *out = 0;
    return buffer;
}

// Drops a lead byte of a two-byte character that the cut left without its trail byte.
static int TrimCutLeadByte(char *text, int length)
{
    // Walks from the start because the last byte alone does not show whether it is a lead or a
    // trail byte.
    int i = 0;
    while (i < length) {
        if (IsDoubleByteLead((unsigned char)text[i]) && i + 1 >= length) {
            text[i] = 0;
            return i;
        }
        i += IsDoubleByteLead((unsigned char)text[i]) ? 2 : 1;
    }
    return length;
}

// The result is the length really stored, not the length wanted: a 10-byte text in an 8-byte
// buffer returns 7, or 6 if the cut split a character. A formatter failure gives an empty text and
// 0, a null format an empty text and -1.
int FormatStringBoundedV(char *buffer, size_t size, const char *format, va_list args)
{
    if (size == 0) return 0;
    if (!format) {
        buffer[0] = 0;
        return -1;
    }
    int n = vsnprintf(buffer, size, format, args);
    if (n < 0) {
        buffer[0] = 0;
        return 0;
    }
    // Only a cut text fills the buffer: then its last byte ends the text. A shorter one is ended by
    // the formatter itself, and the bytes behind it are not touched (callers with a small buffer
    // for a short text rely on that).
    if ((size_t)n >= size) {
        buffer[size - 1] = 0;
        // A cut text never ends in half a character.
        return TrimCutLeadByte(buffer, (int)(size - 1));
    }
    return n;
}

int FormatStringV(char *buffer, const char *format, va_list args)
{
    return FormatStringBoundedV(buffer, FORMAT_BUFFER_SIZE, format, args);
}

int FormatString(char *buffer, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    FormatStringV(buffer, format, args);
    va_end(args);
    return 0;
}

void *ProcessHeapAlloc(size_t size) { return HeapAlloc(GetProcessHeap(), 0, size); }
void *ProcessHeapAllocZeroed(size_t size) { return HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, size); }
// Only the added bytes are zeroed. On failure the result is NULL and the old block stays
// allocated, so keep the old pointer until the result is checked.
void *ProcessHeapRealloc(void *p, size_t size) { return HeapReAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, p, size); }
int ProcessHeapFree(void *p) { return HeapFree(GetProcessHeap(), 0, p) ? 0 : -1; }

int InitSentinelList(SentinelListNode *head, SentinelListNode *tail)
{
    head->Value = -1, head->Data = NULL, head->Previous = NULL, head->Next = tail;
    tail->Value = -1, tail->Data = NULL, tail->Previous = head, tail->Next = NULL;
    return 0;
}

// The node `after` may be the head but not the tail, whose Next is NULL. To add at the end, pass
// the tail's Previous.
int InsertSentinelListNode(SentinelListNode *after, SentinelListNode *node, int value, void *data)
{
    node->Value = value;
    node->Data = data;
    node->Previous = after;
    node->Next = after->Next;
    // Must run while after->Next is still the old successor; after the next line it would make the
    // node its own predecessor.
    after->Next->Previous = node;
    after->Next = node;
    return 0;
}

// Only for nodes between the sentinels, as both neighbours are written. The node keeps its own
// links and is not freed.
int UnlinkSentinelListNode(SentinelListNode *node)
{
    node->Previous->Next = node->Next;
    node->Next->Previous = node->Previous;
    return 0;
}

// The data pointer refers to the loaded module itself, so it must not be freed. The outputs are
// written only on success.
int FindResourceDataUnlocked(const char *name, const char *type, void **data, int *size)
{
    HRSRC res = FindResourceA(NULL, name, type);
    if (!res) return -1;
    DWORD bytes = SizeofResource(NULL, res);
    if (bytes == 0) return -1;
    HGLOBAL mem = LoadResource(NULL, res);
    if (!mem) return -1;
    void *p = LockResource(mem);
    if (!p) return -1;
    if (data) *data = p;
    if (size) *size = (int)bytes;
    return 0;
}

int FindResourceData(const char *name, const char *type, void **data, int *size)
{
    ApiLockScope lock;
    return FindResourceDataUnlocked(name, type, data, size);
}
