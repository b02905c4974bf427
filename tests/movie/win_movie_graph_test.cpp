// Movie graphs: the graph that opened a movie owns it (its cut-outs only show it), and a movie
// whose frames carry alpha beside the colour makes a graph with an alpha channel.
#include "win_movie_fixture.h"

#include "support/engine_internal.h"
#include "graphics/graph_create.h"
#include "graphics/graph_table.h"
#include "movie/graph_movies.h"
#include "movie/movie_api.h"
#include "movie/movie_record.h"

#include <utility>
#include <vector>

namespace {

struct MovieGraphTest : MovieTest {
    void SetUp() override
    {
        MovieTest::SetUp();
        ASSERT_TRUE(Start());
        ASSERT_TRUE(MakeClip(ClipMjpeg, "clip.avi"));
    }
};

TEST_F(MovieGraphTest, ReleasingACutOutLeavesTheParentsMoviePlaying)
{
    int g = ReadGraphFile("clip.avi");
    ASSERT_GT(g, 0);
    ASSERT_NE(nullptr, MovieOfGraph(g));
    int child;
    {
        ApiLockScope lock;
        child = CutOutGraphUnlocked(8, 8, 16, 16, g);
    }
    ASSERT_GT(child, 0);
    EXPECT_EQ(0, ReleaseGraph(child, 0));
    EXPECT_NE(nullptr, MovieOfGraph(g)) << "the cut-out did not own the movie";
    EXPECT_EQ(0, StartGraphMovie(g));
    EXPECT_EQ(1, QueryGraphMovieState(g));
    // The rotated part of a movie graph is drawn through a passing cut-out.
    EXPECT_EQ(0, PutGraphRectRotate(100, 100, 4, 4, 20, 20, 1.0, 0.5, g, 0, 0));
    EXPECT_NE(nullptr, MovieOfGraph(g));
    EXPECT_EQ(1, QueryGraphMovieState(g));
    // The owner's release closes it; a cut-out left over then shows no movie.
    {
        ApiLockScope lock;
        child = CutOutGraphUnlocked(0, 0, 8, 8, g);
    }
    ASSERT_GT(child, 0);
    int movie = FindGraphRecord(g)->Movie;
    EXPECT_EQ(0, ReleaseGraph(g, 0));
    {
        ApiLockScope lock;
        EXPECT_EQ(nullptr, FindMovieRecord(movie));
    }
    EXPECT_EQ(0, ReleaseGraph(child, 0));
}

TEST_F(MovieGraphTest, SideBySideAlphaMoviesGetAnAlphaChannel)
{
    struct Case {
        int Option, Alpha, Width;
    } cases[] = {{0, 0, 64}, {1, 1, 32}};
    for (const Case &c : cases) {
        SetMovieOption(c.Option);
        int g = ReadGraphFile("clip.avi");
        ASSERT_GT(g, 0) << c.Option;
        GraphRecord *r = FindGraphRecord(g);
        EXPECT_EQ(c.Alpha, r->Flags.AlphaChFlag) << c.Option;
        EXPECT_EQ(c.Width, r->Width) << c.Option;
        ReleaseGraph(g, 0);
    }
    SetMovieOption(0);
}

}  // namespace

// Drawing a cut-out of a playing movie graph brings the cut-out's own part of the frame into it
// (in every screen model); the rest of the parent's picture is not written until the parent is
// drawn, and then shows the whole frame.
TEST_F(MovieTest, CutOutsOfAPlayingMovieShowTheirOwnPartOfTheFrame)
{
    ASSERT_TRUE(MakeClip(ClipQuadrants, "quads.avi", 64, 48));
    const uint32_t Lime = 0x00FF00, Blue = 0x0000FF, Red = 0xFF0000, White = 0xFFFFFF;
    auto frameAt = [&](int x, int y) { return y < 24 ? (x < 32 ? Lime : Blue) : (x < 32 ? Red : White); };
    // Without Direct3D the screens are memory images; with it graphs are DirectDraw surfaces or
    // textures.
    struct Model {
        const char *Name;
        int Direct3D, TextureGraphs;
    } models[] = {{"memory-image screens", 0, 0}, {"DirectDraw surfaces", 1, 0}, {"Direct3D textures", 1, 1}};
    struct Cut {
        int X, Y, W, H;
    } cuts[] = {{32, 0, 32, 48}, {0, 0, 32, 48}, {0, 24, 64, 24}, {32, 24, 32, 24}};
    for (const Model &model : models) {
        SCOPED_TRACE(model.Name);
        ASSERT_TRUE(Start(model.Direct3D));
        ASSERT_EQ(model.Direct3D ? 0 : 1, GetMemImgScreenMode());
        SetUseTextureGraphs(model.TextureGraphs);
        for (const Cut &cut : cuts) {
            SCOPED_TRACE(testing::Message() << "cut-out at " << cut.X << "," << cut.Y << " of " << cut.W << " x " << cut.H);
            int g = ReadGraphFile("quads.avi");
            ASSERT_GT(g, 0);
            int child = CutOutGraph(cut.X, cut.Y, cut.W, cut.H, g);
            ASSERT_GT(child, 0);
            // The parent's pixels outside the cut-out, before anything is played.
            std::vector<std::pair<POINT, uint32_t>> outside;
            for (POINT p : {POINT{2, 2}, POINT{61, 2}, POINT{2, 45}, POINT{61, 45}, POINT{31, 23}, POINT{32, 24}}) {
                RECT r = {cut.X, cut.Y, cut.X + cut.W, cut.Y + cut.H};
                if (!PtInRect(&r, p)) outside.push_back({p, GraphPixel(g, p.x, p.y)});
            }
            MovieRecord *m = MovieOfGraph(g);
            ASSERT_NE(nullptr, m);
            ASSERT_EQ(-1, m->timeStamp) << "no frame delivered yet";
            ASSERT_EQ(0, StartGraphMovie(g));
            // Every frame holds the same picture: any delivered frame will do, however late it
            // comes (a delivery stamps the movie; a seek clears the stamp). A movie that ends
            // before one came is played again.
            auto delivered = [&] {
                if (QueryGraphMovieState(g) == 0) SeekGraphMovie(g, 0), StartGraphMovie(g);
                return m->timeStamp != -1;
            };
            ASSERT_TRUE(DrawUntil(child, delivered, EventWaitMs)) << "no frame reached the cut-out";
            for (POINT p : {POINT{1, 1}, POINT{cut.W - 2, 1}, POINT{1, cut.H - 2}, POINT{cut.W - 2, cut.H - 2},
                            POINT{cut.W / 2 - 1, cut.H / 2 - 1}}) {
                uint32_t got = GraphPixel(child, p.x, p.y), want = frameAt(cut.X + p.x, cut.Y + p.y);
                EXPECT_TRUE(NearColour(got, want)) << "cut-out pixel " << p.x << "," << p.y << ": " << std::hex << got
                                                   << " for " << want;
            }
            for (const auto &o : outside)
                EXPECT_EQ(o.second, GraphPixel(g, o.first.x, o.first.y))
                    << "parent pixel " << o.first.x << "," << o.first.y << " outside the cut-out was written";
            // The parent drawn shows the whole frame.
            ASSERT_EQ(0, SeekGraphMovie(g, 0));
            ASSERT_TRUE(DrawUntil(g, delivered, EventWaitMs)) << "no frame reached the parent";
            for (POINT p : {POINT{2, 2}, POINT{61, 2}, POINT{2, 45}, POINT{61, 45}})
                EXPECT_TRUE(NearColour(GraphPixel(g, p.x, p.y), frameAt(p.x, p.y))) << "parent pixel " << p.x << "," << p.y;
            EXPECT_EQ(0, ReleaseGraph(child, 0));
            EXPECT_EQ(0, ReleaseGraph(g, 0));
        }
        Stop();
    }
}
