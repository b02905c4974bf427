// Movie graphs: the graph that opened a movie owns it (its cut-outs only show it), and a movie
// whose frames carry alpha beside the colour makes a graph with an alpha channel.
#include "win_movie_fixture.h"

#include "support/engine_internal.h"
#include "graphics/graph_create.h"
#include "graphics/graph_table.h"
#include "movie/graph_movies.h"
#include "movie/movie_api.h"
#include "movie/movie_record.h"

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
