// JPEG loader over libjpeg: a source manager on the StreamSource, an error exit that jumps back
// into the loader, and rows turned from red, green, blue into blue, green, red.
#include "image/graph_image.h"
#include "core/memory.h"
#include "core/text.h"
#include <stdio.h>
#include <setjmp.h>
#include <jpeglib.h>
#include <jerror.h>

namespace {
const int JpegBufferSize = 4096;

struct JpegStreamSource {
    jpeg_source_mgr Manager;
    JOCTET *Buffer;
    boolean StartOfFile;
    const StreamSource *Source;
    int StreamSize;
};

struct JpegErrorManager {
    jpeg_error_mgr Manager;
    jmp_buf Jump;
};

int JpegBytesLeft(JpegStreamSource *s)
{
    return s->StreamSize - s->Source->Ops.Tell(s->Source->Handle);
}

void JpegStreamInit(j_decompress_ptr cinfo) { ((JpegStreamSource *)cinfo->src)->StartOfFile = TRUE; }

boolean JpegStreamFill(j_decompress_ptr cinfo)
{
    JpegStreamSource *s = (JpegStreamSource *)cinfo->src;
    int left = JpegBytesLeft(s);
    int size = left >= JpegBufferSize ? JpegBufferSize : left;
    // A read that delivers nothing counts as the end of the data.
    if (size > 0 && s->Source->Ops.Read(s->Buffer, size, 1, s->Source->Handle)) {
        s->Manager.next_input_byte = s->Buffer;
        s->Manager.bytes_in_buffer = (size_t)size;
        s->StartOfFile = FALSE;
        return TRUE;
    }
    if (s->StartOfFile) ERREXIT(cinfo, JERR_INPUT_EMPTY);
    WARNMS(cinfo, JWRN_JPEG_EOF);
    s->Buffer[0] = 0xFF;
    s->Buffer[1] = JPEG_EOI;
    s->Manager.next_input_byte = s->Buffer;
    s->Manager.bytes_in_buffer = 2;
    s->StartOfFile = FALSE;
    return TRUE;
}

void JpegStreamSkip(j_decompress_ptr cinfo, long count)
{
    JpegStreamSource *s = (JpegStreamSource *)cinfo->src;
    if (count <= 0) return;
    while (count > (long)s->Manager.bytes_in_buffer) {
        count -= (long)s->Manager.bytes_in_buffer;
        JpegStreamFill(cinfo);
    }
    s->Manager.next_input_byte += count;
    s->Manager.bytes_in_buffer -= (size_t)count;
}

void JpegStreamTerm(j_decompress_ptr) {}

void AttachJpegStream(j_decompress_ptr cinfo, const StreamSource *source)
{
    if (!cinfo->src) {
        JpegStreamSource *s = (JpegStreamSource *)(*cinfo->mem->alloc_small)((j_common_ptr)cinfo, JPOOL_PERMANENT,
                                                                              sizeof(JpegStreamSource));
        s->Buffer = (JOCTET *)(*cinfo->mem->alloc_small)((j_common_ptr)cinfo, JPOOL_PERMANENT, JpegBufferSize);
        cinfo->src = &s->Manager;
    }
    JpegStreamSource *s = (JpegStreamSource *)cinfo->src;
    s->Manager.init_source = JpegStreamInit;
    s->Manager.fill_input_buffer = JpegStreamFill;
    s->Manager.skip_input_data = JpegStreamSkip;
    s->Manager.resync_to_restart = jpeg_resync_to_restart;
    s->Manager.term_source = JpegStreamTerm;
    s->Source = source;
    int first = source->Ops.Tell(source->Handle);
    source->Ops.Seek(source->Handle, 0, 2);
    s->StreamSize = source->Ops.Tell(source->Handle) - first;
    source->Ops.Seek(source->Handle, first, 0);
    s->Manager.next_input_byte = NULL;
    s->Manager.bytes_in_buffer = 0;
}

// The loader says nothing of a file it declines or of a damaged one: the chain offers every file to
// every loader, and the library's own messages would go to the program's stderr.
void JpegQuietMessage(j_common_ptr) {}

void JpegErrorExit(j_common_ptr cinfo)
{
    longjmp(((JpegErrorManager *)cinfo->err)->Jump, 1);
}

// Locals changed after setjmp are volatile; no object with a destructor lives in this frame.
int DecodeJpeg(const StreamSource *source, GraphImage *image, jpeg_decompress_struct *cinfo, JpegErrorManager *error)
{
    uint8_t *volatile pixels = NULL;
    if (setjmp(error->Jump)) {
        if (pixels) TrackedFreeUnlocked(pixels);
        return -1;
    }
    AttachJpegStream(cinfo, source);
    jpeg_read_header(cinfo, TRUE);
    // The library takes its own buffers (a progressive file's whole coefficient image among
    // them) at the start of decompression: refuse an oversized picture before that.
    if (cinfo->image_width > IMAGE_MAX_SIDE || cinfo->image_height > IMAGE_MAX_SIDE ||
        ImageBufferBytes((long long)cinfo->image_width * (cinfo->num_components > 3 ? 4 : 3), cinfo->image_height) <= 0)
        return -1;
    jpeg_start_decompress(cinfo);
    int components = cinfo->output_components;
    // CMYK and YCCK come out with four components: not an image this loader can hold.
    if (components != 1 && components != 3) return -1;
    int stride = (int)cinfo->output_width * components;
    long long bytes = cinfo->output_width <= IMAGE_MAX_SIDE ? ImageBufferBytes(stride, cinfo->output_height) : -1;
    if (bytes <= 0) return -1;
    JSAMPARRAY row = (*cinfo->mem->alloc_sarray)((j_common_ptr)cinfo, JPOOL_IMAGE, (JDIMENSION)stride, 1);
    pixels = (uint8_t *)TrackedAllocUnlocked((size_t)bytes, "", 0);
    if (!pixels) return -1;
    while (cinfo->output_scanline < cinfo->output_height) {
        uint8_t *out = pixels + (size_t)cinfo->output_scanline * stride;
        if (jpeg_read_scanlines(cinfo, row, 1) != 1) break;
        const uint8_t *in = row[0];
        if (components == 1) {
            CopyBytes(out, in, (size_t)stride);
        } else {
            for (int x = 0; x < stride; x += 3) {
                out[x] = in[x + 2];
                out[x + 1] = in[x + 1];
                out[x + 2] = in[x];
            }
        }
    }
    if (cinfo->output_scanline < cinfo->output_height) {
        TrackedFreeUnlocked(pixels);
        return -1;
    }
    jpeg_finish_decompress(cinfo);
    FillBytes(&image->ColorFormat, 0, sizeof(image->ColorFormat));
    if (components == 1) SetGray8ColorFormat(&image->ColorFormat);
    else SetRgb888ColorFormat(&image->ColorFormat);
    image->Width = (int)cinfo->output_width;
    image->Height = (int)cinfo->output_height;
    image->Pitch = stride;
    image->Pixels = pixels;
    return 0;
}
}

int LoadJpegImage(const StreamSource *source, GraphImage *image)
{
    jpeg_decompress_struct cinfo;
    JpegErrorManager error;
    cinfo.err = jpeg_std_error(&error.Manager);
    error.Manager.error_exit = JpegErrorExit;
    error.Manager.output_message = JpegQuietMessage;
    if (setjmp(error.Jump)) {
        jpeg_destroy_decompress(&cinfo);
        return -1;
    }
    jpeg_create_decompress(&cinfo);
    // From here on the decoder's own jump point takes the errors.
    int result = DecodeJpeg(source, image, &cinfo, &error);
    jpeg_destroy_decompress(&cinfo);
    return result;
}
