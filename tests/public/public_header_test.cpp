// A program written against the engine includes engine.h alone: one call of each group compiles,
// links and answers before the engine has started.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/engine.h"
#include "graphics/draw_state.h"

TEST(PublicHeader, OneCallOfEachGroupAnswersBeforeStart)
{
    // Graphs and drawing: no graph exists and a bad handle is refused.
    EXPECT_EQ(0, CountGraphs());
    EXPECT_EQ(-1, ReleaseGraph(0x7FFF0000, 0));
    // Screen: the unset mode.
    int w = 0, h = 0, bits = 0;
    EXPECT_EQ(0, QueryScreenSize(&w, &h, &bits));
    EXPECT_EQ(640, w);
    EXPECT_EQ(480, h);
    EXPECT_EQ(0, ScreenOptionStub(1));
    // Images.
    GraphImage image = {};
    ASSERT_EQ(0, CreateXrgbGraphImage(2, 2, &image));
    EXPECT_EQ(0, FillGraphImage(&image, 10, 20, 30, 255));
    EXPECT_EQ(0x0A141Eu, ReadGraphImagePixel(&image, 1, 1) & 0xFFFFFF);
    EXPECT_EQ(0, FreeGraphImage(&image));
    // Colour formats and 3-D maths (no lock).
    ImageColorFormat format = {};
    ASSERT_EQ(0, SetXrgb8888ColorFormat(&format));
    EXPECT_EQ(0xFF010203u, PackColorForFormat(&format, 1, 2, 3, 255));
    Matrix4x4 identity;
    ASSERT_EQ(0, MakeIdentityMatrix(&identity));
    EXPECT_EQ(1.0f, identity.M[15]);
    // Core and files.
    int version = 0;
    EXPECT_EQ(0, QueryEngineVersion(&version, nullptr, nullptr));
    EXPECT_EQ(ENGINE_VERSION_CODE, version);
    const char block[] = "ab";
    MemoryStreamRecord *stream = OpenMemoryStream(block, 2);
    ASSERT_NE(nullptr, stream);
    EXPECT_EQ(2, stream->Size);
    EXPECT_EQ(0, CloseMemoryStream(stream));
    // Direct3D: no device before start.
    EXPECT_EQ(nullptr, GetD3DDevice());
    // Fonts, input, sound, network.
    EXPECT_EQ(0, IsValidFontHandle(0x7FFF0000));
    EXPECT_EQ(1, IsLeadByte("\x82\xa0", 0));
    EXPECT_EQ(0, IsKeyDown(-1));
    EXPECT_EQ(-1, GetNetWorkDataLength(0x7FFF0000));
}

// The draw screens a program names stand for the screens the engine draws to.
TEST(PublicHeader, NamesTheDrawScreensTheEngineTakes)
{
    EXPECT_EQ(DRAW_SCREEN_BACK, DrawScreenBack);
    EXPECT_EQ(DRAW_SCREEN_WORK, DrawScreenWork);
    EXPECT_EQ(DRAW_SCREEN_FRONT, DrawScreenFront);
}

// engine.h gathers the groups' public headers only, and nothing they include declares an internal
// function (an ...Unlocked twin): no internal header reaches a program.
TEST(PublicHeader, GathersOnlyPublicHeadersWithoutInternalFunctions)
{
    std::set<std::string> seen;
    std::vector<std::string> pending = {"core/engine.h"};
    while (!pending.empty()) {
        std::string name = pending.back();
        pending.pop_back();
        if (!seen.insert(name).second) continue;
        std::ifstream file(std::string(KZ_SOURCE_DIR "/engine/") + name);
        ASSERT_TRUE(file.good()) << "cannot read " << name;
        std::stringstream text;
        text << file.rdbuf();
        std::string body = text.str();
        EXPECT_EQ(std::string::npos, body.find("Unlocked")) << name << " declares an internal function";
        std::istringstream lines(body);
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("#include \"", 0) != 0) continue;
            std::string included = line.substr(10, line.find('"', 10) - 10);
            // engine.h gathers the groups' headers; they may include headers of public records.
            bool isGroup = included.size() > 6 && included.compare(included.size() - 6, 6, "_api.h") == 0;
            if (name == "core/engine.h") EXPECT_TRUE(isGroup) << "engine.h includes " << included;
            pending.push_back(included);
        }
    }
    EXPECT_GE(seen.size(), 14u);  // engine.h and every subsystem's public header
}
