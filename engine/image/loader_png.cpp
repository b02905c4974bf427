// PNG loader over libpng: a read callback on the StreamSource, libpng's long jump for errors,
// and the decoded rows kept as they come out of the library's transformations.
#include "image/graph_image.h"
#include "core/memory.h"
#include "core/text.h"
#include <png.h>

namespace {
struct PngStreamIo {
    const StreamSource *Source;
    int StreamSize;
};

void PngStreamRead(png_structp png, png_bytep destination, png_size_t length)
{
    PngStreamIo *io = (PngStreamIo *)png_get_io_ptr(png);
    int position = io->Source->Ops.Tell(io->Source->Handle);
    if ((png_size_t)(unsigned int)(io->StreamSize - position) < length || length > 0x7FFFFFFF)
        png_error(png, "Read Error");
    if (length && !io->Source->Ops.Read(destination, (int)length, 1, io->Source->Handle)) png_error(png, "Read Error");
}

int AttachPngStream(png_structp png, PngStreamIo *io, const StreamSource *source)
{
    io->Source = source;
    int first = source->Ops.Tell(source->Handle);
    source->Ops.Seek(source->Handle, 0, 2);
    io->StreamSize = source->Ops.Tell(source->Handle) - first;
    source->Ops.Seek(source->Handle, first, 0);
    png_set_read_fn(png, io, PngStreamRead);
    return 0;
}

// The two-byte grey format: the grey byte gives all three colours, the alpha byte is ignored.
void SetGrayAlpha16ColorFormat(ImageColorFormat *f)
{
    FillBytes(f, 0, sizeof(*f));
    f->ColorBitDepth = 16;
    f->PixelByte = 2;
    f->RedMask = f->GreenMask = f->BlueMask = 0xFF;
    f->RedWidth = f->GreenWidth = f->BlueWidth = 8;
    f->NoneMask = 0xFF00;
    f->NoneShift = 8;
    f->NoneWidth = 8;
}

// Largest ancillary chunk read into memory.
#define PNG_CHUNK_LIMIT (8 << 20)

// Everything between setjmp and a long jump that changes lives here (volatile), and no object
// with a destructor lives in this frame.
int DecodePng(const StreamSource *source, GraphImage *image, png_structp png, png_infop info)
{
    PngStreamIo io;
    png_bytep *volatile rowTable = NULL;
    uint8_t *volatile pixels = NULL;
    if (setjmp(png_jmpbuf(png))) {
        if (rowTable) TrackedFreeUnlocked((void *)rowTable);
        if (pixels) TrackedFreeUnlocked(pixels);
        return -1;
    }
    int fileBytes = StreamBytesLeft(source);
    AttachPngStream(png, &io, source);
    png_set_sig_bytes(png, 0);
    // Ancillary chunks (text, profiles) are read into buffers of their declared size: keep a
    // damaged length from asking for gigabytes before the data is there.
    png_set_chunk_malloc_max(png, PNG_CHUNK_LIMIT);
    png_set_user_limits(png, IMAGE_MAX_SIDE, IMAGE_MAX_SIDE);
    png_read_info(png, info);
    png_uint_32 width, height;
    int bitDepth, colorType, interlace;
    png_get_IHDR(png, info, &width, &height, &bitDepth, &colorType, &interlace, NULL, NULL);

    png_set_strip_16(png);
    png_set_packing(png);
    png_set_packswap(png);
    int expanded = 0;
    if ((colorType == PNG_COLOR_TYPE_GRAY && bitDepth <= 8) || png_get_valid(png, info, PNG_INFO_tRNS)) {
        png_set_expand(png);
        expanded = 1;
    }
    png_set_bgr(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    png_size_t rowBytes = png_get_rowbytes(png, info);
    long long bytes = width <= IMAGE_MAX_SIDE ? ImageBufferBytes((long long)rowBytes, (long long)height) : -1;
    if (bytes <= 0) png_error(png, "image too large");
    // Deflate gives at most 1,032 bytes per stored byte, and unpacking 1-bit samples into 32-bit
    // pixels widens them 32 times: a picture beyond that cannot be in the file.
    if (fileBytes > 0 && bytes / 32 / 1032 > (long long)fileBytes) png_error(png, "image larger than its data");

    // The rows are decoded straight into the image's buffer.
    rowTable = (png_bytep *)TrackedAllocUnlocked(sizeof(png_bytep) * height, "", 0);
    pixels = (uint8_t *)TrackedAllocUnlocked((size_t)bytes, "", 0);
    if (!rowTable || !pixels) png_error(png, "out of memory");
    for (png_uint_32 y = 0; y < height; y++) rowTable[y] = pixels + (size_t)y * rowBytes;
    png_read_image(png, rowTable);
    TrackedFreeUnlocked((void *)rowTable);
    rowTable = NULL;
    png_read_end(png, NULL);

    ImageColorFormat &f = image->ColorFormat;
    int channels = png_get_channels(png, info);
    if (colorType == PNG_COLOR_TYPE_PALETTE && !expanded) {
        FillBytes(&f, 0, sizeof(f));
        SetPalette8ColorFormat(&f);
        FillBytes(&f.Palette, 0, sizeof(f.Palette));
        png_colorp palette = NULL;
        int entries = 0;
        if (png_get_PLTE(png, info, &palette, &entries) && palette) {
            for (int i = 0; i < entries && i < 256; i++) {
                f.Palette[i].Blue = palette[i].blue;
                f.Palette[i].Green = palette[i].green;
                f.Palette[i].Red = palette[i].red;
            }
        }
    } else if (colorType != PNG_COLOR_TYPE_GRAY && colorType != PNG_COLOR_TYPE_GRAY_ALPHA) {
        FillBytes(&f, 0, sizeof(f));
        if (channels == 4) SetArgb8888ColorFormat(&f);
        else SetRgb888ColorFormat(&f);
    } else if (rowBytes / 2 < width) {
        FillBytes(&f, 0, sizeof(f));
        SetGray8ColorFormat(&f);
    } else {
        SetGrayAlpha16ColorFormat(&f);
    }
    image->Width = (int)width;
    image->Height = (int)height;
    image->Pitch = (int)rowBytes;
    image->Pixels = pixels;
    return 0;
}
}

// The library's own buffers come from the tracked allocator too, so its requests show in the
// engine's accounting like every other.
// The library reads an ancillary chunk into a buffer of its declared length even past its own
// chunk limit (it only warns): no request of the library may exceed that limit. Its largest
// honest buffers (a row of 32,768 16-bit RGBA pixels, zlib's window) are far below it.
static png_voidp PngAlloc(png_structp, png_alloc_size_t size)
{
    return size <= PNG_CHUNK_LIMIT ? TrackedAllocUnlocked((size_t)size, "", 0) : NULL;
}
static void PngFree(png_structp, png_voidp p) { TrackedFreeUnlocked(p); }

// A declined or damaged file is the loader's own business: the library's messages would go to the
// program's stderr for every file of another format the chain offers it. An error jumps back into
// the loader without a word.
static void PngQuietError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
static void PngQuietWarning(png_structp, png_const_charp) {}

int LoadPngImage(const StreamSource *source, GraphImage *image)
{
    png_structp png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, NULL, PngQuietError, PngQuietWarning, NULL,
                                                PngAlloc, PngFree);
    if (!png) return -1;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, NULL, NULL);
        return -1;
    }
    int result = DecodePng(source, image, png, info);
    png_destroy_read_struct(&png, &info, NULL);
    return result;
}
