// A test-only archive writer and greedy LZ packer (the engine itself only reads archives). Header
// only, so that the archive benchmark can build its archives with it too.
#pragma once
#include "file/archive_format.h"
#include "core/text.h"
#include <stdint.h>
#include <string.h>
#include <string>
#include <vector>

namespace archive_writer {

// One thing to store. Build makes the folders a path passes through, so a folder needs its own
// Item just when it would otherwise be empty. A path's last component gets a new node even when
// the same path came before, so duplicates are stored twice.
struct Item {
    std::string Path;                 // components separated by backslashes
    std::vector<unsigned char> Data;  // file content
    bool Folder = false;              // an (empty) folder rather than a file
    bool Pack = false;                // store LZ-packed (versions 2 and 3)
};

struct Options {
    int Version = 3;
    const char *Key = nullptr;  // key string; none: the built-in fill
    bool FallbackKey = false;   // scramble with the fallback key instead
};

inline void PutLe32(std::vector<unsigned char> &out, size_t at, uint32_t v)
{
    out[at] = (unsigned char)v;
    out[at + 1] = (unsigned char)(v >> 8);
    out[at + 2] = (unsigned char)(v >> 16);
    out[at + 3] = (unsigned char)(v >> 24);
}
inline void PutLe16(std::vector<unsigned char> &out, size_t at, uint32_t v)
{
    out[at] = (unsigned char)v;
    out[at + 1] = (unsigned char)(v >> 8);
}

// One copy item in the packed format.
inline void EmitCopy(std::vector<unsigned char> &out, unsigned char marker, size_t length,
                     size_t distance)
{
    // Lengths 4 to 8195 fit: l has up to 13 bits, the low 5 in the code and the high 8 in an extra
    // byte. Length 40 at distance 300 gives l = 36 and field = 299, so distanceBytes is 1, code is
    // 4 << 3 | 4 | 1 = 37, the extra byte is 1 and the distance bytes are 0x2B, 0x01.
    size_t l = length - 4, field = distance - 1;
    unsigned int distanceBytes = field < 0x100 ? 0 : field < 0x10000 ? 1 : 2;
    unsigned int code;
    bool extended = l >= 32;
    if (!extended) code = (unsigned int)(l << 3) | distanceBytes;
    else code = (unsigned int)((l & 31) << 3) | 4u | distanceBytes;
    out.push_back(marker);
    // A marker followed by itself means a literal marker, so codes from the marker value up move
    // one higher to leave that pair free. The largest code is 31 << 3 | 4 | 2 = 254, so the
    // shifted value still fits a byte.
    out.push_back((unsigned char)(code < marker ? code : code + 1));
    if (extended) out.push_back((unsigned char)(l >> 5));
    for (unsigned int i = 0; i <= distanceBytes; i++) out.push_back((unsigned char)(field >> (8 * i)));
}

inline void EmitLiteral(std::vector<unsigned char> &out, unsigned char marker, unsigned char b)
{
    out.push_back(b);
    if (b == marker) out.push_back(marker);
}

// Greedy LZ: at each position the longest match among the last few with the same 4 bytes,
// within a window of 1 MiB.
inline std::vector<unsigned char> PackLz(const unsigned char *data, size_t size)
{
    // 8195 is the longest length EmitCopy can encode. The window must stay a power of two, because
    // positions are masked with window - 1.
    const size_t maxLength = 8195, window = (size_t)1 << 20;
    const int hashBits = 16, chainDepth = 8;
    size_t counts[256] = {0};
    for (size_t i = 0; i < size; i++) counts[data[i]]++;
    // The rarest byte value becomes the marker, since a literal equal to it costs a second byte.
    // Ties go to the lowest value, and empty input leaves 0.
    unsigned char marker = 0;
    for (int b = 1; b < 256; b++)
        if (counts[b] < counts[marker]) marker = (unsigned char)b;

    std::vector<unsigned char> out(9, 0);
    // head holds the newest position for a hash, and prev links a position to the one before it
    // with the same hash; -1 ends a chain.
    std::vector<int64_t> head((size_t)1 << hashBits, -1), prev(window, -1);
    auto hashAt = [&](size_t i) {
        uint32_t v = (uint32_t)data[i] | ((uint32_t)data[i + 1] << 8) | ((uint32_t)data[i + 2] << 16) |
                     ((uint32_t)data[i + 3] << 24);
        return (v * 2654435761u) >> (32 - hashBits);
    };
    auto insert = [&](size_t i) {
        if (i + 4 > size) return;
        uint32_t h = hashAt(i);
        prev[i & (window - 1)] = head[h];
        head[h] = (int64_t)i;
    };
    size_t i = 0;
    while (i < size) {
        size_t bestLength = 0, bestDistance = 0;
        if (i + 4 <= size) {
            int64_t candidate = head[hashAt(i)];
            for (int depth = 0; candidate >= 0 && depth < chainDepth; depth++) {
                size_t c = (size_t)candidate;
                // A slot of prev is reused once its position is a full window old, so links from
                // there on cannot be followed. Distances therefore stay below 1 MiB.
                if (c >= i || i - c >= window) break;
                size_t n = 0;
                // The match may run past i into the bytes it is producing, so a reader must copy
                // byte by byte. Eight equal bytes become one literal and a copy of length 7 at
                // distance 1.
                size_t limit = size - i < maxLength ? size - i : maxLength;
                while (n < limit && data[c + n] == data[i + n]) n++;
                if (n > bestLength) {
                    bestLength = n;
                    bestDistance = i - c;
                }
                candidate = prev[c & (window - 1)];
            }
        }
        // Different bytes can share a hash, so a candidate may match fewer than 4 bytes, which
        // EmitCopy cannot encode.
        if (bestLength >= 4) {
            EmitCopy(out, marker, bestLength, bestDistance);
            for (size_t k = 0; k < bestLength; k++) insert(i + k);
            i += bestLength;
        } else {
            EmitLiteral(out, marker, data[i]);
            insert(i);
            i++;
        }
    }
    PutLe32(out, 0, (uint32_t)size);
    PutLe32(out, 4, (uint32_t)out.size());
    out[8] = marker;
    return out;
}

inline std::vector<unsigned char> PackLz(const std::vector<unsigned char> &data)
{
    return PackLz(data.data(), data.size());
}

// Links are indices into the nodes vector, which may move its elements as it grows. Source points
// into the caller's items, so they must outlive the nodes.
struct Node {
    std::string Name;
    bool Folder = true;
    int Parent = -1;
    std::vector<int> Children;
    const Item *Source = nullptr;
    // Layout
    uint32_t NameOffset = 0, EntryOffset = 0, FolderOffset = 0, FirstEntry = 0, DataOffset = 0;
    uint32_t PackedSize = 0xFFFFFFFFu;
    std::vector<unsigned char> Stored;
};

// Splits a path at backslashes that are not trail bytes.
inline std::vector<std::string> SplitPath(const std::string &path)
{
    std::vector<std::string> parts(1);
    for (size_t i = 0; i < path.size(); i++) {
        unsigned char c = (unsigned char)path[i];
        // The pair is copied whole because a trail byte can have the value of a backslash. A lead
        // byte at the very end has no trail and is kept as a single byte.
        if (IsDoubleByteLead(c) && i + 1 < path.size()) {
            parts.back() += path.substr(i, 2);
            i++;
        } else if (c == '\\') {
            parts.emplace_back();
        } else {
            parts.back() += (char)c;
        }
    }
    return parts;
}

// The whole archive file, scrambled.
inline std::vector<unsigned char> Build(const std::vector<Item> &items, const Options &options = Options())
{
    std::vector<Node> nodes(1);  // the root
    for (const Item &item : items) {
        std::vector<std::string> parts = SplitPath(item.Path);
        int at = 0;
        for (size_t k = 0; k < parts.size(); k++) {
            bool last = k + 1 == parts.size();
            int found = -1;
            for (int child : nodes[at].Children)
                if (nodes[child].Name == parts[k] && nodes[child].Folder && !last) found = child;
            if (found < 0) {
                Node n;
                n.Name = parts[k];
                n.Parent = at;
                n.Folder = !last || item.Folder;
                if (last) n.Source = &item;
                nodes.push_back(n);
                found = (int)nodes.size() - 1;
                nodes[at].Children.push_back(found);
            }
            at = found;
        }
    }
    const uint32_t entrySize = options.Version >= 2 ? 44 : 40;

    // Folder order: breadth first from the root.
    std::vector<int> folders(1, 0);
    for (size_t k = 0; k < folders.size(); k++)
        for (int child : nodes[folders[k]].Children)
            if (nodes[child].Folder) folders.push_back(child);

    // Data area at offset 24.
    std::vector<unsigned char> data;
    for (Node &n : nodes) {
        if (n.Folder || !n.Source) continue;
        const std::vector<unsigned char> &raw = n.Source->Data;
        if (n.Source->Pack && options.Version >= 2) {
            n.Stored = PackLz(raw);
            n.PackedSize = (uint32_t)n.Stored.size();
        } else {
            n.Stored = raw;
        }
        n.DataOffset = (uint32_t)data.size();
        for (unsigned char b : n.Stored) data.push_back(b);
    }

    // Directory block: names, then file entries, then folder entries.
    std::vector<unsigned char> block;
    for (size_t k = 1; k < nodes.size(); k++) {
        ArchiveNameKey key;
        NormaliseArchiveName(nodes[k].Name.c_str(), &key, nullptr);
        nodes[k].NameOffset = (uint32_t)block.size();
        size_t at = block.size();
        block.resize(at + 4 + 4u * key.WordCount);
        PutLe16(block, at, key.WordCount);
        PutLe16(block, at + 2, key.Sum);
        memcpy(&block[at + 4], key.Name, 4u * key.WordCount);
    }
    uint32_t fileTable = (uint32_t)block.size();
    // Children of one folder get adjacent entries, so FirstEntry and a count are enough to find
    // them. With items a\x and b in version 3, the root's entries a and b lie at 0 and 44, and a's
    // entry x at 88; the folder table starts 132 bytes after the file table.
    uint32_t entryCursor = 0;
    for (size_t k = 0; k < folders.size(); k++) {
        Node &f = nodes[folders[k]];
        f.FolderOffset = (uint32_t)(16 * k);
        f.FirstEntry = entryCursor;
        for (int child : f.Children) {
            nodes[child].EntryOffset = entryCursor;
            entryCursor += entrySize;
        }
    }
    uint32_t folderTable = fileTable + entryCursor;
    block.resize(folderTable + 16 * folders.size(), 0);
    // This needs a second pass, because a subfolder's entry holds a FolderOffset that the loop
    // above sets only after it has laid out the parent.
    for (int folderIndex : folders) {
        const Node &f = nodes[folderIndex];
        for (int child : f.Children) {
            const Node &n = nodes[child];
            size_t at = fileTable + n.EntryOffset;
            PutLe32(block, at, n.NameOffset);
            PutLe32(block, at + 4, n.Folder ? 0x10u : 0x20u);
            PutLe32(block, at + 32, n.Folder ? n.FolderOffset : n.DataOffset);
            PutLe32(block, at + 36, n.Folder ? 0 : (uint32_t)n.Source->Data.size());
            if (entrySize == 44) PutLe32(block, at + 40, n.Folder ? 0xFFFFFFFFu : n.PackedSize);
        }
        size_t at = folderTable + f.FolderOffset;
        bool root = folderIndex == 0;
        PutLe32(block, at, root ? 0xFFFFFFFFu : f.EntryOffset);
        PutLe32(block, at + 4, root ? 0xFFFFFFFFu : nodes[f.Parent].FolderOffset);
        PutLe32(block, at + 8, (uint32_t)f.Children.size());
        PutLe32(block, at + 12, f.FirstEntry);
    }

    std::vector<unsigned char> image(24);
    image[0] = 'K';
    image[1] = 'Z';
    PutLe16(image, 2, (uint32_t)options.Version);
    PutLe32(image, 4, (uint32_t)block.size());
    PutLe32(image, 8, 24);
    // The directory block follows the data. The two table offsets below count from the start of
    // the block, and DataOffset from the start of the data area.
    PutLe32(image, 12, (uint32_t)(24 + data.size()));
    PutLe32(image, 16, fileTable);
    PutLe32(image, 20, folderTable);
    image.resize(24 + data.size() + block.size());
    if (!data.empty()) memcpy(&image[24], data.data(), data.size());
    if (!block.empty()) memcpy(&image[24 + data.size()], block.data(), block.size());

    unsigned char key[ARCHIVE_KEY_SIZE];
    if (options.FallbackKey) MakeFallbackArchiveKey(key);
    else MakeArchiveKey(options.Key, key);
    // The header is scrambled too, so its fields must all be in place before this.
    XorArchiveData(image.data(), image.size(), 0, key);
    return image;
}

}  // namespace archive_writer
