// Shared set-up of the sound tests: COM, the stream tables, a log of the test's own, and the
// sound system started on the machine's DirectSound device (an ALSA null device under Wine).
#pragma once
#include "core/log_capture.h"
#include "sound/sound_api.h"
#include "sound/sound_record.h"
#include "sound/sound_system.h"
#include "support/sound_media.h"
#include "file/memory_stream.h"
#include "core/memory.h"
#include <gtest/gtest.h>
#include <objbase.h>

class SoundTest : public ::testing::Test {
protected:
    LogCapture *Log = nullptr;

    void SetUp() override
    {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        FillStreamOpsTables();
        Log = new LogCapture();
        ClearSoundState();
        ASSERT_EQ(0, StartSoundSystem()) << "DirectSound must start (ALSA null device)";
    }

    void TearDown() override
    {
        SetSoundCaptureModeUnlocked(0);
        EndSoundSystem();
        ClearSoundState();
        delete Log;
        CoUninitialize();
    }

    bool LogHas(const char *text) const { return Log->Read().find(text) != std::string::npos; }

    static int Load(const Bytes &file, int buffers = 1)
    {
        return ReadSoundImage(file.data(), (int)file.size(), buffers, -1);
    }
};

// A converter over a memory block, closed at the end of the scope.
struct MemoryConverter {
    Bytes Data;
    MemoryStreamRecord *Stream = nullptr;
    SoundConverter Converter;
    int Result;

    explicit MemoryConverter(const Bytes &data) : Data(data)
    {
        FillStreamOpsTables();
        Stream = OpenMemoryStreamUnlocked(Data.data(), (int)Data.size());
        StreamSource source = {MemoryStreamOps, (StreamHandle)Stream};
        Result = OpenSoundConverter(&source, &Converter);
    }
    ~MemoryConverter()
    {
        if (Result == 0) CloseSoundConverter(&Converter);
        CloseMemoryStreamUnlocked(Stream);
    }
    // Decodes everything; the PCM bytes, empty when the decode fails.
    Bytes DecodeAll()
    {
        WAVEFORMATEX format;
        void *pcm = nullptr;
        int size = 0;
        if (Result != 0 || DecodeWholeSound(&Converter, &format, &pcm, &size) != 0) return Bytes();
        Bytes out((unsigned char *)pcm, (unsigned char *)pcm + size);
        TrackedFreeUnlocked(pcm);
        return out;
    }
};
