// Image decoding: a 2,000 x 1,500 PNG and JPEG read through the engine's loaders into a
// GraphImage, beside the bare library decode of the same data in the same run (the bound). Both
// decode into a fresh heap block each time, as a load does: under Wine the first touch of a new
// 9 MB block alone costs about as much as the whole JPEG decode.
#include <benchmark/benchmark.h>
#include "file/memory_stream.h"
#include "image/graph_image.h"
#include <png.h>
#include <setjmp.h>
#include <stdio.h>
#include <jpeglib.h>
#include <stdlib.h>
#include <string.h>
#include <vector>
#include <windows.h>

namespace {
// Times four decodes of one generated picture: PNG and JPEG, each once through an engine loader
// and once through libpng or libjpeg directly. Picture makes the RGB pixels; PngFile and JpegFile
// encode them in memory on first use and keep the result, so both benchmarks of a format read the
// same bytes. Each benchmark fetches its file before its timed loop starts, which keeps the
// encoding out of the measured time. Items processed are pixels, so the four rates compare
// directly.
const int Width = 2000, Height = 1500;

std::vector<unsigned char> Picture()
{
    std::vector<unsigned char> rgb((size_t)Width * Height * 3);
    unsigned v = 1;
    for (int y = 0; y < Height; y++)
        for (int x = 0; x < Width; x++) {
            // The fixed seed gives the same picture on every run. The unsigned product wraps by
            // design, and the noise is taken from high bits because the low bits of such a
            // generator repeat quickly.
            v = v * 1103515245u + 12345u;
            unsigned char *p = &rgb[((size_t)y * Width + x) * 3];
            // Smooth shapes with a little noise, like a photograph more than like random data.
            p[0] = (unsigned char)((x * 255 / Width) ^ ((v >> 28) & 3));
            // The XOR touches only the two lowest bits: at y = 750 the ramp gives 127, and noise 3
            // makes it 124.
            p[1] = (unsigned char)((y * 255 / Height) ^ ((v >> 24) & 3));
            p[2] = (unsigned char)(((x + y) / 8) & 0xFF);
        }
    return rgb;
}

void AppendPng(png_structp png, png_bytep data, png_size_t length)
{
    std::vector<unsigned char> *out = (std::vector<unsigned char> *)png_get_io_ptr(png);
    out->insert(out->end(), data, data + length);
}

const std::vector<unsigned char> &PngFile()
{
    static std::vector<unsigned char> file;
    // An empty vector means not encoded yet; later calls return the same static bytes.
    if (file.empty()) {
        std::vector<unsigned char> rgb = Picture();
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, NULL, NULL, NULL);
        png_infop info = png_create_info_struct(png);
        png_set_write_fn(png, &file, AppendPng, NULL);
        png_set_IHDR(png, info, Width, Height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int y = 0; y < Height; y++) png_write_row(png, &rgb[(size_t)y * Width * 3]);
        png_write_end(png, info);
        png_destroy_write_struct(&png, &info);
    }
    return file;
}

const std::vector<unsigned char> &JpegFile()
{
    static std::vector<unsigned char> file;
    if (file.empty()) {
        std::vector<unsigned char> rgb = Picture();
        jpeg_compress_struct c;
        jpeg_error_mgr err;
        // The error manager must be in place before jpeg_create_compress, which can already report
        // errors through it.
        c.err = jpeg_std_error(&err);
        jpeg_create_compress(&c);
        // NULL and 0 make jpeg_mem_dest allocate and grow the buffer itself, so it is released
        // with free below.
        unsigned char *out = NULL;
        unsigned long size = 0;
        jpeg_mem_dest(&c, &out, &size);
        c.image_width = Width, c.image_height = Height, c.input_components = 3, c.in_color_space = JCS_RGB;
        // Needs in_color_space set first, and comes before jpeg_set_quality because it resets the
        // quality tables.
        jpeg_set_defaults(&c);
        jpeg_set_quality(&c, 90, TRUE);
        jpeg_start_compress(&c, TRUE);
        while (c.next_scanline < c.image_height) {
            JSAMPROW row = &rgb[(size_t)c.next_scanline * Width * 3];
            jpeg_write_scanlines(&c, &row, 1);
        }
        // Flushes the last bytes and sets out and size to their final values, so the copy must
        // come after it.
        jpeg_finish_compress(&c);
        file.assign(out, out + size);
        jpeg_destroy_compress(&c);
        free(out);
    }
    return file;
}

void LoadThroughEngine(benchmark::State &state, ImageLoader loader, const std::vector<unsigned char> &file)
{
    FillStreamOpsTables();
    for (auto _ : state) {
        MemoryStreamRecord *stream = OpenMemoryStreamUnlocked(file.data(), (int)file.size());
        StreamSource source = {MemoryStreamOps, (StreamHandle)stream};
        GraphImage image;
        // Zero means loaded, and only then is the image freed; the stream is closed either way.
        if (loader(&source, &image) != 0) state.SkipWithError("the loader declined");
        else FreeGraphImageUnlocked(&image);
        CloseMemoryStreamUnlocked(stream);
    }
    // The iteration count is 64-bit and comes first, so the product is too; in int it would
    // overflow from 716 passes of 3,000,000 pixels.
    state.SetItemsProcessed(state.iterations() * Width * Height);
}

struct PngReader {
    const std::vector<unsigned char> *File;
    size_t At;
};

// Copies the next length bytes and moves At past them; the 8-byte signature, for example, takes At
// from 0 to 8.
void ReadPng(png_structp png, png_bytep out, png_size_t length)
{
    PngReader *r = (PngReader *)png_get_io_ptr(png);
    memcpy(out, r->File->data() + r->At, length);
    r->At += length;
}

void BM_LoadPng(benchmark::State &state) { LoadThroughEngine(state, LoadPngImage, PngFile()); }

void BM_BarePng(benchmark::State &state)
{
    const std::vector<unsigned char> &file = PngFile();
    std::vector<png_bytep> rows(Height);
    for (auto _ : state) {
        unsigned char *pixels = (unsigned char *)HeapAlloc(GetProcessHeap(), 0, (size_t)Width * Height * 3);
        // The block is new on each pass, so the row pointers must be set again.
        for (int y = 0; y < Height; y++) rows[y] = pixels + (size_t)y * Width * 3;
        PngReader reader = {&file, 0};
        png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, NULL, NULL, NULL);
        png_infop info = png_create_info_struct(png);
        png_set_read_fn(png, &reader, ReadPng);
        png_read_info(png, info);
        // Transformations go between png_read_info and png_read_update_info, which applies them to
        // the row layout.
        png_set_bgr(png);
        png_read_update_info(png, info);
        png_read_image(png, rows.data());
        png_read_end(png, NULL);
        png_destroy_read_struct(&png, &info, NULL);
        HeapFree(GetProcessHeap(), 0, pixels);
    }
    state.SetItemsProcessed(state.iterations() * Width * Height);
}

void BM_LoadJpeg(benchmark::State &state) { LoadThroughEngine(state, LoadJpegImage, JpegFile()); }

void BM_BareJpeg(benchmark::State &state)
{
    const std::vector<unsigned char> &file = JpegFile();
    for (auto _ : state) {
        unsigned char *pixels = (unsigned char *)HeapAlloc(GetProcessHeap(), 0, (size_t)Width * Height * 3);
        jpeg_decompress_struct d;
        jpeg_error_mgr err;
        d.err = jpeg_std_error(&err);
        jpeg_create_decompress(&d);
        jpeg_mem_src(&d, file.data(), (unsigned long)file.size());
        jpeg_read_header(&d, TRUE);
        jpeg_start_decompress(&d);
        // jpeg_read_scanlines advances output_scanline, which both ends the loop and picks the
        // next row.
        while (d.output_scanline < d.output_height) {
            JSAMPROW row = pixels + (size_t)d.output_scanline * Width * 3;
            jpeg_read_scanlines(&d, &row, 1);
        }
        jpeg_finish_decompress(&d);
        jpeg_destroy_decompress(&d);
        HeapFree(GetProcessHeap(), 0, pixels);
    }
    state.SetItemsProcessed(state.iterations() * Width * Height);
}
}

BENCHMARK(BM_LoadPng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BarePng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadJpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareJpeg)->Unit(benchmark::kMillisecond);
