#include "graph_fixture.h"

#include <math.h>

#include "graphics/draw_screen.h"
#include "graphics/maths_3d.h"

namespace {

using DrawScreenTest = GraphSystemTest;

struct Seen {
    int Screen;
    RECT Clip;
    Matrix4x4 View;
};

Seen Look()
{
    Seen s;
    s.Screen = QueryDrawScreenUnlocked();
    QueryDrawClipRectUnlocked(&s.Clip);
    QueryViewMatrixUnlocked(&s.View);
    return s;
}

// The eye of a look-at view along +z sits at minus the translation.
float EyeZ(const Matrix4x4 &view) { return -view.M[14]; }

TEST_F(DrawScreenTest, BackFrontAndDrawableGraphsAreSelectedWithTheirClipAndCamera)
{
    SetDrawClipRectUnlocked(10, 20, 30, 40);
    ASSERT_EQ(0, SelectDrawScreenUnlocked(DRAW_SCREEN_BACK));
    Seen s = Look();
    EXPECT_EQ(DRAW_SCREEN_BACK, s.Screen);
    EXPECT_EQ(10, s.Clip.left) << "same size as the front screen: the clip stays";
    EXPECT_EQ(40, s.Clip.bottom);
    EXPECT_NEAR(43.0f - 240.0f * 1.9098593f, EyeZ(s.View), 1e-3);
    EXPECT_NEAR(-320.0f, s.View.M[12], 1e-3);
    EXPECT_NEAR(-240.0f, s.View.M[13], 1e-3);

    SetDrawValidGraphsUnlocked(1);
    int graph = AllocGraphRecord(256, 128, 0, nullptr, 0, 0);
    ASSERT_EQ(0, SelectDrawScreenUnlocked(graph));
    s = Look();
    EXPECT_EQ(graph, s.Screen);
    EXPECT_EQ(0, s.Clip.left);
    EXPECT_EQ(256, s.Clip.right);
    EXPECT_EQ(128, s.Clip.bottom);
    EXPECT_NEAR(43.0f - 64.0f * 1.9098593f, EyeZ(s.View), 1e-3);
    int w = 0, h = 0;
    EXPECT_EQ(0, QueryGraphSizeUnlocked(graph, &w, &h));
    EXPECT_EQ(256, DrawStateBlock.DrawScreenSize[0]);
    EXPECT_EQ(128, h);

    // The default camera sits 43 units further back; the projection is the same.
    Matrix4x4 projection, after;
    QueryProjectionMatrixUnlocked(&projection);
    SetDefaultCameraUnlocked();
    QueryViewMatrixUnlocked(&s.View);
    EXPECT_NEAR(-64.0f * 1.9098593f, EyeZ(s.View), 1e-3);
    QueryProjectionMatrixUnlocked(&after);
    EXPECT_EQ(0, memcmp(&projection, &after, sizeof(after)));

    ASSERT_EQ(0, SelectDrawScreenUnlocked(DRAW_SCREEN_FRONT));
    s = Look();
    EXPECT_EQ(640, s.Clip.right);
    EXPECT_EQ(0, DrawStateBlock.DrawTargetArea.right) << "full screen: no target area";
}

TEST_F(DrawScreenTest, RefusedScreensLeaveThePreviousOneSelected)
{
    SetDrawValidGraphsUnlocked(1);
    int graph = AllocGraphRecord(256, 128, 0, nullptr, 0, 0);
    SetDrawValidGraphsUnlocked(0);
    int plain = AllocGraphRecord(16, 16, 0, nullptr, 0, 0);
    int released = AllocGraphRecord(16, 16, 0, nullptr, 0, 0);
    ReleaseGraphUnlocked(released, 0);
    ASSERT_EQ(0, SelectDrawScreenUnlocked(graph));
    SetDrawClipRectUnlocked(5, 6, 7, 8);
    Seen before = Look();
    // No mask screen exists, so the request is set directly.
    DrawStateBlock.MaskRequest = 0;

    const int refused[] = {DRAW_SCREEN_WORK, -1, -7, released, plain, 0x10000000};
    for (int screen : refused) {
        EXPECT_EQ(-1, SelectDrawScreenUnlocked(screen)) << screen;
        Seen s = Look();
        EXPECT_EQ(graph, s.Screen) << screen;
        EXPECT_EQ(0, memcmp(&before.Clip, &s.Clip, sizeof(RECT))) << screen;
        EXPECT_EQ(0, memcmp(&before.View, &s.View, sizeof(Matrix4x4))) << screen;
        EXPECT_EQ(0, IsMaskEnabledUnlocked()) << "the mask request is as before";
    }
    DrawStateBlock.MaskRequest = 1;

    // Graphics not started: -1; a locked screen: 0 and nothing changes.
    SetScreenLockedFlag(1);
    EXPECT_EQ(0, SelectDrawScreenUnlocked(DRAW_SCREEN_BACK));
    EXPECT_EQ(graph, QueryDrawScreenUnlocked());
    SetScreenLockedFlag(0);
    EndGraphSystem();
    EXPECT_EQ(-1, SelectDrawScreenUnlocked(DRAW_SCREEN_BACK));
}

TEST_F(DrawScreenTest, AScreenWhoseGraphVanishedFallsBackToTheBackScreen)
{
    SetDrawValidGraphsUnlocked(1);
    int graph = AllocGraphRecord(256, 128, 0, nullptr, 0, 0);
    ASSERT_EQ(0, SelectDrawScreenUnlocked(graph));
    // Its slot is emptied behind the table's back: the re-selection of the previous screen
    // fails too, and the back screen is left selected rather than the freed graph.
    TrackedFreeUnlocked(ReleaseEngineHandle(&GraphTable, graph));
    EXPECT_EQ(-1, SelectDrawScreenUnlocked(DRAW_SCREEN_WORK));
    Seen s = Look();
    EXPECT_EQ(DRAW_SCREEN_BACK, s.Screen);
    EXPECT_EQ(640, s.Clip.right);
    EXPECT_EQ(480, s.Clip.bottom);
    EXPECT_NEAR(43.0f - 240.0f * 1.9098593f, EyeZ(s.View), 1e-3);

    // Releasing the draw screen the ordinary way selects the back screen before freeing.
    int other = AllocGraphRecord(64, 64, 0, nullptr, 0, 0);
    ASSERT_EQ(0, SelectDrawScreenUnlocked(other));
    ReleaseGraphUnlocked(other, 0);
    EXPECT_EQ(DRAW_SCREEN_BACK, QueryDrawScreenUnlocked());
    EXPECT_EQ(640, DrawStateBlock.DrawScreenSize[0]);
}

}  // namespace
