/*
 * Builds audio files as byte vectors for the sound tests. Small append helpers write little-endian
 * numbers and tags; the WAV builders make a fmt body with them and hand it with the sample data to
 * one RIFF writer. The MP3 builder repeats a frame header followed by zeros, while the Ogg path
 * feeds PCM through libvorbisenc and collects the finished pages. The lame path has to go through
 * disk, because the encoder is a separate program: it writes a temporary WAV, runs the command and
 * reads the result back.
 */
#include "sound_media.h"

#include <windows.h>
#include <math.h>
#include <stdlib.h>
#include <stdio.h>
#include <string.h>
#include <vorbis/vorbisenc.h>

#include "support/host_command.h"

// Low byte first, as RIFF needs. Higher bits are dropped, so a negative value is stored in two's
// complement: -256 becomes 00 FF.
static void Put16(Bytes &b, int v)
{
    b.push_back((unsigned char)v);
    b.push_back((unsigned char)(v >> 8));
}

static void Put32(Bytes &b, unsigned int v)
{
    for (int i = 0; i < 4; ++i) b.push_back((unsigned char)(v >> (8 * i)));
}

static void PutText(Bytes &b, const char *text)
{
    b.insert(b.end(), text, text + strlen(text));
}

// The RIFF size counts "WAVE" and the chunks but not the eight bytes of "RIFF" and the size
// itself, so the body is built first and measured.
Bytes RiffWave(const std::vector<RiffChunk> &chunks)
{
    Bytes body;
    PutText(body, "WAVE");
    for (const RiffChunk &chunk : chunks) {
        PutText(body, chunk.Id.c_str());
        Put32(body, (unsigned int)chunk.Data.size());
        body.insert(body.end(), chunk.Data.begin(), chunk.Data.end());
        // The pad byte is left out of the chunk's own size but counted in the RIFF size: 3 data
        // bytes are announced as 3 and take 4.
        if (chunk.Data.size() & 1) body.push_back(0);
    }
    Bytes file;
    PutText(file, "RIFF");
    Put32(file, (unsigned int)body.size());
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

// Without withCbSize the body is 16 bytes and extra is ignored; with it the body is 18 bytes plus
// extra.
Bytes FmtBody(int tag, int channels, int rate, int avgBytes, int blockAlign, int bits, bool withCbSize,
              const Bytes &extra)
{
    Bytes b;
    Put16(b, tag);
    Put16(b, channels);
    Put32(b, rate);
    Put32(b, avgBytes);
    Put16(b, blockAlign);
    Put16(b, bits);
    if (withCbSize) {
        Put16(b, (int)extra.size());
        b.insert(b.end(), extra.begin(), extra.end());
    }
    return b;
}

Bytes PcmWav(int channels, int rate, int bits, const Bytes &pcm)
{
    // Bytes of one frame across the channels: 2 channels of 16 bits give 4, and at 44100 Hz 176400
    // bytes a second.
    int align = channels * bits / 8;
    return RiffWave({{"fmt ", FmtBody(1, channels, rate, rate * align, align, bits, false)}, {"data", pcm}});
}

Bytes SinePcm16(int frames, int channels, int rate, double hz)
{
    Bytes b;
    for (int i = 0; i < frames; ++i) {
        // The phase is computed from the frame index, so no rounding error builds up over a long
        // sound. The peak of 12000 stays well inside the 16-bit range.
        int v = (int)(12000 * sin(2 * 3.14159265358979 * hz * i / rate));
        for (int c = 0; c < channels; ++c) Put16(b, v);
    }
    return b;
}

Bytes ImaAdpcmWav(int blocks, int rate)
{
    Bytes extra;
    // A 256-byte mono block has a 4-byte header that holds the first sample, then 252 bytes of two
    // samples each: 1 + 504 = 505.
    Put16(extra, IMA_FRAMES_PER_BLOCK);
    Bytes data((size_t)blocks * 256, 0);
    return RiffWave({{"fmt ", FmtBody(0x11, 1, rate, rate * 256 / IMA_FRAMES_PER_BLOCK, 256, 4, true, extra)},
                     {"fact", {}},
                     {"data", data}});
}

Bytes MsAdpcmWav(int blocks, int rate)
{
    // The seven standard predictor pairs of MS ADPCM, which the format requires in the fmt chunk
    // after the frames per block and the pair count.
    static const short coefficients[7][2] = {{256, 0}, {512, -256}, {0, 0}, {192, 64},
                                             {240, 0}, {460, -208}, {392, -232}};
    Bytes extra;
    Put16(extra, MS_FRAMES_PER_BLOCK);
    Put16(extra, 7);
    for (auto &pair : coefficients) {
        Put16(extra, pair[0]);
        Put16(extra, pair[1]);
    }
    Bytes data;
    for (int i = 0; i < blocks; ++i) {
        Bytes block(256, 0);
        block[0] = 0;       // predictor
        // Low byte of the 16-bit delta in bytes 1 and 2. The start samples and all codes after it
        // stay zero, so the block decodes to silence.
        block[1] = 16;      // delta
        data.insert(data.end(), block.begin(), block.end());
    }
    Bytes fact;
    // The fact chunk gives the length in frames: 3 blocks make 1500.
    Put32(fact, (unsigned int)(blocks * MS_FRAMES_PER_BLOCK));
    return RiffWave({{"fmt ", FmtBody(2, 1, rate, rate * 256 / MS_FRAMES_PER_BLOCK, 256, 4, true, extra)},
                     {"fact", fact},
                     {"data", data}});
}

Bytes Mp3Header(int mpeg1, int layer, int bitRateIndex, int sampleRateIndex, int padding, int mono)
{
    Bytes h(4);
    h[0] = 0xFF;
    // Layers are coded backwards, Layer III as 1, and the last bit set means no CRC follows.
    // MPEG-1 Layer III gives 0xFB, MPEG-2 gives 0xF3.
    h[1] = (unsigned char)(0xF0 | (mpeg1 << 3) | ((4 - layer) << 1) | 1);
    h[2] = (unsigned char)((bitRateIndex << 4) | (sampleRateIndex << 2) | (padding << 1));
    h[3] = mono ? 0xC0 : 0x00;
    return h;
}

// A frame holds 1152 samples in MPEG-1 and 576 in MPEG-2, hence 144 or 72 times the bit rate over
// the sample rate, rounded down: 144000 * 128 / 44100 gives 417. Mpeg1 is also a table index, so
// it must be 0 or 1.
int Mp3FrameBytes(const Mp3Options &o)
{
    static const int rates1[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    static const int rates2[] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
    static const int hz[2][3] = {{22050, 24000, 16000}, {44100, 48000, 32000}};
    int kbps = o.Mpeg1 ? rates1[o.BitRateIndex] : rates2[o.BitRateIndex];
    int rate = hz[o.Mpeg1][o.SampleRateIndex];
    return (o.Mpeg1 ? 144000 : 72000) * kbps / rate;
}

Bytes SilentMp3(int frames, const Mp3Options &o)
{
    Bytes b;
    if (o.Id3Version) {
        PutText(b, "ID3");
        b.push_back((unsigned char)o.Id3Version);
        b.push_back(0);
        b.push_back(o.Id3Version == 4 ? 0x10 : 0);
        int size = o.Id3Body;
        // The tag size has seven bits to a byte, so that no size byte has its top bit set: 300
        // becomes 00 00 02 2C.
        for (int shift = 21; shift >= 0; shift -= 7) b.push_back((unsigned char)((size >> shift) & 0x7F));
        // The body holds bytes that look like a sync word, which the scan must skip.
        for (int i = 0; i < size; ++i) b.push_back(i % 2 ? 0xFB : 0xFF);
        // The ten footer bytes are not part of the size written above; a reader has to skip them
        // because of the 0x10 flag.
        if (o.Id3Version == 4) {
            PutText(b, "3DI");
            for (int i = 3; i < 10; ++i) b.push_back(0);
        }
    }
    int length = Mp3FrameBytes(o);
    for (int i = 0; i < frames; ++i) {
        Bytes frame = Mp3Header(o.Mpeg1, 3, o.BitRateIndex, o.SampleRateIndex, 0, o.Mono);
        // Must equal the length a decoder works out from the header, or the next header would not
        // be where it is looked for.
        frame.resize(length, 0);
        b.insert(b.end(), frame.begin(), frame.end());
    }
    if (o.Id3v1) {
        Bytes tag(128, 0xFF);
        memcpy(tag.data(), "TAG", 3);
        b.insert(b.end(), tag.begin(), tag.end());
    }
    return b;
}

Bytes EncodeOgg(const Bytes &pcm16, int channels, int rate, float quality)
{
    Bytes out;
    vorbis_info info;
    vorbis_info_init(&info);
    if (vorbis_encode_init_vbr(&info, channels, rate, quality) != 0) return out;
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_dsp_state dsp;
    vorbis_block block;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    ogg_stream_init(&stream, 1);
    ogg_packet header, headerComment, headerCode;
    vorbis_analysis_headerout(&dsp, &comment, &header, &headerComment, &headerCode);
    // The three headers must go in first and in this order. The flush below ends their last page,
    // so audio starts on a fresh page as Ogg Vorbis requires.
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &headerComment);
    ogg_stream_packetin(&stream, &headerCode);
    ogg_page page;
    // The page points into memory owned by the stream, so its bytes are copied before the next
    // stream call.
    auto append = [&](ogg_page &p) {
        out.insert(out.end(), p.header, p.header + p.header_len);
        out.insert(out.end(), p.body, p.body + p.body_len);
    };
    while (ogg_stream_flush(&stream, &page)) append(page);
    int frames = (int)(pcm16.size() / 2 / channels);
    const short *samples = (const short *)pcm16.data();
    int done = 0;
    bool ended = false;
    // Feeds at most 1024 frames a turn, then one turn with none to mark the end: 2500 frames go in
    // as 1024, 1024, 452 and 0. Empty input goes straight to the end mark.
    while (!ended) {
        int n = frames - done;
        if (n > 1024) n = 1024;
        if (n == 0) {
            vorbis_analysis_wrote(&dsp, 0);
        } else {
            // The encoder wants one float array per channel, whereas the input is interleaved.
            float **buffer = vorbis_analysis_buffer(&dsp, n);
            for (int i = 0; i < n; ++i)
                for (int c = 0; c < channels; ++c) buffer[c][i] = samples[(done + i) * channels + c] / 32768.0f;
            vorbis_analysis_wrote(&dsp, n);
            done += n;
        }
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            // No packet is taken here; the bitrate manager hands them out below.
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&dsp, &packet)) {
                ogg_stream_packetin(&stream, &packet);
                while (ogg_stream_pageout(&stream, &page)) {
                    append(page);
                    if (ogg_page_eos(&page)) ended = true;
                }
            }
        }
        if (n == 0) {
            while (ogg_stream_flush(&stream, &page)) append(page);
            ended = true;
        }
    }
    // The info goes last, since the encoder state refers to it until cleared.
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return out;
}

// Replaces a file of the same name. The handle is closed here so that others can open the file
// during the scope; a failed create or write is not reported.
TempFile::TempFile(const std::string &name, const Bytes &bytes) : Name(name)
{
    HANDLE file = CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD wrote = 0;
    if (file != INVALID_HANDLE_VALUE) {
        WriteFile(file, bytes.data(), (DWORD)bytes.size(), &wrote, nullptr);
        CloseHandle(file);
    }
}

TempFile::~TempFile()
{
    DeleteFileA(Name.c_str());
}

// A missing file, an empty one and a failed read all give an empty result.
static Bytes ReadWholeFile(const std::string &name)
{
    Bytes bytes;
    HANDLE file = CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return bytes;
    DWORD size = GetFileSize(file, nullptr), got = 0;
    if (size != INVALID_FILE_SIZE && size > 0) {
        bytes.resize(size);
        if (!ReadFile(file, bytes.data(), size, &got, nullptr)) got = 0;
        bytes.resize(got);
    }
    CloseHandle(file);
    return bytes;
}

// The host's name of a file under Wine (the encoder is a host program that knows no drive
// letters); the name itself elsewhere.
static std::string HostFileName(const std::string &name)
{
    typedef char *(CDECL * UnixName)(const WCHAR *);
    // Only Wine exports this function, so a null pointer means plain Windows.
    UnixName toUnix = (UnixName)(void *)GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name");
    WCHAR wide[MAX_PATH], full[MAX_PATH];
    if (!toUnix || !MultiByteToWideChar(CP_ACP, 0, name.c_str(), -1, wide, MAX_PATH) ||
        !GetFullPathNameW(wide, MAX_PATH, full, nullptr))
        return name;
    char *unix = toUnix(full);
    if (!unix) return name;
    std::string result = unix;
    // Wine allocates the string on the process heap, and the caller has to free it.
    HeapFree(GetProcessHeap(), 0, unix);
    return result;
}

Bytes EncodeMp3WithLame(const Bytes &pcm16, int channels, int rate)
{
    // The encoder is a program of the host system; when it fails, why is said on stdout.
    std::string stem = "lame_" + std::to_string(GetCurrentProcessId()) + "_" + std::to_string(GetTickCount());
    // Stays in scope until the return, so the WAV exists while the encoder runs.
    TempFile wav(stem + ".wav", PcmWav(channels, rate, 16, pcm16));
    std::string mp3 = stem + ".mp3";
    std::string command = "/usr/bin/lame --quiet -b 128 -m " + std::string(channels == 1 ? "m" : "j") + " '" +
                          HostFileName(wav.Name) + "' '" + HostFileName(mp3) + "'";
    std::string why;
    if (!RunHostShell(command, 60000, &why)) printf("lame: %s\n", why.c_str());
    // After a failed run there is normally no MP3, and the result is empty.
    Bytes out = ReadWholeFile(mp3);
    DeleteFileA(mp3.c_str());
    return out;
}
