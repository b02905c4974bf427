// The capture steps: the frame rate chosen for a request, the refusals of BeginAviCapture, the
// sound mixed per step, and the movie joined at the end.
#include "movie/capture.h"
#include "sound/sound_record.h"
#include "sound/sound_system.h"
#include "file/file_access.h"
#include "ddraw/display_state.h"
#include "image/color_format.h"
#include "capture_files.h"
#include <gtest/gtest.h>
#include <string.h>

namespace {

TEST(CaptureFrameRate, NearestDivisorOf44100)
{
    struct Case {
        int requested, chosen;
    } cases[] = {{60, 60}, {24, 25}, {23, 21}, {59, 60}, {61, 60}, {30, 30}, {1, 1}, {0, 1}, {44100, 44100}};
    for (const Case &c : cases) EXPECT_EQ(c.chosen, ChooseCaptureFrameRate(c.requested)) << c.requested;
}

// Runs in a scratch folder made current, so the capture folder lands inside it.
class CaptureStepTest : public ::testing::Test {
protected:
    ScratchFolder Folder{"steps"};
    char Previous[MAX_PATH] = {0};

    void SetUp() override
    {
        GetCurrentDirectoryA(sizeof(Previous), Previous);
        SetCurrentDirectoryA(Folder.Path.c_str());
        InstallFileAccessTableUnlocked(nullptr);
        FillStreamOpsTables();
        ClearSoundState();
        SoundDevice.SoftwareBuffers = 1;
    }
    void TearDown() override
    {
        EndAviCapture();
        CloseSoundCaptureFile();
        ClearSoundState();
        SetCurrentDirectoryA(Previous);
        std::string inner = Folder / "cap";
        ScratchFolder::RemoveTree(inner);
    }
};

TEST_F(CaptureStepTest, BeginRefusesBadRequestsAndASecondCapture)
{
    EXPECT_EQ(-1, SaveScreenSequenceBmp());
    EXPECT_EQ(-1, EndAviCapture());
    EXPECT_EQ(-1, BeginAviCapture("cap", 1.0, 0, 60));
    EXPECT_EQ(-1, BeginAviCapture("cap", 1.0, 1, 0));
    EXPECT_EQ(-1, BeginAviCapture("cap", 1.0, 61, 60)) << "an interval past the rate gives a movie rate of 0";
    EXPECT_EQ(-1, BeginAviCapture(std::string(300, 'x').c_str(), 1.0, 1, 60));
    EXPECT_EQ(0, AviCapture.Active);
    ASSERT_EQ(0, BeginAviCapture("cap", 1.0, 1, 24));
    EXPECT_EQ(-1, BeginAviCapture("cap", 1.0, 1, 24));
    EXPECT_EQ(25, AviCapture.FrameRate);
    EXPECT_EQ(Folder.Path + "\\cap\\cap", AviCapture.BasePath);
    int w = 0, h = 0;
    GetScreenSizeUnlocked(&w, &h);
    EXPECT_EQ(w, AviCapture.CaptureWidth);
    EXPECT_EQ(h, AviCapture.CaptureHeight);
    ASSERT_EQ(0, EndAviCapture());
    ASSERT_EQ(0, BeginAviCapture("cap", 0.5, 1, 60));
    EXPECT_EQ(w / 2, AviCapture.CaptureWidth);
    EXPECT_EQ(h / 2, AviCapture.CaptureHeight);
}

// Interval 3 over 10 steps at 60 a second: 3 frames at 20 a second, sound of every step mixed.
TEST_F(CaptureStepTest, StepsMixSoundAndTheEndJoinsTheMovie)
{
    ASSERT_EQ(0, BeginAviCapture("cap", 1.0, 3, 60));
    for (int i = 0; i < 10; i++) ASSERT_EQ(0, SaveScreenSequenceBmp());
    EXPECT_EQ(10, AviCapture.StepCount);
    EXPECT_EQ(7350, SoundCapture.FramesWritten);
    int w = AviCapture.CaptureWidth, h = AviCapture.CaptureHeight;
    ASSERT_EQ(0, EndAviCapture());
    EXPECT_EQ(0, AviCapture.Active);
    Bytes wav = ReadWholeFile(Folder / "cap\\cap_sound.wav");
    EXPECT_EQ(46u + 4 * 7350, wav.size());
    Bytes avi = ReadWholeFile(Folder / "cap\\cap.avi");
    const uint32_t A = 176400 / 20, V = (uint32_t)((w * 3 + 3) / 4 * 4 * h);
    ASSERT_EQ(2048u + 3 * (A + V + 16) + 8 + 3 * 32, avi.size());
    EXPECT_EQ(3u, Le32(avi, 48));
    EXPECT_EQ(50000u, Le32(avi, 32));
    EXPECT_EQ(3u * 2205, Le32(avi, 264)) << "sound length in sample frames";
}

// The plain movie's RIFF size is 32-bit: a capture whose plain file would pass 2^32 + 7 bytes
// goes to the OpenDML writer, and one too long even for 120 OpenDML parts is refused. The file
// size comes from the plain layout: a 2,048-byte header, per frame a sound chunk, a picture chunk
// (8-byte headers each) and a 32-byte "idx1" entry, and the "idx1" header.
TEST(CaptureAviWriterChoice, PlainUpTo4GiBThenOpenDmlThenRefused)
{
    const int64_t limit = 0xFFFFFFFFll + 8;
    struct Size {
        int w, h, fps;
    } sizes[] = {{640, 480, 60}, {1024, 768, 60}, {1024, 768, 30}, {320, 240, 25}};
    for (const Size &z : sizes) {
        SCOPED_TRACE(std::to_string(z.w) + "x" + std::to_string(z.h) + "@" + std::to_string(z.fps));
        const int64_t a = 176400 / z.fps, v = (int64_t)((z.w * 3 + 3) / 4 * 4) * z.h;
        const int64_t perFrame = a + v + 16 + 32;
        const int lastPlain = (int)((limit - 2048 - 8) / perFrame);
        EXPECT_EQ(2048 + 8 + lastPlain * perFrame, PlainCaptureAviBytes(z.w, z.h, lastPlain, z.fps));
        EXPECT_EQ(CAPTURE_AVI_PLAIN, ChooseCaptureAviWriter(z.w, z.h, lastPlain, z.fps));
        EXPECT_EQ(CAPTURE_AVI_OPENDML, ChooseCaptureAviWriter(z.w, z.h, lastPlain + 1, z.fps));
        // OpenDML parts of 1 GiB of sound and pictures, at most 120 of them.
        const int64_t perPart = (1ll << 30) / (a + v);
        EXPECT_EQ(CAPTURE_AVI_OPENDML, ChooseCaptureAviWriter(z.w, z.h, (int)(120 * perPart), z.fps));
        EXPECT_EQ(-1, ChooseCaptureAviWriter(z.w, z.h, (int)(120 * perPart + 1), z.fps));
    }
    // The capture that came out corrupt: 1,900 frames of 1024x768, 4.49 GB.
    EXPECT_EQ(CAPTURE_AVI_OPENDML, ChooseCaptureAviWriter(1024, 768, 1900, 60));
    EXPECT_GT(PlainCaptureAviBytes(1024, 768, 1900, 60), limit);
    EXPECT_EQ(-1, ChooseCaptureAviWriter(0, 768, 1, 60));
}

// With the limits lowered, three frames pass the plain limit: the end writes an OpenDML movie
// (an "AVI " part followed by an "AVIX" part), and the plain writer refuses before making a file.
TEST_F(CaptureStepTest, EndSwitchesToOpenDmlPastThePlainLimit)
{
    ASSERT_EQ(0, BeginAviCapture("cap", 0.25, 3, 60));
    for (int i = 0; i < 9; i++) ASSERT_EQ(0, SaveScreenSequenceBmp());
    int w = AviCapture.CaptureWidth, h = AviCapture.CaptureHeight;
    const uint32_t A = 176400 / 20, V = (uint32_t)((w * 3 + 3) / 4 * 4 * h);
    int64_t oldPlain = SetCaptureAviPlainLimit(PlainCaptureAviBytes(w, h, 2, 20));
    int64_t oldPart = SetCaptureAviPartLimit(2 * (int64_t)(A + V));
    EXPECT_EQ(-1, WriteCaptureAvi((Folder / "plain").c_str(), w, h, 3, 20));
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA((Folder / "plain.avi.part").c_str()));
    int ended = EndAviCapture();
    SetCaptureAviPlainLimit(oldPlain);
    SetCaptureAviPartLimit(oldPart);
    ASSERT_EQ(0, ended);
    Bytes avi = ReadWholeFile(Folder / "cap\\cap.avi");
    ASSERT_GT(avi.size(), 16u);
    EXPECT_EQ("RIFF", Tag(avi, 0));
    EXPECT_EQ("AVI ", Tag(avi, 8));
    size_t second = 8 + (size_t)Le32(avi, 4);
    ASSERT_LT(second + 12, avi.size());
    EXPECT_EQ("RIFF", Tag(avi, second));
    EXPECT_EQ("AVIX", Tag(avi, second + 8));
    EXPECT_EQ(avi.size(), second + 8 + Le32(avi, second + 4));
}

// Pictures are always 24-bit: palette indexes of an 8-bit display are looked up (an 8-bit BMP
// would give the movie a palette where it reads pixels), 16-bit pixels are widened.
TEST_F(CaptureStepTest, PicturesAreTwentyFourBitFromEveryScreenDepth)
{
    ScreenPaletteEntry palette[256] = {};
    palette[7] = {0xF8, 0x10, 0x08, 0};
    palette[9] = {0x20, 0x18, 0xF8, 0};
    const unsigned char indexes[2][4] = {{7, 9, 0xEE, 0xEE}, {9, 7, 0xEE, 0xEE}};  // 4-byte pitch, 2 used
    ImageColorFormat eight, rgb565 = *StandardColorFormat(0, 0, 0);
    SetPalette8ColorFormat(&eight);
    const uint16_t words[2][2] = {{0xFFFF, 0xF800}, {0x001F, 0x07E0}};
    struct Case {
        const unsigned char *pixels;
        int pitch;
        const ImageColorFormat *format;
        Bytes rows;   // bottom row first: blue, green, red per pixel, 2 bytes of padding
    } cases[] = {
        {&indexes[0][0], 4, &eight, {0xF8, 0x18, 0x20, 0x08, 0x10, 0xF8, 0, 0, 0x08, 0x10, 0xF8, 0xF8, 0x18, 0x20, 0, 0}},
        {(const unsigned char *)&words[0][0], 4, &rgb565, {0xF8, 0, 0, 0, 0xFC, 0, 0, 0, 0xF8, 0xFC, 0xF8, 0, 0, 0xF8, 0, 0}},
    };
    std::string name = Folder / "picture.bmp";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.format->ColorBitDepth);
        ASSERT_EQ(0, WriteCapturePictureFile(name.c_str(), c.pixels, c.pitch, 2, 2, c.format, palette));
        Bytes bmp = ReadWholeFile(name);
        ASSERT_EQ(70u, bmp.size());
        EXPECT_EQ(54u, Le32(bmp, 10));
        EXPECT_EQ(24, Le16(bmp, 28));
        EXPECT_EQ(c.rows, Bytes(bmp.begin() + 54, bmp.end()));
    }
    EXPECT_EQ(-1, WriteCapturePictureFile(name.c_str(), &indexes[0][0], 4, 2, 2, &eight, nullptr));
}

}   // namespace
