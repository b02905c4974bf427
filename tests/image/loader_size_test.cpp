// Files whose headers promise far more pixels than they carry: every loader declines them without
// asking the allocator for the promised size first.
#include "loader_fixture.h"
#include "core/log_capture.h"
#include <zlib.h>
#include <stdlib.h>

namespace {

// Runs the loader with every tracked allocation traced to a log of its own; the result, and the
// largest block asked for (a refused request shows as the allocator's dump).
struct TracedLoad {
    int Result;
    long long Largest = 0;
    bool Refused = false;
    std::string Log;
    TracedLoad(ImageLoader loader, const Bytes &bytes)
    {
        LogCapture log;
        int old = SetTrackedTraceSizeUnlocked(-1);
        GraphImage image;
        Result = LoadWith(loader, bytes, &image);
        SetTrackedTraceSizeUnlocked(old);
        if (Result == 0) FreeGraphImageUnlocked(&image);
        std::string text = log.Read();
        Log = text.substr(0, 3000);
        Refused = text.find("Alloc memory dump") != std::string::npos;
        for (size_t at = text.find("size:"); at != std::string::npos; at = text.find("size:", at + 5)) {
            long long size = atoll(text.c_str() + at + 5);
            if (size > Largest) Largest = size;
        }
    }
};

void PutBe32(Bytes &b, uint32_t v)
{
    for (int i = 3; i >= 0; i--) b.push_back((uint8_t)(v >> (8 * i)));
}
void PngChunk(Bytes &b, const char *type, const Bytes &data)
{
    PutBe32(b, (uint32_t)data.size());
    size_t start = b.size();
    b.insert(b.end(), type, type + 4);
    b.insert(b.end(), data.begin(), data.end());
    PutBe32(b, (uint32_t)crc32(0, b.data() + start, (uInt)(b.size() - start)));
}

TEST(LoaderSizes, PromisedPixelsMustBeInTheFile)
{
    const int side = 8000;  // under the loaders' size limit at every depth used here
    Bytes bmp = {'B', 'M'};
    Put32(bmp, 10, 54);
    Put32(bmp, 14, 40);
    Put32(bmp, 18, side);
    Put32(bmp, 22, side);
    Put16(bmp, 26, 1);
    Put16(bmp, 28, 24);
    bmp.resize(62, 0x55);

    Bytes bgra = {'B', 'G', 'R', 'A'};
    Put32(bgra, 4, 0x08080808);
    Put32(bgra, 8, side);
    Put32(bgra, 12, side);

    Bytes dds = {'D', 'D', 'S', ' '};
    dds.resize(128, 0);
    Put32(dds, 12, side);
    Put32(dds, 16, side);
    Put32(dds, 80, 0x40);
    Put32(dds, 88, 32);
    Put32(dds, 92, 0xFF0000), Put32(dds, 96, 0xFF00), Put32(dds, 100, 0xFF);
    dds.resize(132, 0);

    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes ihdr;
    PutBe32(ihdr, side);
    PutBe32(ihdr, side);
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
    PngChunk(png, "IHDR", ihdr);
    const uint8_t row[] = {0, 0, 0, 0, 0};
    Bytes packed(64);
    uLongf packedSize = (uLongf)packed.size();
    compress(packed.data(), &packedSize, row, sizeof row);
    packed.resize(packedSize);
    PngChunk(png, "IDAT", packed);
    PngChunk(png, "IEND", {});

    struct Case {
        const char *Name;
        ImageLoader Loader;
        const Bytes &File;
    } cases[] = {{"BMP", LoadBmpImage, bmp}, {"BGRA", LoadBgraImage, bgra}, {"DDS", LoadDdsImage, dds}, {"PNG", LoadPngImage, png}};
    for (const Case &c : cases) {
        TracedLoad t(c.Loader, c.File);
        EXPECT_EQ(t.Result, -1) << c.Name;
        EXPECT_LT(t.Largest, 1 << 20) << c.Name << " (" << c.File.size() << " bytes) asked for a block of " << t.Largest;
        EXPECT_FALSE(t.Refused) << c.Name << " asked for more than the heap gives";
    }
}

TEST(LoaderSizes, APngTextChunkCannotClaimGigabytes)
{
    // A valid 1 x 1 picture with a text chunk whose length field claims about 2 GB.
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes ihdr;
    PutBe32(ihdr, 1);
    PutBe32(ihdr, 1);
    ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
    PngChunk(png, "IHDR", ihdr);
    PutBe32(png, 0x7FFFFF00u);
    png.insert(png.end(), {'t', 'E', 'X', 't', 'a', 0, 'b'});
    TracedLoad t(LoadPngImage, png);
    EXPECT_EQ(t.Result, -1);
    EXPECT_FALSE(t.Refused) << "the chunk's length was asked of the heap:\n" << t.Log;
    EXPECT_LT(t.Largest, 16 << 20);
}

}  // namespace
