#include <gtest/gtest.h>
#include "support/transfer_helpers.h"
#include "image/transfer_internal.h"
#include <random>

namespace {
const ImageColorFormat X888 = FormatOf(32, 0xFF0000, 0xFF00, 0xFF, 0);
const ImageColorFormat A888 = FormatOf(32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u);
const ImageColorFormat RGB24 = FormatOf(24, 0xFF0000, 0xFF00, 0xFF, 0);
const ImageColorFormat R565 = FormatOf(16, 0xF800, 0x7E0, 0x1F, 0);
const ImageColorFormat X555 = FormatOf(16, 0x7C00, 0x3E0, 0x1F, 0);
const ImageColorFormat A1555 = FormatOf(16, 0x7C00, 0x3E0, 0x1F, 0x8000);
const ImageColorFormat A4444 = FormatOf(16, 0xF00, 0xF0, 0xF, 0xF000);

// An 8-bit palettised format whose entry 1 is blue 0xFF, green 0x80, red 0x10 and whose other
// entries hold their index in every channel.
ImageColorFormat Palette8()
{
    ImageColorFormat f;
    memset(&f, 0, sizeof(f));
    SetGray8ColorFormat(&f);
    f.Palette[1] = {0xFF, 0x80, 0x10, 0x77};  // the fourth byte is not part of the colour
    f.Palette[3] = {0x07, 0, 0, 0};
    return f;
}
const ImageColorFormat Pal8 = Palette8();

TransferOptions Opt() { return TransferOptions(); }
TransferOptions Mirrored() { TransferOptions o; o.Mirror = 1; return o; }
TransferOptions Keyed(uint32_t key) { TransferOptions o; o.KeyToAlpha = 1; o.Key = key; return o; }
TransferOptions Skip(uint32_t key) { TransferOptions o; o.SkipKey = 1; o.Key = key; return o; }
TransferOptions Dither(int mode) { TransferOptions o; o.Dither = mode; return o; }
}

// Single pixels through every way the transfer can go, with the results each way must give.
TEST(TransferPixels, PathsAndTheirResults)
{
    struct Case {
        const char *name;
        const ImageColorFormat *dest, *src;
        uint32_t value;
        TransferOptions options;
        uint32_t expected;
    } cases[] = {
        // Same layout: copied bit for bit (the uncovered byte too), or left alone when keyed out.
        {"same layout keeps every bit", &X888, &X888, 0x12345678, Opt(), 0x12345678},
        {"same layout, skip key", &R565, &R565, 0x1234, Skip(0xFFFF1234u), 0xCDCD},
        {"same layout, other than key", &R565, &R565, 0x1235, Skip(0x1234), 0x1235},
        // Key to alpha on equal colour layouts: only the colour bits decide.
        {"key to alpha 32, key", &A888, &X888, 0x12FF00FF, Keyed(0xFF00FF), 0x00FF00FF},
        {"key to alpha 32, other", &A888, &X888, 0x00FF00FE, Keyed(0xFF00FF), 0xFFFF00FE},
        {"key to alpha 16, key", &A1555, &X555, 0x8000 | 0x7C1F, Keyed(0xFF00FF), 0x7C1F},
        {"key to alpha 16, other", &A1555, &X555, 0x7C1E, Keyed(0xFF00FF), 0xFC1E},
        // Fixed-layout rows without key: widening shifts (31 becomes 248).
        {"pal8 to 565", &R565, &Pal8, 1, Opt(), 0x141F},
        {"pal8 to 555", &X555, &Pal8, 1, Opt(), 0x8A1F},
        {"pal8 to x888", &X888, &Pal8, 1, Opt(), 0xFF1080FFu},
        {"rgb24 to 565", &R565, &RGB24, 0x1080FF, Opt(), 0x141F},
        {"rgb24 to 555", &X555, &RGB24, 0x1080FF, Opt(), 0x8A1F},
        {"rgb24 to x888", &X888, &RGB24, 0x1080FF, Opt(), 0xFF1080FFu},
        {"rgb24 to a888", &A888, &RGB24, 0x1080FF, Opt(), 0xFF1080FFu},
        {"x888 to 565 ignores top byte", &R565, &X888, 0xAB1080FFu, Opt(), 0x141F},
        {"565 to rgb24", &RGB24, &R565, 0xFFFF, Opt(), 0xCDF8FCF8u},
        {"565 to x888", &X888, &R565, 0xFFFF, Opt(), 0x00F8FCF8},
        {"565 to 555", &X555, &R565, 0x141F, Opt(), 0x0A1F},
        {"555 to 565 repeats green's low bit", &R565, &X555, 0x8020, Opt(), 0x0060},
        // Fixed-layout rows with key to alpha.
        {"pal8 to a1555, key", &A1555, &Pal8, 1, Keyed(0x1080FF), 0x0A1F},
        {"pal8 to a1555, other", &A1555, &Pal8, 0, Keyed(0x1080FF), 0x8000},
        {"pal8 to a8888, key", &A888, &Pal8, 1, Keyed(0x1080FF), 0x001080FF},
        {"pal8 to a8888, other", &A888, &Pal8, 2, Keyed(0x1080FF), 0xFF020202u},
        {"rgb24 to a1555, same 5-5-5 as key", &A1555, &RGB24, 0x1387FF, Keyed(0x1080FF), 0x0A1F},
        {"rgb24 to a1555, other", &A1555, &RGB24, 0x000000, Keyed(0x1080FF), 0x8000},
        {"rgb24 to a8888, key", &A888, &RGB24, 0x1080FF, Keyed(0x1080FF), 0x001080FF},
        {"rgb24 to a8888, near key", &A888, &RGB24, 0x1387FF, Keyed(0x1080FF), 0xFF1387FFu},
        {"565 to a1555, key", &A1555, &R565, 0x141F, Keyed(0x1080FF), 0x0A1F},
        {"565 to a1555, other", &A1555, &R565, 0xFFFF, Keyed(0x1080FF), 0xFFFF},
        // Per-pixel conversion: widening scales (31 becomes 255), the none mask is ORed in.
        {"mirror takes 565 to x888 per pixel", &X888, &R565, 0xFFFF, Mirrored(), 0xFFFFFFFFu},
        {"skip key sends 565 to x888 per pixel", &X888, &R565, 0x001F, Skip(0xFFFF), 0xFF0000FFu},
        {"skip key per pixel, key", &X888, &R565, 0xFFFF, Skip(0xFFFF), 0xCDCDCDCDu},
        // For a palettised source the skip key names an index, not a palette colour.
        {"skip key names an index", &X888, &Pal8, 1, Skip(1), 0xCDCDCDCDu},
        {"skip key is not a palette colour", &X888, &Pal8, 3, Skip(7), 0xFF000007u},
        {"skip key index 7", &X888, &Pal8, 7, Skip(7), 0xCDCDCDCDu},
        {"dither sends 565 to x888 per pixel", &X888, &R565, 0x8410, Dither(1), 0xFF838183u},
        {"4444 to 888 scales", &A888, &A4444, 0x8F71, Opt(), 0x88FF7711u},
        {"888 to 4444 truncates", &A4444, &A888, 0x88FF7711u, Opt(), 0x8F71},
        {"pal8 to a4444 through the palette", &A4444, &Pal8, 1, Opt(), 0xF18F},
        {"rgb24 into a888 per pixel is opaque", &A888, &RGB24, 0x123456, Mirrored(), 0xFF123456u},
        {"key to alpha per pixel, key", &A4444, &RGB24, 0xFF00FF, Keyed(0xFF00FF), 0x0F0F},
        // The per-pixel test compares the converted colour, so a near colour may match.
        {"key to alpha per pixel, near key", &A4444, &RGB24, 0xFF00FE, Keyed(0xFF00FF), 0x0F0F},
        {"key to alpha per pixel, other", &A4444, &RGB24, 0xEF00FF, Keyed(0xFF00FF), 0xFE0F},
        {"key to alpha ignored with source alpha", &A4444, &A888, 0x80FF00FFu, Keyed(0xFF00FF), 0x8F0F},
    };
    for (const Case &c : cases) {
        uint32_t mask = c.dest->ColorBitDepth == 32 ? 0xFFFFFFFFu : (1u << c.dest->ColorBitDepth) - 1;
        EXPECT_EQ(TransferOne(*c.dest, *c.src, c.value, c.options), c.expected & mask)
            << c.name << std::hex << ": from 0x" << c.value;
    }
}

TEST(TransferPixels, RefusedRequests)
{
    TestImage s(X888, 4, 4), d(Pal8, 4, 4);
    RECT empty = {2, 0, 2, 4}, flat = {0, 3, 4, 3}, inverted = {3, 0, 1, 4}, whole = {0, 0, 4, 4};
    for (const RECT *r : {&empty, &flat, &inverted})
        EXPECT_EQ(TransferPixels(d.Bytes.data(), d.Pitch, &Pal8, s.Bytes.data(), s.Pitch, &X888, nullptr, 0, nullptr,
                                 0, 0, r, 0, 0, 0, 0, 0, 0, 0),
                  -1);
    // No conversion to palette indexes.
    EXPECT_EQ(TransferPixels(d.Bytes.data(), d.Pitch, &Pal8, s.Bytes.data(), s.Pitch, &X888, nullptr, 0, nullptr, 0,
                             0, &whole, 0, 0, 0, 0, 0, 0, 0),
              -1);
    for (uint8_t b : d.Bytes) ASSERT_EQ(b, 0xCD) << "nothing written";
}

TEST(TransferPixels, IndexCopyLandsAtTheDestinationPoint)
{
    TestImage s(Pal8, 8, 8, 0), d(Pal8, 16, 24, 0);
    s.Set(2, 3, 7);
    s.Set(3, 3, 200);
    s.Set(2, 4, 9);
    s.Set(3, 4, 1);
    RECT r = {2, 3, 4, 5};
    for (int mirror = 0; mirror < 2; mirror++) {
        EXPECT_EQ(TransferPixels(d.Bytes.data(), d.Pitch, &Pal8, s.Bytes.data(), s.Pitch, &Pal8, nullptr, 0, nullptr,
                                 10, 20, &r, mirror, 0, 0, 0, 0, 0, 0),
                  200);
        EXPECT_EQ(d.Get(10 + mirror, 20), 7u);
        EXPECT_EQ(d.Get(11 - mirror, 20), 200u);
        EXPECT_EQ(d.Get(10 + mirror, 21), 9u);
        EXPECT_EQ(d.Get(11 - mirror, 21), 1u);
        EXPECT_EQ(d.Get(12, 20), 0u);
        EXPECT_EQ(d.Get(10, 22), 0u);
    }
    TestImage zeros(Pal8, 3, 3, 0);
    EXPECT_EQ(TransferWhole(d, zeros), 0);
}

TEST(TransferPixels, SameLayoutCopiesWholeRowsAtOddWidths)
{
    for (const ImageColorFormat *f : {&RGB24, &R565, &X888}) {
        TestImage s(*f, 3, 2), d(*f, 5, 3, 0xEE);
        for (size_t i = 0; i < s.Bytes.size(); i++) s.Bytes[i] = (uint8_t)(i * 37 + 1);
        RECT r = {1, 0, 3, 2};  // width 2
        EXPECT_EQ(TransferPixels(d.Bytes.data(), d.Pitch, f, s.Bytes.data(), s.Pitch, f, nullptr, 0, nullptr, 2, 1,
                                 &r, 0, 0, 0, 0, 0, 0, 0),
                  0);
        for (int y = 0; y < 3; y++)
            for (int x = 0; x < 5; x++) {
                uint32_t want = (y >= 1 && x >= 2 && x < 4) ? s.Get(x - 1, y - 1) : d.Get(0, 0);
                EXPECT_EQ(d.Get(x, y), want) << f->ColorBitDepth << " bits at " << x << "," << y;
            }
    }
}

// Each way of the transfer writes rows right to left with the mirror flag.
TEST(TransferPixels, MirrorReversesRows)
{
    struct Case {
        const char *name;
        const ImageColorFormat *dest, *src;
        TransferOptions options;
    } cases[] = {
        {"same layout", &X888, &X888, Mirrored()},
        {"key to alpha", &A888, &X888, [] { TransferOptions o = Keyed(0x010203); o.Mirror = 1; return o; }()},
        {"per pixel", &A4444, &A888, Mirrored()},
        {"fixed row layouts", &R565, &X888, Mirrored()},
        {"skip key is off when mirrored", &R565, &R565, [] { TransferOptions o = Skip(0x0203); o.Mirror = 1; return o; }()},
    };
    for (const Case &c : cases) {
        TestImage s(*c.src, 3, 2), plain(*c.dest, 3, 2), mirrored(*c.dest, 3, 2);
        for (int y = 0; y < 2; y++)
            for (int x = 0; x < 3; x++) s.Set(x, y, 0x01010101u * (uint32_t)(y * 3 + x + 1) + 0x00000102u);
        TransferOptions o = c.options;
        o.Mirror = 0;
        o.SkipKey = 0;
        TransferWhole(plain, s, o);
        TransferWhole(mirrored, s, c.options);
        for (int y = 0; y < 2; y++)
            for (int x = 0; x < 3; x++) EXPECT_EQ(mirrored.Get(2 - x, y), plain.Get(x, y)) << c.name;
    }
}

TEST(TransferPixels, AlphaPlane)
{
    TestImage colour(X888, 2, 1);
    colour.Set(0, 0, 0x00112233);
    colour.Set(1, 0, 0x00445566);
    TestImage gray(Palette8(), 2, 1);
    gray.Set(0, 0, 0x40);
    gray.Set(1, 0, 1);  // entry 1 has red 0x10
    const ImageColorFormat plane4 = FormatOf(16, 0xF, 0, 0, 0);
    TestImage four(plane4, 2, 1);
    four.Set(0, 0, 0xF);
    four.Set(1, 0, 0x7);
    const ImageColorFormat planeNone = FormatOf(8, 0, 0, 0, 0);

    auto run = [&](const TestImage &src, const ImageColorFormat &dest, const void *plane, int pitch,
                   const ImageColorFormat *pf) {
        TestImage d(dest, 2, 1);
        TransferOptions o;
        o.Plane = plane;
        o.PlanePitch = pitch;
        o.PlaneFormat = pf;
        EXPECT_EQ(TransferWhole(d, src, o), 0);
        return std::vector<uint32_t>{d.Get(0, 0), d.Get(1, 0)};
    };
    // The plane's red channel (an 8-bit plane through its palette) becomes the alpha.
    EXPECT_EQ(run(colour, A888, gray.Bytes.data(), gray.Pitch, &gray.Format),
              (std::vector<uint32_t>{0x40112233, 0x10445566}));
    // A 4-bit plane is widened by scaling.
    EXPECT_EQ(run(colour, A888, four.Bytes.data(), four.Pitch, &plane4),
              (std::vector<uint32_t>{0xFF112233u, 0x77445566}));
    // A plane without a red channel gives alpha 0 rather than faulting.
    EXPECT_EQ(run(colour, A888, gray.Bytes.data(), gray.Pitch, &planeNone),
              (std::vector<uint32_t>{0x00112233, 0x00445566}));
    // No plane format: no plane at all, so the colour is opaque.
    EXPECT_EQ(run(colour, A888, gray.Bytes.data(), gray.Pitch, nullptr),
              (std::vector<uint32_t>{0xFF112233u, 0xFF445566u}));
    // The source's own alpha wins over the plane.
    TestImage withAlpha(A888, 2, 1);
    withAlpha.Set(0, 0, 0x80112233u);
    withAlpha.Set(1, 0, 0x20445566);
    EXPECT_EQ(run(withAlpha, A4444, gray.Bytes.data(), gray.Pitch, &gray.Format),
              (std::vector<uint32_t>{0x8123, 0x2456}));
    // A destination without alpha never reads the plane (an unreadable address proves it).
    const void *unreadable = reinterpret_cast<const void *>((uintptr_t)0x10);
    EXPECT_EQ(run(colour, R565, unreadable, 2, &gray.Format), (std::vector<uint32_t>{0x1106, 0x42AC}));
    EXPECT_EQ(run(colour, X888, unreadable, 2, &gray.Format), (std::vector<uint32_t>{0x00112233, 0x00445566}));
}

TEST(TransferPixels, SingleChannelDestinations)
{
    TransferOptions o;
    o.ZeroColor = 1;
    o.AlphaFromRed = 1;
    EXPECT_EQ(TransferOne(*StandardColorFormat(2, 0, 0), A888, 0xFF336699u, o), 0x33u);
    EXPECT_EQ(TransferOne(*StandardColorFormat(3, 0, 0), R565, 0xF800, o), 0xFFFFu);
    EXPECT_EQ(TransferOne(*StandardColorFormat(2, 0, 0), Pal8, 1, o), 0x10u);
    // Alpha from red on a destination without alpha changes nothing; red stays in its place.
    TransferOptions red;
    red.AlphaFromRed = 1;
    EXPECT_EQ(TransferOne(X888, A888, 0x80FF0010u, red), TransferOne(X888, A888, 0x80FF0010u));
    EXPECT_EQ(TransferOne(X888, A888, 0x80FF0010u, red), 0xFFFF0010u);
}

TEST(TransferPixels, DitherModes)
{
    // Narrowing 8-bit channels to 4 bits: red 0x88 lies half-way between two levels.
    TestImage s(A888, 4, 4);
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++) s.Set(x, y, 0xFF880000u);
    int ups[3] = {0, 0, 0};
    for (int mode = 0; mode < 3; mode++) {
        TestImage d(A4444, 4, 4);
        TransferWhole(d, s, Dither(mode));
        for (int y = 0; y < 4; y++)
            for (int x = 0; x < 4; x++) {
                uint32_t v = d.Get(x, y);
                EXPECT_EQ(v & 0xF000, 0xF000u) << "full alpha stays full, mode " << mode;
                EXPECT_EQ(v & 0xFF, 0u);
                ASSERT_TRUE((v & 0xF00) == 0x800 || (v & 0xF00) == 0x900) << std::hex << v;
                ups[mode] += (v & 0xF00) == 0x900;
            }
    }
    EXPECT_EQ(ups[0], 0);
    EXPECT_EQ(ups[1], 8) << "ordered: the matrix values below 8 step up";
    EXPECT_EQ(ups[2], 8) << "carried: every second pixel steps up, across row ends";

    // Channels that gain bits are not dithered: 5-6-5 into A8R8G8B8 is the same in every mode.
    TestImage w(R565, 4, 4);
    for (int i = 0; i < 16; i++) w.Set(i & 3, i >> 2, (uint32_t)(i * 4099));
    TestImage d0(A888, 4, 4), d1(A888, 4, 4), d2(A888, 4, 4);
    TransferWhole(d0, w, Mirrored());
    TransferOptions o1 = Dither(1), o2 = Dither(2);
    o1.Mirror = o2.Mirror = 1;
    TransferWhole(d1, w, o1);
    TransferWhole(d2, w, o2);
    EXPECT_EQ(d0.Bytes, d1.Bytes);
    EXPECT_EQ(d0.Bytes, d2.Bytes);
    for (int i = 0; i < 16; i++) EXPECT_EQ(d0.Get(i & 3, i >> 2) >> 24, 0xFFu);
}

// Pixels left out by the skip key do not feed the carried error.
TEST(TransferPixels, SkippedPixelsCarryNoError)
{
    TestImage keyed(A888, 3, 1), plain(A888, 2, 1);
    keyed.Set(0, 0, 0x00880000);
    keyed.Set(1, 0, 0x00123456);
    keyed.Set(2, 0, 0x00880000);
    plain.Set(0, 0, 0x00880000);
    plain.Set(1, 0, 0x00880000);
    const ImageColorFormat x4444 = FormatOf(16, 0xF00, 0xF0, 0xF, 0);
    TestImage a(x4444, 3, 1), b(x4444, 2, 1);
    TransferOptions o = Skip(0x00123456);
    o.Dither = 2;
    TransferWhole(a, keyed, o);
    TransferWhole(b, plain, Dither(2));
    EXPECT_EQ(a.Get(0, 0), b.Get(0, 0));
    EXPECT_EQ(a.Get(1, 0), 0xCDCDu);
    EXPECT_EQ(a.Get(2, 0), b.Get(1, 0));
    EXPECT_EQ(b.Get(1, 0), 0xF900u) << "the second half-way pixel steps up";
}

// A step past the channel at the top of the pixel clamps to its maximum instead of wrapping.
TEST(TransferPixels, DitherStepAtTheTopBitsSaturates)
{
    const ImageColorFormat top4 = FormatOf(32, 0xF00000, 0xF000, 0xF0, 0xF0000000u);
    TestImage s(A888, 4, 2), d(top4, 4, 2);
    for (int i = 0; i < 8; i++) s.Set(i & 3, i >> 2, 0xFFFFFFFFu);
    for (int mode = 1; mode <= 2; mode++) {
        TransferWhole(d, s, Dither(mode));
        for (int i = 0; i < 8; i++) EXPECT_EQ(d.Get(i & 3, i >> 2), 0xF0F0F0F0u | top4.NoneMask) << "mode " << mode;
    }
}

// Every 16-bit value through the fixed rows against the single-pixel rules, in both the
// one-word and the several-pixel forms.
TEST(TransferPixels, FixedRowsMatchSinglePixelConversion)
{
    TestImage all565(R565, 256, 256);
    for (uint32_t v = 0; v < 0x10000; v++) all565.Set(v & 255, v >> 8, v);
    TestImage to888(X888, 256, 256), to24(RGB24, 256, 256);
    TransferWhole(to888, all565);
    TransferWhole(to24, all565);
    for (uint32_t v = 0; v < 0x10000; v++) {
        uint32_t single = ConvertPixelValue(&RGB24, &R565, v);
        ASSERT_EQ(to888.Get(v & 255, v >> 8), single) << std::hex << v;
        ASSERT_EQ(to24.Get(v & 255, v >> 8), single) << std::hex << v;
    }
    // Odd widths leave a last single pixel after the pairs.
    for (int form = 0; form < 2; form++) {
        SetTransferPairedFormOverride(form);
        TestImage s565(R565, 257, 255), s555(X555, 257, 255), d555(X555, 257, 255), d565(R565, 257, 255);
        for (int i = 0; i < 257 * 255; i++) {
            s565.Set(i % 257, i / 257, (uint32_t)i & 0xFFFF);
            s555.Set(i % 257, i / 257, (uint32_t)i & 0xFFFF);
        }
        TransferWhole(d555, s565);
        TransferWhole(d565, s555);
        for (int i = 0; i < 257 * 255; i++) {
            uint32_t v = (uint32_t)i & 0xFFFF;
            ASSERT_EQ(d555.Get(i % 257, i / 257) | 0x8000, ConvertPixelValue(&X555, &R565, v)) << form << std::hex << v;
            uint32_t widened = ConvertPixelValue(&R565, &X555, v) | ((v >> 5) & 1) << 5;
            ASSERT_EQ(d565.Get(i % 257, i / 257), widened) << form << std::hex << v;
        }
    }
    SetTransferPairedFormOverride(-1);
    // 8-8-8 into 5-6-5 and 5-5-5 truncates as the single-pixel conversion does.
    std::mt19937 rng(5);
    TestImage s24(RGB24, 64, 64), s32(X888, 64, 64), a(R565, 64, 64), b(X555, 64, 64), c(R565, 64, 64);
    for (int i = 0; i < 64 * 64; i++) {
        s24.Set(i & 63, i >> 6, rng() & 0xFFFFFF);
        s32.Set(i & 63, i >> 6, rng());
    }
    TransferWhole(a, s24);
    TransferWhole(b, s24);
    TransferWhole(c, s32);
    for (int i = 0; i < 64 * 64; i++) {
        ASSERT_EQ(a.Get(i & 63, i >> 6), ConvertPixelValue(&R565, &RGB24, s24.Get(i & 63, i >> 6)));
        ASSERT_EQ(b.Get(i & 63, i >> 6), ConvertPixelValue(&X555, &RGB24, s24.Get(i & 63, i >> 6)));
        ASSERT_EQ(c.Get(i & 63, i >> 6), ConvertPixelValue(&R565, &X888, s32.Get(i & 63, i >> 6)));
    }
}

// Converting into a layout that holds every channel at least as wide, and back, returns the
// original pixels, whichever ways the two transfers take.
TEST(TransferPixels, LosslessRoundTrips)
{
    const ImageColorFormat formats[] = {
        X888, A888, RGB24, R565, X555, A1555, A4444,
        FormatOf(32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000u),  // A8B8G8R8
        FormatOf(16, 0x1F, 0x7E0, 0xF800, 0),               // B5G6R5
        FormatOf(16, 0xF00, 0xF0, 0xF, 0),                  // X4R4G4B4
        FormatOf(32, 0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000u),  // A2R10G10B10
    };
    auto holds = [](const ImageColorFormat &wide, const ImageColorFormat &narrow) {
        return wide.RedWidth >= narrow.RedWidth && wide.GreenWidth >= narrow.GreenWidth &&
               wide.BlueWidth >= narrow.BlueWidth && wide.AlphaWidth >= narrow.AlphaWidth;
    };
    std::mt19937 rng(11);
    int pairs = 0;
    for (const ImageColorFormat &a : formats)
        for (const ImageColorFormat &b : formats) {
            if (!holds(b, a)) continue;
            pairs++;
            TestImage src(a, 9, 5), mid(b, 9, 5), back(a, 9, 5);
            const uint32_t channels = a.RedMask | a.GreenMask | a.BlueMask | a.AlphaMask;
            for (int i = 0; i < 45; i++) src.Set(i % 9, i / 9, (rng() & channels) | a.NoneMask);
            TransferWhole(mid, src);
            TransferWhole(back, mid);
            for (int i = 0; i < 45; i++) {
                // The uncovered bits are not colour (the 5-6-5 to 5-5-5 row clears bit 15).
                ASSERT_EQ(back.Get(i % 9, i / 9) & channels, src.Get(i % 9, i / 9) & channels)
                    << a.ColorBitDepth << "/" << std::hex << a.RedMask << " via " << b.ColorBitDepth << "/" << b.RedMask;
            }
        }
    EXPECT_GT(pairs, 30);
}
