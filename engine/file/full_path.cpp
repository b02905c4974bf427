// Full-path builders.
#include "file/plain_file.h"
#include "core/text.h"
#include <string.h>

namespace {
// Joins a file name to a base directory and resolves "." and ".." components into a full path.
// MakeFullPath and MakeFullPathFromDir choose the base, then hand it to MakeFullPathWithBase,
// which writes the destination through a PathBuilder. Scans take two-byte characters whole, since
// a trail byte may equal a backslash. The override is shared state that MakeFullPath consults on
// each call.
char BaseOverride[FULL_PATH_SIZE];
int HasBaseOverride;
}

void SetFullPathBaseOverride(const char *base)
{
    // A null base, or one that does not fit, clears the flag, so MakeFullPath goes back to the
    // process's directory.
    HasBaseOverride = base && CopyStringBounded(BaseOverride, sizeof(BaseOverride), base) == 0;
}

static int IsSeparator(unsigned char c) { return c == '\\' || c == '/'; }

// Offset of the last backslash of text that is not the trail byte of a two-byte character,
// or -1.
static int LastBackslash(const char *text, int length)
{
    int last = -1;
    // The scan has to run forward: seen from the end, a trail byte 0x5C cannot be told from a
    // separator.
    for (int i = 0; i < length; i++) {
        if (IsDoubleByteLead((unsigned char)text[i]) && i + 1 < length) {
            i++;
            continue;
        }
        if (text[i] == '\\') last = i;
    }
    return last;
}

// Length of text without one trailing separator (a trail byte 0x5C is not one).
static int LengthWithoutTrailingSeparator(const char *text)
{
    int n = 0;
    int lastSingle = -1;
    for (int i = 0; text[i]; i++) {
        n = i + 1;
        if (IsDoubleByteLead((unsigned char)text[i]) && text[i + 1]) {
            n = i + 2;
            i++;
            continue;
        }
        lastSingle = i;
    }
    if (n > 0 && lastSingle == n - 1 && IsSeparator((unsigned char)text[n - 1])) n--;
    return n;
}

namespace {
// The destination under construction; any overflow fails the whole build.
struct PathBuilder {
    char *Dest;
    int Length;
    int Overflow;
    void Append(const char *text, int count)
    {
        if (Overflow) return;
        if (Length + count > FULL_PATH_SIZE - 1) {
            Overflow = 1;
            return;
        }
        for (int i = 0; i < count; i++) Dest[Length + i] = text[i];
        Length += count;
        Dest[Length] = 0;
    }
};
}

int MakeFullPathWithBase(const char *source, char *dest, const char *base, int upperCase)
{
    if (!dest) return -1;
    // dest must not overlap source or base, because this write comes before either is read.
    dest[0] = 0;
    if (!base) base = "";
    PathBuilder b = {dest, 0, 0};
    const unsigned char *s = (const unsigned char *)source;
    int result = 0;

    if (!s) {
        b.Append(base, (int)strlen(base));
    } else if (s[0] == '\\') {
        // A rooted source takes just the drive of the base: \x with base C:\a gives C:\x.
        int n = 0;
        while (n < 2 && base[n]) n++;
        b.Append(base, n);
        s++;
    } else if (s[0] && s[1] == ':') {
        b.Append((const char *)s, 2);
        s += 2;
        // The backslash is optional: C:x and C:\x both give C:\x.
        if (*s == '\\') s++;
    } else {
        b.Append(base, LengthWithoutTrailingSeparator(base));
    }

    while (s && *s && !b.Overflow) {
        // One component, two-byte characters taken whole.
        const unsigned char *start = s;
        while (*s && !IsSeparator(*s)) {
            if (IsDoubleByteLead(*s) && s[1]) s += 2;
            else s++;
        }
        int length = (int)(s - start);
        if (!*s) {
            // The last component, appended as it is.
            b.Append("\\", 1);
            b.Append((const char *)start, length);
            break;
        }
        s++;  // the separator
        if (length == 0) {
            // Two separators in a row end the build with -1, but the part built so far stays in
            // dest.
            result = -1;
            break;
        }
        if (length == 1 && start[0] == '.') continue;
        if (length == 2 && start[0] == '.' && start[1] == '.') {
            // With C:\a\b the cut falls at 4 and leaves C:\a; a second one falls at 2 and leaves
            // C:.
            int cut = LastBackslash(dest, b.Length);
            // Never past the drive letter and its colon.
            if (cut >= 2) {
                b.Length = cut;
                dest[cut] = 0;
            } else if (b.Length > 2 && dest[1] == ':') {
                b.Length = 2;
                dest[2] = 0;
            }
            continue;
        }
        b.Append("\\", 1);
        b.Append((const char *)start, length);
    }
    if (b.Overflow) {
        // A cut path would name some other file: give nothing.
        dest[0] = 0;
        return -1;
    }
    if (upperCase) UpperCaseString(dest);
    return result;
}

int MakeFullPath(const char *source, char *dest)
{
    char base[FULL_PATH_SIZE];
    if (HasBaseOverride) {
        CopyString(base, BaseOverride);
    } else {
        DWORD n = GetCurrentDirectoryA(sizeof(base), base);
        // A result of sizeof(base) or more is the size needed, not a length, so the buffer holds
        // no usable path.
        if (n == 0 || n >= sizeof(base)) base[0] = 0;
    }
    return MakeFullPathWithBase(source, dest, base, 1);
}

int MakeFullPathFromDir(const char *source, char *dest, const char *directory)
{
    char base[FULL_PATH_SIZE + 4] = {0};
    if (directory) {
        if (CopyStringBounded(base, FULL_PATH_SIZE, directory) != 0) {
            if (dest) dest[0] = 0;
            return -1;
        }
    } else {
        FileAccessGetDir(base);
        base[FULL_PATH_SIZE - 1] = 0;
    }
    return MakeFullPathWithBase(source, dest, base, 0);
}
