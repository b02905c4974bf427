/*
 * Checks how image loaders are registered, tried in turn and reached through
 * ReadGraphImageUnlocked, from memory, from a file and as a DIB. Stub loaders record their calls
 * in Calls and StartOffset, and the tests compare those records with the expected slot order. The
 * registry and both records outlive a single test, so each test starts with a RegistryGuard. With
 * no loader registered, the BMP, PNG and TGA samples are still read, which is how the later tests
 * reach the built-in loaders.
 */
#include "loader_fixture.h"
#include <string>

namespace {
std::string Calls;
// Indexed by the template argument of Decline, so N must stay within 0 to 7. RegistryGuard does
// not reset it.
int StartOffset[8];

// Test loaders: each notes its letter and the offset it was called at, reads a little and
// declines, except the accepting one.
template <int N>
int Decline(const StreamSource *s, GraphImage *)
{
    Calls += (char)('0' + N);
    StartOffset[N] = s->Ops.Tell(s->Handle);
    char junk[3];
    // Moves the stream on by three bytes, so a chain that failed to rewind would show the next
    // loader offset 3 instead of 0.
    s->Ops.Read(junk, 3, 1, s->Handle);
    return -1;
}

int AcceptAnything(const StreamSource *, GraphImage *image)
{
    Calls += 'A';
    memset(image, 0, sizeof(*image));
    // Gives the image real pixels, so the caller can release it with FreeGraphImageUnlocked. The
    // 1x1 size tells it apart from the 2x1 TinyBmp.
    CreateXrgbGraphImageUnlocked(1, 1, image);
    return 0;
}

// Clears the registry at both ends of a test; the destructor also runs when a failed ASSERT
// returns early.
struct RegistryGuard {
    RegistryGuard()
    {
        ClearImageLoadersUnlocked();
        Calls.clear();
    }
    ~RegistryGuard() { ClearImageLoadersUnlocked(); }
};

// A 2x1 24-bit BMP with pixels 0x030201 and 0x060504. Data starts at 14 + 40 = 54, and the 6-byte
// row is padded to 8.
Bytes TinyBmp()
{
    Bytes b(14 + 40, 0);
    b[0] = 'B', b[1] = 'M';
    Put32(b, 10, 54);
    Put32(b, 14, 40);
    Put32(b, 18, 2);
    Put32(b, 22, 1);
    Put16(b, 26, 1);
    Put16(b, 28, 24);
    Bytes px = {1, 2, 3, 4, 5, 6, 0, 0};
    b.insert(b.end(), px.begin(), px.end());
    return b;
}

// A 2x1 uncompressed true-colour TGA; descriptor 0x28 means 8 alpha bits and a top-left origin.
Bytes Tga32()
{
    Bytes b(18, 0);
    b[2] = 2;
    Put16(b, 12, 2);
    Put16(b, 14, 1);
    b[16] = 32;
    b[17] = 0x28;
    Bytes px = {1, 2, 3, 0x40, 4, 5, 6, 0x80};
    b.insert(b.end(), px.begin(), px.end());
    return b;
}

// With dib 0 the result goes to image, and info and bits may be NULL; with dib 1 it is the other
// way round.
int ReadFromMemory(const Bytes &b, int dib, int mirror, GraphImage *image, BITMAPINFO **info, void **bits)
{
    FillStreamOpsTables();
    return ReadGraphImageUnlocked(NULL, b.data(), (int)b.size(), 1, dib, mirror, image, info, bits);
}
}

TEST(LoaderChain, RegistrySlots)
{
    RegistryGuard guard;
    EXPECT_EQ(AddImageLoaderUnlocked(Decline<1>), 0);
    EXPECT_EQ(AddImageLoaderUnlocked(Decline<1>), -1) << "registered twice";
    EXPECT_EQ(AddImageLoaderUnlocked(NULL), -1);
    EXPECT_EQ(AddImageLoaderUnlocked(Decline<2>), 0);
    EXPECT_EQ(AddImageLoaderUnlocked(Decline<3>), 0);
    EXPECT_EQ(RemoveImageLoaderUnlocked(Decline<2>), 0);
    EXPECT_EQ(RemoveImageLoaderUnlocked(Decline<2>), -1) << "not registered any more";
    EXPECT_EQ(RemoveImageLoaderUnlocked(NULL), -1);
    EXPECT_EQ(AddImageLoaderUnlocked(Decline<4>), 0) << "takes the freed slot";

    // Every loader sees the data from its first byte, in slot order: 1, 4, 3.
    GraphImage image;
    Bytes junk(64, 0x77);
    EXPECT_EQ(LoadWith(TryImageLoadersUnlocked, junk, &image), -1);
    EXPECT_EQ(Calls, "143");
    EXPECT_EQ(StartOffset[4], 0);
    EXPECT_EQ(StartOffset[3], 0);

    RemoveImageLoaderUnlocked(Decline<1>);
    Calls.clear();
    LoadWith(TryImageLoadersUnlocked, junk, &image);
    EXPECT_EQ(Calls, "43") << "an empty slot is passed over";

    ClearImageLoadersUnlocked();
    // Ten different functions, because a duplicate would be refused. They fill the registry, so
    // LoadBmpImage then fails for want of a slot, not as a repeat.
    ImageLoader many[] = {Decline<0>, Decline<1>, Decline<2>, Decline<3>, Decline<4>,
                          Decline<5>, Decline<6>, Decline<7>, AcceptAnything, LoadPngImage};
    for (ImageLoader l : many) EXPECT_EQ(AddImageLoaderUnlocked(l), 0);
    EXPECT_EQ(AddImageLoaderUnlocked(LoadBmpImage), -1) << "an eleventh";
}

TEST(LoaderChain, UserLoaderWinsOverBuiltIns)
{
    RegistryGuard guard;
    AddImageLoaderUnlocked(AcceptAnything);
    GraphImage image;
    ASSERT_EQ(ReadFromMemory(TinyBmp(), 0, 0, &image, NULL, NULL), 0);
    EXPECT_EQ(Calls, "A");
    EXPECT_EQ(image.Width, 1) << "the user loader's picture, not the BMP";
    FreeGraphImageUnlocked(&image);
}

TEST(LoaderChain, ReadFromMemoryAndFile)
{
    RegistryGuard guard;
    int blocks = QueryTrackedBlockCount();
    GraphImage image;
    Bytes junk(100, 0x42);
    EXPECT_EQ(ReadFromMemory(junk, 0, 0, &image, NULL, NULL), -1);
    EXPECT_EQ(QueryTrackedBlockCount(), blocks) << "no stream left open";

    // Mirror flag 2 leaves the picture as loaded.
    ASSERT_EQ(ReadFromMemory(TinyBmp(), 0, 2, &image, NULL, NULL), 0);
    EXPECT_EQ(ReadGraphImagePixel(&image, 0, 0) & 0xFFFFFF, 0x030201u);
    FreeGraphImageUnlocked(&image);
    {
        ASSERT_EQ(ReadFromMemory(TinyBmp(), 0, 1, &image, NULL, NULL), 0);
        // Mirror flag 1 swaps left and right, so the second pixel of the file comes first.
        EXPECT_EQ(ReadGraphImagePixel(&image, 0, 0) & 0xFFFFFF, 0x060504u);
        FreeGraphImageUnlocked(&image);
    }

    // A PNG under a .bmp name: the data decides.
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    // The process id keeps test processes running at the same time from sharing the file.
    std::string path = std::string(temp) + "kz_chain_" + std::to_string(GetCurrentProcessId()) + ".bmp";
    Bytes png = ReadFileBytes(KZ_TESTDATA "/pngsuite/basn2c08.png");
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(png.data(), 1, png.size(), f);
    fclose(f);
    ASSERT_EQ(ReadGraphImageUnlocked(path.c_str(), NULL, 0, 0, 0, 0, &image, NULL, NULL), 0);
    EXPECT_EQ(image.Width, 32);
    EXPECT_EQ(image.ColorFormat.ColorBitDepth, 24);
    FreeGraphImageUnlocked(&image);
    DeleteFileA(path.c_str());
    EXPECT_EQ(ReadGraphImageUnlocked(path.c_str(), NULL, 0, 0, 0, 0, &image, NULL, NULL), -1) << "missing file";
    EXPECT_EQ(QueryTrackedBlockCount(), blocks);
}

TEST(LoaderChain, ReadAsDib)
{
    RegistryGuard guard;
    int blocks = QueryTrackedBlockCount();
    BITMAPINFO *info = NULL;
    void *bits = NULL;
    // An 8-bit palettised PNG gives an 8-bit DIB with the PNG's palette.
    ASSERT_EQ(ReadFromMemory(ReadFileBytes(KZ_TESTDATA "/pngsuite/basn3p08.png"), 1, 0, NULL, &info, &bits), 0);
    EXPECT_EQ(info->bmiHeader.biBitCount, 8);
    // A negative height marks a top-down DIB of 32 rows.
    EXPECT_EQ(info->bmiHeader.biHeight, -32);
    GraphImage reference;
    LoadWith(LoadPngImage, ReadFileBytes(KZ_TESTDATA "/pngsuite/basn3p08.png"), &reference);
    // 1024 bytes are 256 entries of 4 bytes.
    EXPECT_EQ(memcmp(info->bmiColors, reference.ColorFormat.Palette, 1024), 0);
    FreeGraphImageUnlocked(&reference);
    // The header and the pixels are separate blocks owned by the caller.
    TrackedFreeUnlocked(info);
    TrackedFreeUnlocked(bits);

    // A 32-bit TGA gives a 24-bit DIB.
    {
        ASSERT_EQ(ReadFromMemory(Tga32(), 1, 0, NULL, &info, &bits), 0);
        EXPECT_EQ(info->bmiHeader.biBitCount, 24);
        // Byte 3 is the second pixel's blue; had the alpha byte been kept, it would be 0x40.
        EXPECT_EQ(((uint8_t *)bits)[3], 4);
        TrackedFreeUnlocked(info);
        TrackedFreeUnlocked(bits);
    }
    EXPECT_EQ(QueryTrackedBlockCount(), blocks);
}
