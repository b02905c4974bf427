// Reading a 16 MB member through the archive layer, stored and LZ-packed, in MB/s, beside zlib's
// uncompress of the same data in the same run (so the ratio of the packed read to zlib can be
// quoted).
#include <benchmark/benchmark.h>
#include "file/archive_access.h"
#include "file/file_access.h"
#include "../tests/file/support/archive_writer.h"
#include <windows.h>
#include <zlib.h>
#include <stdio.h>
#include <string.h>
#include <string>
#include <vector>

namespace {

// 16,777,216 bytes, which still fits an int, so the casts for the read call and its result lose
// nothing.
const size_t MemberSize = 16u << 20;

// Text-like data: words of a small vocabulary in a pseudo-random order, about 3:1 for both packers.
std::vector<unsigned char> MakeMemberData()
{
    static const char *const words[] = {"snow ",   "present ", "santa ",  "bell ",    "tree ",
                                        "star ",   "ribbon ",  "sleigh ", "candle ",  "cookie ",
                                        "winter ", "chimney ", "reindeer ", "stocking ", "night\r\n",
                                        "gift ",   "light ",   "frost ",  "carol ",   "angel "};
    std::vector<unsigned char> out;
    // The longest word has 9 characters and a digit may follow it. An append begins at MemberSize
    // - 1 at the latest, so the overshoot is at most 9 bytes and the 16 spare ones rule out a
    // reallocation.
    out.reserve(MemberSize + 16);
    // The fixed seed gives the same bytes in every run, which keeps the figures comparable.
    unsigned int x = 1225;
    while (out.size() < MemberSize) {
        // Unsigned arithmetic wraps at 32 bits. The first step turns 1225 into 3186456526; shifted
        // right by 16 that is 48621, and 48621 % 20 = 1 picks "present ". The low bits of such a
        // generator repeat quickly, hence the shifts.
        x = x * 1103515245u + 12345u;
        const char *w = words[(x >> 16) % 20];
        out.insert(out.end(), w, w + strlen(w));
        // About one word in seven gets a digit after it, which breaks up the repeats a packer
        // could use.
        if ((x >> 8) % 7 == 0) out.push_back((unsigned char)('0' + (x >> 20) % 10));
    }
    // Cuts off whatever the last append wrote past the end.
    out.resize(MemberSize);
    return out;
}

struct BenchData {
    std::vector<unsigned char> Raw;
    std::vector<unsigned char> Zipped;
    std::string Folder;
    bool Ready = false;
    ~BenchData()
    {
        if (!Ready) return;
        // Archives stay cached after a read, and Windows normally refuses to delete a file that is
        // still open, so they are ended first. The folder goes last because RemoveDirectoryA takes
        // only an empty one.
        EndArchives();
        DeleteFileA((Folder + "\\BENCH.KZA").c_str());
        RemoveDirectoryA(Folder.c_str());
    }
};

// Builds the inputs on the first call and hands back the same object afterwards. The benchmarks
// call it ahead of their timed loops, so the set-up is in no figure.
BenchData &Data()
{
    static BenchData d;
    if (d.Ready) return d;
    d.Raw = MakeMemberData();
    // compress2 reads zippedSize as the room available and overwrites it with the length written,
    // so the buffer starts at the worst case and is trimmed afterwards.
    uLongf zippedSize = compressBound((uLong)d.Raw.size());
    d.Zipped.resize(zippedSize);
    compress2(d.Zipped.data(), &zippedSize, d.Raw.data(), (uLong)d.Raw.size(), Z_DEFAULT_COMPRESSION);
    d.Zipped.resize(zippedSize);

    // Both members hold the same bytes and differ only in Pack, so a gap between the two reads
    // comes from the packing.
    archive_writer::Item stored, packed;
    stored.Path = "STORED.DAT";
    stored.Data = d.Raw;
    packed.Path = "PACKED.DAT";
    packed.Data = d.Raw;
    packed.Pack = true;
    std::vector<unsigned char> image = archive_writer::Build({stored, packed});
    char temp[MAX_PATH];
    GetTempPathA(sizeof(temp), temp);
    // The process id keeps the folders of two simultaneous runs apart.
    d.Folder = std::string(temp) + "kz_archive_bench_" + std::to_string(GetCurrentProcessId());
    CreateDirectoryA(d.Folder.c_str(), nullptr);
    FILE *f = fopen((d.Folder + "\\BENCH.KZA").c_str(), "wb");
    if (f) {
        fwrite(image.data(), 1, image.size(), f);
        fclose(f);
    }
    FillStreamOpsTables();
    InstallFileAccessTableUnlocked(nullptr);
    d.Ready = true;
    return d;
}

void ReadMember(benchmark::State &state, const char *member)
{
    BenchData &d = Data();
    // No folder called bench exists on disk: the path reaches BENCH.KZA as if it were a folder,
    // and the lower-case member name has to match the upper-case one stored.
    std::string name = d.Folder + "\\bench\\" + member;
    std::vector<unsigned char> out(MemberSize);
    for (auto _ : state) {
        // Opening and closing are inside the timed loop, so each pass pays for the whole access
        // and not just the copy.
        FileAccessHandle h = FileAccessOpenUnlocked(name.c_str(), 0);
        if (!h) {
            state.SkipWithError("the member did not open");
            break;
        }
        int n = FileAccessReadUnlocked(out.data(), 1, (int)MemberSize, h);
        FileAccessCloseUnlocked(h);
        if (n != (int)MemberSize) {
            state.SkipWithError("short read");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    // Compared once, outside the timing; out holds the bytes of the last pass.
    if (memcmp(out.data(), d.Raw.data(), MemberSize) != 0) state.SkipWithError("wrong bytes");
    // Counts unpacked bytes for stored and packed members alike, as the zlib benchmark does, so
    // the MB/s figures compare directly.
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)MemberSize);
    // Stay cached between runs, as a program's archives do.
}

void BM_ArchiveReadStored(benchmark::State &state) { ReadMember(state, "stored.dat"); }
void BM_ArchiveReadPacked(benchmark::State &state) { ReadMember(state, "packed.dat"); }

void BM_ZlibUncompress(benchmark::State &state)
{
    BenchData &d = Data();
    std::vector<unsigned char> out(MemberSize);
    for (auto _ : state) {
        // Set again on each pass, since uncompress takes the room from it and leaves the output
        // length there.
        uLongf size = (uLongf)out.size();
        if (uncompress(out.data(), &size, d.Zipped.data(), (uLong)d.Zipped.size()) != Z_OK ||
            size != MemberSize) {
            state.SkipWithError("uncompress failed");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)MemberSize);
}

}  // namespace

// The unpacker alone, into a buffer that is already mapped: the packed read above also pays for a
// fresh 16 MB buffer at every open, whose first touch dominates under Wine.
namespace {
void BM_ArchiveLzUnpack(benchmark::State &state)
{
    BenchData &d = Data();
    // Static because the library may call this function several times while it settles the
    // iteration count; the packing is done once.
    static std::vector<unsigned char> packed = archive_writer::PackLz(d.Raw);
    std::vector<unsigned char> out(MemberSize);
    for (auto _ : state) {
        if (UnpackArchiveLz(packed.data(), packed.size(), out.data(), out.size()) != (long long)MemberSize) {
            state.SkipWithError("unpack failed");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    // Packed size over raw size, so 3:1 packing shows as about 0.33.
    state.counters["packed_ratio"] = (double)packed.size() / (double)MemberSize;
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)MemberSize);
}
}  // namespace

BENCHMARK(BM_ArchiveReadStored)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArchiveReadPacked)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArchiveLzUnpack)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibUncompress)->Unit(benchmark::kMillisecond);

