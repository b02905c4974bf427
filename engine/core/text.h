// The engine's own string, memory, number, list and formatting routines. Engine text is code
// page 932: routines that search or change characters step over two-byte characters.
#pragma once
#include "core/core_api.h"
#include <stdarg.h>
#include <stddef.h>

// 1 when the byte leads a two-byte character of code page 932 (0x81-0x9F, 0xE0-0xFC).
int IsDoubleByteLead(unsigned char c);

void CopyString(char *dest, const char *src);
void AppendString(char *dest, const char *src);
// Bounded copy: at most size-1 bytes and a terminator, never splitting a two-byte character.
// Returns 0, or -1 when the source did not fit (the destination then holds the cut text).
int CopyStringBounded(char *dest, size_t size, const char *src);
// Bounded append with the same rules as CopyStringBounded.
int AppendStringBounded(char *dest, size_t size, const char *src);
// First byte-exact occurrence of pattern; NULL when text is empty or there is no match.
char *FindSubString(const char *text, const char *pattern);
char *FindFirstChar(const char *text, int ch);
char *FindLastChar(const char *text, int ch);
int StringsDiffer(const char *a, const char *b);
// Compares exactly n bytes without stopping at a terminator; 0 when equal or n <= 0.
int PrefixDiffers(const char *a, const char *b, int n);
void UpperCaseString(char *text);

void FillBytes(void *p, int value, size_t count);
int BytesDiffer(const void *a, const void *b, size_t count);
// Forward copy, first byte first: the destination must not lie after an overlapping source.
void *MoveBytes(void *dest, const void *src, size_t count);
// Copy that is correct for overlapping areas.
void *CopyBytes(void *dest, const void *src, size_t count);

int AbsInt(int v);
float AbsFloat(float v);
// Toward zero; beyond the range the nearest limit, and 0 for a value that is not a number.
int FloatToInt(float v);
int DoubleToInt(double v);
long long DoubleToInt64(double v);
void FloatRectToIntRect(float l, float t, float r, float b, int *out);
void DoubleRectToIntRect(double l, double t, double r, double b, int *out);
float SqrtFloat(float v);
void SinCosFloat(float angle, float *sinOut, float *cosOut);
// 64-bit value held as two 32-bit words, low first; count 1-31.
void ShiftRight64(unsigned int *value, int count);
void ShiftLeft64(unsigned int *value, int count);
int ParseInt(const char *text);
// Writes value in radix 2-36 (lower-case letters from 10); returns buffer.
char *FormatInt(int value, char *buffer, int radix);

// printf-style formatting into a buffer of FORMAT_BUFFER_SIZE (1,024) bytes, always terminated and never written
// past, never cut inside a character; returns 0. FormatStringV returns the count written, -1 for a null format.
int FormatString(char *buffer, const char *format, ...);
int FormatStringV(char *buffer, const char *format, va_list args);
// Same with an explicit buffer size.
int FormatStringBoundedV(char *buffer, size_t size, const char *format, va_list args);

void *ProcessHeapAlloc(size_t size);
void *ProcessHeapAllocZeroed(size_t size);
void *ProcessHeapRealloc(void *p, size_t size);
int ProcessHeapFree(void *p);

// Doubly linked list between a head and a tail sentinel; the user owns sentinels and nodes.
struct SentinelListNode {
    int Value;
    void *Data;
    SentinelListNode *Previous;
    SentinelListNode *Next;
};
int InitSentinelList(SentinelListNode *head, SentinelListNode *tail);
int InsertSentinelListNode(SentinelListNode *after, SentinelListNode *node, int value, void *data);
int UnlinkSentinelListNode(SentinelListNode *node);

// Resource of the program's own module: 0 with the data and size stored where given, or -1.
int FindResourceDataUnlocked(const char *name, const char *type, void **data, int *size);
