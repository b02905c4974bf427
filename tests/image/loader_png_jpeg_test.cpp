/*
 * Tests the PNG and JPEG loaders against a second source: libpng's own RGBA decode for PNG files,
 * and a stored PPM picture or a JPEG encoded on the spot for the other format. The format and
 * pixel checks load a byte buffer into a small owner object, which frees the image when it leaves
 * scope. Other tests feed truncated, foreign or failing input and check the result code, the count
 * of tracked blocks or the text sent to stderr. A result of 0 means an image the caller must free,
 * and -1 means the file was declined.
 */
#include "loader_fixture.h"
#include <png.h>
#include <setjmp.h>
#include <jpeglib.h>
#include <dirent.h>
#include <io.h>
#include <algorithm>

namespace {
// Owns one load for the length of a scope. Image is left uninitialised here, so a test has to see
// Result equal to 0 before it reads Image.
struct Loaded {
    GraphImage Image;
    int Result;
    Loaded(ImageLoader loader, const Bytes &b) { Result = LoadWith(loader, b, &Image); }
    ~Loaded()
    {
        // Only a successful load hands over an image to free; after -1 the fields may be
        // indeterminate.
        if (Result == 0) FreeGraphImageUnlocked(&Image);
    }
};

struct MemoryReader {
    const Bytes *Data;
    size_t At;
};

void ReadFromMemory(png_structp png, png_bytep out, png_size_t length)
{
    MemoryReader *r = (MemoryReader *)png_get_io_ptr(png);
    // png_error does not return: it jumps back to the setjmp in ReferencePngRgba, so the copy runs
    // only when the whole request fits. A read that ends exactly at the last byte is still served.
    if (r->At + length > r->Data->size()) png_error(png, "eof");
    memcpy(out, r->Data->data() + r->At, length);
    r->At += length;
}

// Reference decode through libpng's own transformations to 8-bit RGBA; false when libpng
// refuses the file.
bool ReferencePngRgba(const Bytes &file, int *width, int *height, Bytes *rgba)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, NULL, NULL, NULL);
    png_infop info = png_create_info_struct(png);
    MemoryReader reader = {&file, 0};
    // Volatile because it is assigned after setjmp and read again after the jump back; an ordinary
    // local could have an indeterminate value by then.
    png_bytep *volatile rows = NULL;
    // Any libpng error from here on arrives at this branch. It may come before the row table
    // exists, which is fine because free accepts NULL.
    if (setjmp(png_jmpbuf(png))) {
        free((void *)rows);
        png_destroy_read_struct(&png, &info, NULL);
        return false;
    }
    png_set_read_fn(png, &reader, ReadFromMemory);
    png_read_info(png, info);
    // Together these calls bring every colour type to four 8-bit channels: palettes and low-depth
    // grey are expanded, transparency becomes alpha, 16-bit samples keep their high byte, and
    // files without alpha get 255.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    // Has to come after the transformations are requested and before the rows are read, since it
    // makes them take effect in the row layout.
    png_read_update_info(png, info);
    *width = (int)png_get_image_width(png, info);
    *height = (int)png_get_image_height(png, info);
    rgba->assign((size_t)*width * *height * 4, 0);
    rows = (png_bytep *)malloc(sizeof(png_bytep) * *height);
    // The rows point straight into the caller's buffer, so rgba must keep its size until
    // png_read_image returns. For a width of 32, row 2 starts at byte 256.
    for (int y = 0; y < *height; y++) rows[y] = rgba->data() + (size_t)y * *width * 4;
    png_read_image(png, rows);
    free((void *)rows);
    png_destroy_read_struct(&png, &info, NULL);
    return true;
}

// The colour of one pixel of a loaded image as red, green, blue, alpha; alpha 255 where the
// image's format has none.
void PixelRgba(const GraphImage &image, int x, int y, uint8_t out[4])
{
    // The pixel comes back with alpha in the top byte and blue in the lowest: 0x80030201 gives red
    // 3, green 2, blue 1, alpha 0x80.
    uint32_t v = ReadGraphImagePixel(&image, x, y);
    out[0] = (uint8_t)(v >> 16), out[1] = (uint8_t)(v >> 8), out[2] = (uint8_t)v;
    out[3] = image.ColorFormat.AlphaWidth ? (uint8_t)(v >> 24) : 255;
}

// Collects the .png paths of both directories. A directory that cannot be opened is skipped, so
// callers have to check that enough files were found.
std::vector<std::string> PngSuiteFiles()
{
    std::vector<std::string> files;
    for (const char *dir : {KZ_TESTDATA "/pngsuite", KZ_TESTDATA "/pngsuite/interlaced"}) {
        DIR *d = opendir(dir);
        if (!d) continue;
        while (dirent *e = readdir(d)) {
            std::string n = e->d_name;
            // The length test comes first because names such as "." would make size() - 4 wrap
            // round and substr throw.
            if (n.size() > 4 && n.substr(n.size() - 4) == ".png") files.push_back(std::string(dir) + "/" + n);
        }
        closedir(d);
    }
    // readdir promises no order; sorting keeps the order of the reports the same on each run.
    std::sort(files.begin(), files.end());
    return files;
}

Bytes PngSuite(const char *name) { return ReadFileBytes(std::string(KZ_TESTDATA "/pngsuite/") + name); }

// A JPEG made here with libjpeg's compressor.
Bytes EncodeJpeg(int width, int height, int components, J_COLOR_SPACE space, int quality = 90)
{
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char *out = NULL;
    unsigned long size = 0;
    // With a null buffer and zero size libjpeg allocates the output itself, and
    // jpeg_destroy_compress does not release it, hence the separate free at the end.
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = (JDIMENSION)width;
    c.image_height = (JDIMENSION)height;
    c.input_components = components;
    c.in_color_space = space;
    // The defaults are chosen from in_color_space, so that is set first; the quality call then
    // replaces the default quantisation tables.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, quality, TRUE);
    jpeg_start_compress(&c, TRUE);
    std::vector<JSAMPLE> row((size_t)width * components);
    while (c.next_scanline < c.image_height) {
        for (size_t i = 0; i < row.size(); i++) row[i] = (JSAMPLE)((i * 37 + c.next_scanline * 11) & 0xFF);
        JSAMPROW p = row.data();
        jpeg_write_scanlines(&c, &p, 1);
    }
    jpeg_finish_compress(&c);
    // The buffer pointer and size are final only after jpeg_finish_compress has flushed the last
    // bytes.
    Bytes b(out, out + size);
    jpeg_destroy_compress(&c);
    free(out);
    return b;
}
}

TEST(PngLoader, EverySuiteFileMatchesLibpng)
{
    std::vector<std::string> files = PngSuiteFiles();
    // Without this, a missing test directory would let the loop pass with nothing compared.
    ASSERT_GT(files.size(), 30u);
    for (const std::string &path : files) {
        Bytes file = ReadFileBytes(path);
        int w = 0, h = 0;
        Bytes ref;
        bool decodes = ReferencePngRgba(file, &w, &h, &ref);
        Loaded l(LoadPngImage, file);
        // The loader has to agree with libpng in both directions: what libpng refuses must be
        // declined, and what it decodes must load.
        if (!decodes) {
            EXPECT_EQ(l.Result, -1) << path;
            continue;
        }
        ASSERT_EQ(l.Result, 0) << path;
        ASSERT_EQ(l.Image.Width, w) << path;
        ASSERT_EQ(l.Image.Height, h) << path;
        // Stops after three differing pixels per file, so one broken format does not flood the
        // report.
        int bad = 0;
        for (int y = 0; y < h && bad < 3; y++)
            for (int x = 0; x < w && bad < 3; x++) {
                uint8_t got[4];
                PixelRgba(l.Image, x, y, got);
                const uint8_t *want = &ref[((size_t)y * w + x) * 4];
                // Grey with alpha keeps only the grey: its alpha is not compared.
                bool alpha = l.Image.ColorFormat.AlphaWidth != 0;
                // Colour has to match exactly. Alpha counts only when the loaded format has an
                // alpha channel.
                if (memcmp(got, want, 3) || (alpha && got[3] != want[3])) {
                    ADD_FAILURE() << path << " (" << x << "," << y << "): expected " << (int)want[0] << "," << (int)want[1]
                                  << "," << (int)want[2] << "," << (int)want[3] << " got " << (int)got[0] << ","
                                  << (int)got[1] << "," << (int)got[2] << "," << (int)got[3];
                    bad++;
                }
            }
    }
}

TEST(PngLoader, ResultingFormats)
{
    struct Case {
        const char *Name;
        int Depth;
        uint32_t AlphaMask;
    } cases[] = {
        {"basn3p04.png", 8, 0},            // palette, no transparency
        {"ftbbn3p08.png", 32, 0xFF000000}, // palette with transparency
        {"basn2c16.png", 24, 0},           // 16-bit RGB: high bytes
        {"ftbrn2c08.png", 32, 0xFF000000}, // RGB with transparency
        {"basn6a08.png", 32, 0xFF000000},
        {"basn0g16.png", 8, 0},            // grey through the grey ramp
        {"basn4a08.png", 16, 0},           // grey-alpha: grey shown, alpha ignored
        {"ftbwn0g16.png", 16, 0},          // grey with transparency
    };
    for (const Case &c : cases) {
        Loaded l(LoadPngImage, PngSuite(c.Name));
        ASSERT_EQ(l.Result, 0) << c.Name;
        EXPECT_EQ(l.Image.ColorFormat.ColorBitDepth, c.Depth) << c.Name;
        EXPECT_EQ(l.Image.ColorFormat.AlphaMask, c.AlphaMask) << c.Name;
        // For instance, a 24-bit image 32 pixels wide must have a pitch of 96.
        EXPECT_EQ(l.Image.Pitch, l.Image.Width * l.Image.ColorFormat.PixelByte) << c.Name << ": rows are not padded";
    }
    // A 16-entry palette leaves entries 16-255 black.
    Loaded p(LoadPngImage, PngSuite("basn3p04.png"));
    int nonBlack = 0;
    for (int i = 16; i < 256; i++) {
        const ColorPaletteEntry &e = p.Image.ColorFormat.Palette[i];
        // Adds at most one per entry, however many of its four fields are set.
        nonBlack += e.Red || e.Green || e.Blue || e.Reserved;
    }
    EXPECT_EQ(nonBlack, 0);
    // Grey-alpha: the none mask hides the alpha byte.
    Loaded g(LoadPngImage, PngSuite("basn4a08.png"));
    // Grey is the low byte of the 16-bit pixel and is read through the colour masks, so the alpha
    // byte above it must belong to no channel.
    EXPECT_EQ(g.Image.ColorFormat.NoneMask, 0xFF00u);
    EXPECT_EQ(g.Image.ColorFormat.RedMask, 0xFFu);
}

TEST(PngLoader, TruncatedAndForeignDataAreDeclined)
{
    Bytes file = PngSuite("basn2c08.png");
    // Taken before the failing loads: a loader that declines has to give back each block it took
    // on the way.
    int before = QueryTrackedBlockCount();
    // The cuts leave the bare signature, a few bytes after the 33 that signature and IHDR take,
    // half the file, and a file without its 12-byte IEND chunk and the last byte before it.
    for (size_t cut : {(size_t)8, (size_t)40, file.size() / 2, file.size() - 13}) {
        GraphImage image;
        EXPECT_EQ(LoadWith(LoadPngImage, Bytes(file.begin(), file.begin() + cut), &image), -1) << cut;
    }
    GraphImage image;
    EXPECT_EQ(LoadWith(LoadPngImage, EncodeJpeg(8, 8, 3, JCS_RGB), &image), -1);
    EXPECT_EQ(LoadWith(LoadJpegImage, file, &image), -1) << "a PNG is refused by the JPEG reader";
    EXPECT_EQ(QueryTrackedBlockCount(), before);
}

TEST(JpegLoader, DecodesCloseToTheOriginal)
{
    // testorig.ppm is the picture testorig.jpg (and its arithmetic-coded twin) was made from:
    // the decode must match it within the loss of the compression, in blue, green, red order.
    Bytes ppm = ReadFileBytes(KZ_TESTDATA "/jpeg-testimages/testorig.ppm");
    int w = 0, h = 0, maxval = 0, header = 0;
    // %n stores how many characters were read and is not counted in the return value, so success
    // is 3, not 4.
    ASSERT_EQ(sscanf((const char *)ppm.data(), "P6 %d %d %d%n", &w, &h, &maxval, &header), 3);
    // One whitespace byte separates the maximum value from the samples, hence the + 1.
    const uint8_t *rgb = ppm.data() + header + 1;
    for (const char *name : {"testorig.jpg", "testimgari.jpg"}) {
        Loaded l(LoadJpegImage, ReadFileBytes(std::string(KZ_TESTDATA "/jpeg-testimages/") + name));
        ASSERT_EQ(l.Result, 0) << name;
        ASSERT_EQ(l.Image.Width, w);
        ASSERT_EQ(l.Image.Height, h);
        EXPECT_EQ(l.Image.Pitch, w * 3);
        EXPECT_EQ(l.Image.ColorFormat.ColorBitDepth, 24);
        double total = 0, swapped = 0;
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                const uint8_t *p = PixelAt(l.Image, x, y), *r = rgb + ((size_t)y * w + x) * 3;
                // The loaded pixel is blue, green, red and the PPM is red, green, blue, so byte 0
                // is compared with sample 2, and byte 2 with sample 0.
                for (int c = 0; c < 3; c++) total += abs(p[c] - r[2 - c]);
                // The same sum with red and blue deliberately mismatched. It must come out far
                // larger, which shows that the picture has enough colour for the check above to
                // notice a swap.
                swapped += abs(p[0] - r[0]) + abs(p[2] - r[2]);
            }
        double mean = total / (3.0 * w * h);
        EXPECT_LT(mean, 4.0) << name;
        EXPECT_GT(swapped / (2.0 * w * h), 4 * mean) << name << ": red and blue must not be in file order";
    }
}

TEST(JpegLoader, GreyNarrowTruncatedAndRefused)
{
    Loaded grey(LoadJpegImage, EncodeJpeg(3, 2, 1, JCS_GRAYSCALE));
    ASSERT_EQ(grey.Result, 0);
    EXPECT_EQ(grey.Image.ColorFormat.ColorBitDepth, 8);
    // Three one-byte pixels give 3, not 4: rows are not rounded up to a multiple of four.
    EXPECT_EQ(grey.Image.Pitch, 3);
    // Grey is shown through a ramp palette in which entry n has the value n.
    EXPECT_EQ(grey.Image.ColorFormat.Palette[200].Green, 200);

    Loaded narrow(LoadJpegImage, EncodeJpeg(3, 5, 3, JCS_RGB));
    ASSERT_EQ(narrow.Result, 0);
    EXPECT_EQ(narrow.Image.Pitch, 9);

    // Cut in the middle of the scan: libjpeg fills in the rest and the image still loads.
    Bytes big = EncodeJpeg(64, 64, 3, JCS_RGB);
    Loaded cut(LoadJpegImage, Bytes(big.begin(), big.begin() + big.size() * 2 / 3));
    EXPECT_EQ(cut.Result, 0);

    int before = QueryTrackedBlockCount();
    GraphImage image;
    EXPECT_EQ(LoadWith(LoadJpegImage, Bytes(), &image), -1) << "empty data";
    EXPECT_EQ(LoadWith(LoadJpegImage, EncodeJpeg(8, 8, 4, JCS_CMYK), &image), -1) << "four components";
    EXPECT_EQ(LoadWith(LoadJpegImage, ReadFileBytes(KZ_TESTDATA "/jpeg-testimages/testorig12.jpg"), &image), -1)
        << "12-bit samples";
    EXPECT_EQ(QueryTrackedBlockCount(), before);
}

namespace {
// What the code run by Call writes to stderr (the C runtime's descriptor 2).
template <typename F>
std::string StderrOf(F call)
{
    char path[] = "stderr-XXXXXX";
    // _mktemp writes the name over the X's, so path has to be a writable array. On this failure
    // and the next, call is never run and the text returned is not empty, so a caller expecting
    // silence fails.
    if (!_mktemp(path)) return "(no temporary name)";
    FILE *sink = fopen(path, "w+b");
    if (!sink) return "(no temporary file)";
    // Text already buffered must go to the real stderr before the switch, or it would be taken for
    // output of call.
    fflush(stderr);
    int saved = _dup(2);
    _dup2(_fileno(sink), 2);
    call();
    // Flushes while descriptor 2 still leads to the file; after the restore, buffered text would
    // go to the real stderr and be missed.
    fflush(stderr);
    _dup2(saved, 2);
    _close(saved);
    std::string text;
    fseek(sink, 0, SEEK_SET);
    for (int c; (c = fgetc(sink)) != EOF;) text += (char)c;
    // Closed before removal, since Windows does not delete a file that is open this way.
    fclose(sink);
    remove(path);
    return text;
}
}

// Every file is offered to each loader in turn; one a loader declines or one that is damaged is the
// loader's own business and prints nothing.
TEST(PngJpegLoaders, DeclinedAndDamagedFilesPrintNothing)
{
    Bytes png = PngSuite("basn2c08.png");
    Bytes jpeg = EncodeJpeg(64, 64, 3, JCS_RGB);
    struct Case {
        const char *What;
        ImageLoader Loader;
        Bytes File;
        int Result;
    } cases[] = {
        {"a PNG to the JPEG reader", LoadJpegImage, png, -1},
        {"a truncated JPEG", LoadJpegImage, Bytes(jpeg.begin(), jpeg.begin() + jpeg.size() * 2 / 3), 0},
        {"a JPEG cut inside its header", LoadJpegImage, Bytes(jpeg.begin(), jpeg.begin() + 20), -1},
        {"a JPEG to the PNG reader", LoadPngImage, jpeg, -1},
        {"a truncated PNG", LoadPngImage, Bytes(png.begin(), png.begin() + png.size() / 2), -1},
    };
    for (const Case &c : cases) {
        // 99 is neither loader result, so it shows up if the lambda never ran.
        int result = 99;
        std::string printed = StderrOf([&] {
            // The image is also freed inside the lambda, so anything printed while freeing is
            // captured too.
            Loaded l(c.Loader, c.File);
            result = l.Result;
        });
        EXPECT_EQ(result, c.Result) << c.What;
        EXPECT_EQ(printed, "") << c.What;
    }
    // The program's own read of a PNG goes past the JPEG reader to the PNG one.
    GraphImage image;
    memset(&image, 0, sizeof(image));
    int result = 99;
    std::string printed = StderrOf([&] { result = ReadGraphImageMem(png.data(), (int)png.size(), &image, 0); });
    ASSERT_EQ(result, 0);
    EXPECT_EQ(image.Width, 32);
    EXPECT_EQ(printed, "");
    FreeGraphImageUnlocked(&image);
}

namespace {
// A stream whose reads fail once a number of bytes has been delivered, though its size says more.
int FailingReadsLeft;
int FailingRead(void *buffer, int size, int count, StreamHandle handle)
{
    if (FailingReadsLeft <= 0) return 0;
    // Charges the size requested, and the check comes first, so the read that crosses the limit is
    // still served. With 8192 left, two reads of 4096 succeed and the third returns 0.
    FailingReadsLeft -= size * count;
    return MemoryStreamRead(buffer, size, count, handle);
}
}

TEST(JpegLoader, AFailedReadIsTheEndOfTheData)
{
    Bytes big = EncodeJpeg(256, 256, 3, JCS_RGB);
    // Makes sure the allowance of 8192 bytes runs out well before the file does.
    ASSERT_GT(big.size(), 3 * 4096u);
    MemorySource m(big);
    // A copy, so that only its Read is replaced; m has to stay alive while the copy is in use.
    StreamSource failing = m.Source;
    failing.Ops.Read = FailingRead;
    FailingReadsLeft = 2 * 4096;
    GraphImage image;
    memset(&image, 0, sizeof(image));
    // The decoder gets an end-of-image marker instead of more data, and the picture loads.
    ASSERT_EQ(LoadJpegImage(&failing, &image), 0);
    EXPECT_EQ(image.Width, 256);
    FreeGraphImageUnlocked(&image);
}

TEST(PngJpegLoaders, CorruptFilesNeverCrash)
{
    // The four inputs cover a palette PNG, a 16-bit RGBA PNG, a three-component JPEG and a grey
    // JPEG.
    CorruptionLoop(LoadPngImage, PngSuite("basn3p08.png"), 600, 21);
    CorruptionLoop(LoadPngImage, PngSuite("basn6a16.png"), 600, 22);
    CorruptionLoop(LoadJpegImage, EncodeJpeg(24, 16, 3, JCS_RGB), 600, 23);
    CorruptionLoop(LoadJpegImage, EncodeJpeg(16, 8, 1, JCS_GRAYSCALE), 600, 24);
}
