// The image loader chain: up to ten loaders of the program, then the built-in ones; and the one
// read routine every picture of the engine goes through.
#include "image/graph_image.h"
#include "core/memory.h"
#include "core/text.h"
#include "file/memory_stream.h"

namespace {
// Slots may have holes: removing a loader empties its slot without moving the others, so every
// walk tests each slot for NULL. Count is the number of filled slots and changes together with
// them.
struct LoaderRegistry {
    ImageLoader Slots[USER_IMAGE_LOADER_SLOTS];
    int Count;
} Registry;

// Tried in this order after the program's own loaders; the closing NULL ends the walk in
// TryImageLoadersUnlocked.
const ImageLoader BuiltinImageLoaderTable[] = {
    LoadBmpImage, LoadJpegImage, LoadPngImage, LoadBgraImage, LoadTgaImage, LoadDdsImage, NULL,
};
}

// Measures by seeking to the end and back, so the caller's position is kept. A negative position,
// or one at or past the end, gives 0.
int StreamBytesLeft(const StreamSource *source)
{
    int position = source->Ops.Tell(source->Handle);
    source->Ops.Seek(source->Handle, 0, 2);
    int end = source->Ops.Tell(source->Handle);
    source->Ops.Seek(source->Handle, position, 0);
    return end > position && position >= 0 ? end - position : 0;
}

int ReadStreamExactly(const StreamSource *source, void *buffer, int size)
{
    // All or nothing: a stream that is too short is refused before a byte is taken, and a size of
    // zero or less also counts as failure.
    if (size <= 0 || StreamBytesLeft(source) < size) return 0;
    return source->Ops.Read(buffer, size, 1, source->Handle) ? 1 : 0;
}

int ReadStreamAvailable(const StreamSource *source, void *buffer, int size)
{
    int left = StreamBytesLeft(source);
    // Asking for 100 bytes with 60 left reads 60 and returns 60; 0 means nothing was delivered.
    if (size > left) size = left;
    if (size <= 0) return 0;
    return source->Ops.Read(buffer, size, 1, source->Handle) ? size : 0;
}

void ClearImageLoaderRegistry() { FillBytes(&Registry, 0, sizeof(Registry)); }

int AddImageLoaderUnlocked(ImageLoader loader)
{
    if (!loader || Registry.Count >= USER_IMAGE_LOADER_SLOTS) return -1;
    // The whole table is searched for a duplicate before a slot is filled, since a hole may lie in
    // front of the loader's existing entry.
    for (int i = 0; i < USER_IMAGE_LOADER_SLOTS; i++)
        if (Registry.Slots[i] == loader) return -1;
    for (int i = 0; i < USER_IMAGE_LOADER_SLOTS; i++) {
        if (!Registry.Slots[i]) {
            Registry.Slots[i] = loader;
            Registry.Count++;
            return 0;
        }
    }
    return -1;
}

int RemoveImageLoaderUnlocked(ImageLoader loader)
{
    if (!loader) return -1;
    for (int i = 0; i < USER_IMAGE_LOADER_SLOTS; i++) {
        if (Registry.Slots[i] == loader) {
            // The next loader added takes the first hole, so it can come to be tried before
            // loaders registered earlier.
            Registry.Slots[i] = NULL;
            Registry.Count--;
            return 0;
        }
    }
    return -1;
}

void ClearImageLoadersUnlocked() { FillBytes(&Registry, 0, sizeof(Registry)); }

int TryImageLoadersUnlocked(const StreamSource *source, GraphImage *image)
{
    // Loaders seek, tell and read through the source; a record without them is no stream.
    if (!source || !image || !source->Ops.Tell || !source->Ops.Seek || !source->Ops.Read) return -1;
    for (int i = 0; i < USER_IMAGE_LOADER_SLOTS; i++) {
        if (!Registry.Slots[i]) continue;
        // The loader before may have left the position anywhere, so each one starts from the first
        // byte.
        source->Ops.Seek(source->Handle, 0, 0);
        if (Registry.Slots[i](source, image) == 0) return 0;
    }
    for (const ImageLoader *l = BuiltinImageLoaderTable; *l; l++) {
        source->Ops.Seek(source->Handle, 0, 0);
        if ((*l)(source, image) == 0) return 0;
    }
    return -1;
}

int ReadGraphImageUnlocked(const char *fileName, const void *memory, int memorySize, int fromMemory, int dibFlag,
                           int mirror, GraphImage *image, BITMAPINFO **info, void **bits)
{
    // dibFlag chooses the output: info and bits when it is set, image when it is not. Only the
    // chosen pointers are required.
    if (dibFlag ? !info || !bits : !image) return -1;
    StreamSource source;
    int fileSource = 0;
    if (fromMemory) {
        MemoryStreamRecord *stream = OpenMemoryStreamUnlocked(memory, memorySize);
        if (!stream) return -1;
        source.Ops = MemoryStreamOps;
        source.Handle = (StreamHandle)stream;
    } else {
        FileAccessHandle handle = FileAccessOpenUnlocked(fileName, 0);
        if (!handle) return -1;
        source.Ops = FileStreamOps;
        source.Handle = handle;
        // The two kinds of source end differently: a memory stream is closed right after decoding,
        // while a file stays open until the function leaves, so each later exit must close it.
        fileSource = 1;
    }
    // The stream tables are filled at start-up; before it, reads go straight to the file layer.
    if (!source.Ops.Read) {
        if (fromMemory) {
            source.Ops.Tell = MemoryStreamTell, source.Ops.Seek = MemoryStreamSeek, source.Ops.Read = MemoryStreamRead;
            source.Ops.Eof = MemoryStreamEof, source.Ops.IsIdle = MemoryStreamIsIdle;
            source.Ops.Close = CloseMemoryStreamHandle;
        } else {
            source.Ops.Tell = FileAccessTellUnlocked, source.Ops.Seek = FileAccessSeekUnlocked;
            source.Ops.Read = FileAccessReadUnlocked, source.Ops.Eof = FileAccessEof;
            source.Ops.IsIdle = FileAccessIsIdle, source.Ops.Close = FileAccessCloseUnlocked;
        }
    }

    GraphImage loaded;
    // Loaders fill only the fields they know, so the rest must start as zero.
    FillBytes(&loaded, 0, sizeof(loaded));
    int result = TryImageLoadersUnlocked(&source, &loaded);
    if (!fileSource) source.Ops.Close(source.Handle);
    if (result != 0) {
        if (fileSource) FileAccessCloseUnlocked(source.Handle);
        return -1;
    }

    // Only the value 1 mirrors. The copy goes to a second buffer of the same pitch, which then
    // replaces the decoded one; on failure both are freed.
    if (mirror == 1) {
        long long bytes = ImageBufferBytes(loaded.Pitch, loaded.Height);
        void *mirrored = bytes > 0 ? TrackedAllocUnlocked((size_t)bytes, "", 0) : NULL;
        RECT rect = {0, 0, loaded.Width, loaded.Height};
        if (!mirrored || TransferPixels(mirrored, loaded.Pitch, &loaded.ColorFormat, loaded.Pixels, loaded.Pitch,
                                        &loaded.ColorFormat, NULL, 0, NULL, 0, 0, &rect, 1, 0, 0, 0, 0, 0, 0) == -1) {
            if (mirrored) TrackedFreeUnlocked(mirrored);
            TrackedFreeUnlocked(loaded.Pixels);
            if (fileSource) FileAccessCloseUnlocked(source.Handle);
            return -1;
        }
        TrackedFreeUnlocked(loaded.Pixels);
        loaded.Pixels = mirrored;
    }

    if (dibFlag) {
        BITMAPINFO *block = (BITMAPINFO *)TrackedCallocUnlocked(IMAGE_DIB_INFO_SIZE, "", 0);
        *info = block;
        int made = block ? GraphImageToDibUnlocked(&loaded, block, bits, 0, 0) : -1;
        // On failure the block is freed here, so the caller's info pointer is reset to NULL and
        // never left pointing at released memory.
        if (made == -1) {
            TrackedFreeUnlocked(loaded.Pixels);
            if (block) TrackedFreeUnlocked(block);
            *info = NULL;
            if (fileSource) FileAccessCloseUnlocked(source.Handle);
            return -1;
        }
        // The decoded pixels are released here only on a result of 1; on any other success they
        // stay allocated.
        if (made == 1) TrackedFreeUnlocked(loaded.Pixels);
    } else {
        *image = loaded;
    }
    if (fileSource) FileAccessCloseUnlocked(source.Handle);
    return 0;
}
