// Archive format: keys, scrambling, names and LZ unpacking.
#include "file/archive_format.h"
#include "support/archive_writer.h"
#include "support/file_scratch.h"
#include <gtest/gtest.h>
#include <string.h>
#include <string>
#include <vector>

namespace {

// Checks the archive format's low-level routines one at a time, without opening an archive: key
// making, XOR scrambling, name normalising and LZ unpacking. Small helpers build the input, and
// the LZ helpers work as a pair: one puts a head in front of hand-written items, the other unpacks
// the result into a buffer with guard bytes behind it, so a write past the end fails whichever
// test made the data. Hand-built streams fix the meaning of single codes, damaged ones must give
// -1, and the last test runs larger inputs through the test packer and back.
std::vector<unsigned char> Key(const char *s)
{
    std::vector<unsigned char> k(ARCHIVE_KEY_SIZE);
    MakeArchiveKey(s, k.data());
    return k;
}

TEST(ArchiveKey, FillRepeatsTruncatesAndTreatsEmptyAsNone)
{
    // Five characters are repeated until all 12 key positions are filled, which gives the same key
    // as writing the repetition out.
    EXPECT_EQ(Key("abcde"), Key("abcdeabcdeab"));
    // Characters from the thirteenth on have no effect, so two long strings that share their first
    // 12 characters make the same key.
    EXPECT_EQ(Key("abcdefghijklmnopqrst"), Key("abcdefghijkl"));
    EXPECT_EQ(Key(""), Key(nullptr)) << "an empty key string counts as none";
    EXPECT_NE(Key("abcde"), Key("abcdf"));
    // Every position has its own transformation: equal fill bytes give different key bytes.
    std::vector<unsigned char> same = Key("aaaaaaaaaaaa");
    // Each position is compared with position 0 only; two later positions could still match each
    // other without failing here.
    for (int i = 1; i < ARCHIVE_KEY_SIZE; i++) EXPECT_NE(same[i], same[0]) << i;
    unsigned char fallback[ARCHIVE_KEY_SIZE];
    MakeFallbackArchiveKey(fallback);
    EXPECT_NE(memcmp(fallback, Key(nullptr).data(), ARCHIVE_KEY_SIZE), 0);
}

TEST(ArchiveScramble, TwiceRestoresAndRunsMayBeSplit)
{
    // Scrambling is an XOR, so the same call with the same offset undoes it. The third argument is
    // the offset of the first byte within the archive, not within the buffer: with 100 the run
    // starts at key byte 100 mod 12 = 4.
    std::vector<unsigned char> key = Key("k");
    std::vector<unsigned char> original = PatternBytes(64, 7), a = original, b = original;
    XorArchiveData(a.data(), a.size(), 100, key.data());
    EXPECT_NE(a, original);
    XorArchiveData(a.data(), a.size(), 100, key.data());
    EXPECT_EQ(a, original);

    // Bytes 5 to 20 as one run, or as 5-11 and 12-20.
    XorArchiveData(a.data() + 5, 16, 5, key.data());
    // The second part must pass its own offset, 12. Passing 5 again would restart the key at the
    // wrong byte and the halves would not match the single run.
    XorArchiveData(b.data() + 5, 7, 5, key.data());
    XorArchiveData(b.data() + 12, 9, 12, key.data());
    EXPECT_EQ(a, b);
    // Each byte takes key byte (offset mod 12).
    for (int i = 5; i <= 20; i++) EXPECT_EQ(a[i], original[i] ^ key[i % 12]) << i;
}

TEST(ArchiveNames, NormalisedKeys)
{
    // The expected length stops at the first backslash, and the word count is length / 4 + 1, so
    // at least one zero byte follows the name: 3 characters take one word, 4 take two. The sum
    // adds the upper-cased bytes, for A.BMP 65 + 46 + 66 + 77 + 80 = 334.
    struct Row {
        std::string name;
        int length;
        int words;
        int sum;
    };
    const Row rows[] = {
        {"A.BMP", 5, 2, 334},
        {"a.bmp", 5, 2, 334},
        {"TOOL", 4, 2, 318},
        {"", 0, 1, 0},
        {"ABC\\DEF", 3, 1, 'A' + 'B' + 'C'},
        {"a/b", 3, 1, 'A' + '/' + 'B'},
        {std::string("\x82\x61", 2), 2, 1, 0x82 + 0x61},  // trail byte kept as it is
        {std::string("\x95\x5C" "x", 3), 3, 1, 0x95 + 0x5C + 'X'},  // trail 0x5C is no separator
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        ArchiveNameKey key;
        // Filling the key with a non-zero value first proves that the zero padding is written by
        // the call and was not there already.
        memset(&key, 0x77, sizeof(key));
        int length = -1;
        EXPECT_EQ(NormaliseArchiveName(r.name.c_str(), &key, &length), 0);
        EXPECT_EQ(length, r.length);
        EXPECT_EQ(key.WordCount, r.words);
        EXPECT_EQ(key.Sum, r.sum);
        for (int i = r.length; i < 4 * r.words; i++) EXPECT_EQ(key.Name[i], 0) << i;
    }
    ArchiveNameKey key;
    // The byte 0x61 is a lower-case 'a' on its own, but after the lead byte 0x82 it is a trail
    // byte and must not be upper-cased. The letters on both sides still are.
    NormaliseArchiveName("x\x82\x61y", &key, nullptr);
    EXPECT_EQ(key.Name[0], 'X');
    EXPECT_EQ(key.Name[2], 0x61);
    EXPECT_EQ(key.Name[3], 'Y');

    std::string longName(ARCHIVE_NAME_SIZE + 10, 'n');
    EXPECT_EQ(NormaliseArchiveName(longName.c_str(), &key, nullptr), -1);
    EXPECT_EQ(key.WordCount, 0);
    // The longest name that fits leaves one byte for the terminating zero, so it uses every word
    // of the key.
    std::string fits(ARCHIVE_NAME_SIZE - 1, 'n');
    EXPECT_EQ(NormaliseArchiveName(fits.c_str(), &key, nullptr), 0);
    EXPECT_EQ(key.WordCount, ARCHIVE_NAME_SIZE / 4);
}

// The 9-byte head holds the unpacked size, then the packed size with the head counted in, then the
// marker. Three literal bytes therefore give a packed size of 12.
std::vector<unsigned char> Lz(uint32_t unpacked, unsigned char marker, std::vector<unsigned char> items)
{
    std::vector<unsigned char> out(9);
    archive_writer::PutLe32(out, 0, unpacked);
    archive_writer::PutLe32(out, 4, (uint32_t)(9 + items.size()));
    out[8] = marker;
    for (unsigned char b : items) out.push_back(b);
    return out;
}

long long Unpack(const std::vector<unsigned char> &packed, std::vector<unsigned char> &out)
{
    uint32_t size = ReadLe32(packed.data());
    // The output size comes from the head, so a damaged stream also decides how large its buffer
    // is. The 16 extra bytes are not included in the size passed on, and they are checked even
    // when unpacking fails.
    out.assign(size + 16, 0xEE);
    long long r = UnpackArchiveLz(packed.data(), packed.size(), out.data(), size);
    for (size_t i = size; i < out.size(); i++) EXPECT_EQ(out[i], 0xEE) << "written past the end";
    out.resize(size);
    return r;
}

TEST(ArchiveLz, HandBuiltItems)
{
    // Codes below 0xF5 are stored unchanged, so most items here can be written down directly. The
    // distance bytes hold the distance less one: code 48 with byte 0 means length 6 + 4 = 10 at
    // distance 1.
    const unsigned char M = 0xF5;  // marker
    struct Row {
        const char *what;
        std::vector<unsigned char> packed;
        std::string expected;
    };
    // Code c for length L (no extension) and distance bytes d: (L-4)<<3 | d, plus 1 at or above
    // the marker.
    const Row rows[] = {
        {"literals", Lz(3, M, {'a', 'b', 'c'}), "abc"},
        {"marker as data", Lz(2, M, {'a', M, M}), std::string("a\xF5", 2)},
        {"overlapping copy: distance 1, length 10", Lz(11, M, {'x', M, (6 << 3) | 0, 0}),
         std::string(11, 'x')},
        {"distance 3 length 7 repeats the run", Lz(10, M, {'a', 'b', 'c', M, (3 << 3) | 0, 2}),
         "abcabcabca"},
        {"non-overlapping copy", Lz(8, M, {'w', 'x', 'y', 'z', M, 0, 3}), "wxyzwxyz"},
        // Marker 1: code 8 (length 5, one distance byte) is stored as 9.
        {"code above the marker is one less", Lz(6, 0x01, {'q', 0x01, 9, 0}), "qqqqqq"},
    };
    for (size_t k = 0; k < sizeof(rows) / sizeof(rows[0]); k++) {
        SCOPED_TRACE(rows[k].what);
        std::vector<unsigned char> out;
        EXPECT_EQ(Unpack(rows[k].packed, out), (long long)rows[k].expected.size());
        EXPECT_EQ(std::string(out.begin(), out.end()), rows[k].expected);
        // With no destination the call only reports the unpacked size.
        EXPECT_EQ(UnpackArchiveLz(rows[k].packed.data(), rows[k].packed.size(), nullptr, 0),
                  (long long)rows[k].expected.size());
    }

    // Two- and three-byte distances: a 4-byte tag far back, copied once.
    for (uint32_t distance : {300u, 70000u}) {
        SCOPED_TRACE(distance);
        std::vector<unsigned char> items = {'T', 'A', 'G', '!'};
        std::string expected = "TAG!";
        // Padding up to exactly the wanted distance makes the copy start at output position 0,
        // where the tag is.
        for (uint32_t i = 4; i < distance; i++) {
            items.push_back('.');
            expected += '.';
        }
        // Distance 300 is stored as 299, bytes 0x2B 0x01; distance 70000 as 69999, bytes 0x6F 0x11
        // 0x01. Two bytes reach 65536, because the stored value is one less.
        uint32_t field = distance - 1;
        unsigned char d = distance > 65536 ? 2 : 1;
        items.insert(items.end(), {M, (unsigned char)((0 << 3) | d), (unsigned char)field,
                                   (unsigned char)(field >> 8)});
        if (d == 2) items.push_back((unsigned char)(field >> 16));
        expected += "TAG!";
        std::vector<unsigned char> packed = Lz((uint32_t)expected.size(), M, items), out;
        EXPECT_EQ(Unpack(packed, out), (long long)expected.size());
        EXPECT_TRUE(std::string(out.begin(), out.end()) == expected);
    }

    // Extension byte 255 with code length bits 31: length (31 | 8160) + 4 = 8195.
    {
        // The code is 31 * 8 + 4 = 252, which is above the marker 245 and so is stored as 253. The
        // extension byte supplies the length bits above the lowest five: 255 * 32 = 8160.
        std::vector<unsigned char> items = {'z', M, (unsigned char)((31 << 3) | 4 | 0) + 1, 255, 0};
        std::vector<unsigned char> packed = Lz(1 + 8195, M, items), out;
        EXPECT_EQ(Unpack(packed, out), 8196);
        EXPECT_EQ(out, std::vector<unsigned char>(8196, 'z'));
        // With extension 1 and length bits 2: ((2 | 32) + 4) = 38.
        items = {'z', M, (unsigned char)((2 << 3) | 4 | 0), 1, 0};
        packed = Lz(39, M, items);
        EXPECT_EQ(Unpack(packed, out), 39);
    }
}

TEST(ArchiveLz, DamagedDataFails)
{
    const unsigned char M = 0xF5;
    struct Row {
        const char *what;
        std::vector<unsigned char> packed;
    };
    std::vector<unsigned char> headTooBig = Lz(3, M, {'a', 'b', 'c'});
    archive_writer::PutLe32(headTooBig, 4, 100);  // claims more packed bytes than there are
    // Every row must fail for its own reason, so the rest of its stream is kept valid. In the
    // first one a single byte has been written when a copy asks for distance 2.
    const Row rows[] = {
        {"copy reaches before the output", Lz(5, M, {'a', M, (0 << 3) | 0, 1})},
        {"copy from an empty output", Lz(4, M, {M, 0, 0})},
        {"copy beyond the unpacked size", Lz(4, M, {'a', M, (6 << 3) | 0, 0})},
        {"literal beyond the unpacked size", Lz(2, M, {'a', 'b', 'c'})},
        {"output shorter than the head says", Lz(5, M, {'a', 'b'})},
        {"marker at the very end", Lz(2, M, {'a', M})},
        {"distance bytes cut off", Lz(8, M, {'a', 'b', M, (0 << 3) | 1, 0})},
        {"extension byte cut off", Lz(40, M, {'a', M, (0 << 3) | 4})},
        {"code without distance bytes", Lz(8, M, {'a', 'b', 'c', 'd', M, (0 << 3) | 3})},
        {"head larger than the data", headTooBig},
        {"head shorter than itself", std::vector<unsigned char>{3, 0, 0, 0, 4, 0, 0, 0, M}},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        std::vector<unsigned char> out;
        EXPECT_EQ(Unpack(r.packed, out), -1);
    }
    std::vector<unsigned char> ok = Lz(3, M, {'a', 'b', 'c'});
    unsigned char small[2];
    EXPECT_EQ(UnpackArchiveLz(ok.data(), ok.size(), small, sizeof(small)), -1)
        << "a destination smaller than the head's size";
    // Only 8 of the 12 bytes are offered. The size query has to check the head as well, since it
    // would otherwise answer from an incomplete one.
    EXPECT_EQ(UnpackArchiveLz(ok.data(), 8, nullptr, 0), -1) << "no whole head";
}

TEST(ArchiveLz, PackerRoundTripOnVariedData)
{
    std::vector<std::vector<unsigned char>> inputs;
    inputs.push_back({});
    inputs.push_back({42});
    inputs.push_back(std::vector<unsigned char>(100000, 0));
    inputs.push_back(PatternBytes(50000, 8));  // incompressible
    std::vector<unsigned char> text;
    const char *words[] = {"snow ", "present ", "santa ", "bell ", "tree ", "star "};
    for (int i = 0; i < 40000; i++) {
        // The word index moves on by one each time, and i / 13 adds a further step after every 13
        // words, so the text is repetitive without being one fixed cycle.
        const char *w = words[(i * 7 + i / 13) % 6];
        text.insert(text.end(), w, w + strlen(w));
    }
    inputs.push_back(text);
    std::vector<unsigned char> every;  // every byte value, so the marker also appears as data
    // Since 37 is odd, b * 37 takes all 256 byte values once per round, and r shifts where each
    // round begins.
    for (int r = 0; r < 300; r++)
        for (int b = 0; b < 256; b++) every.push_back((unsigned char)(b * 37 + r));
    inputs.push_back(every);
    std::vector<unsigned char> far = PatternBytes(300000, 9);  // repeats 200,000 bytes back
    far.insert(far.end(), far.begin() + 1000, far.begin() + 51000);
    inputs.push_back(far);
    for (size_t k = 0; k < inputs.size(); k++) {
        SCOPED_TRACE(k);
        std::vector<unsigned char> packed = archive_writer::PackLz(inputs[k]), out;
        EXPECT_EQ(Unpack(packed, out), (long long)inputs[k].size());
        EXPECT_TRUE(out == inputs[k]);
        // Indexes 2 and 4 are the zero bytes and the word text. A new input placed before them
        // would move this check to the wrong data.
        if (k == 4 || k == 2) {
            EXPECT_LT(packed.size(), inputs[k].size() / 10);
        }
    }
}

}  // namespace
