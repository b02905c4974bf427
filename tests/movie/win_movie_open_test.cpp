// Opening movies that need care: a movie only the engine's file layer can read (through a
// temporary copy), a copy that cannot be read whole, files that are no movies, names too long,
// bad handles on every call, suspension around a display reset, and frames into a 2-D surface
// smaller than the frame.
#include "win_movie_fixture.h"

#include <string.h>
#include <string>

#include "support/engine_internal.h"
#include "file/file_access.h"
#include "graphics/graph_create.h"
#include "graphics/graph_table.h"
#include "graphics/surface_2d.h"
#include "image/graph_image.h"
#include "movie/graph_movies.h"
#include "movie/movie_api.h"
#include "movie/movie_record.h"

namespace {
// A file table that serves "packed\clip.avi" from the real "clip.avi" (as an archive member
// would be served: DirectShow cannot open that name), optionally reading short after the
// first read.
struct PackedTable {
    // The table in force before the test, which both wrappers forward to. It must be captured
    // before InstallPackedTable runs: taken afterwards it would hold the wrappers themselves, and
    // each call would recurse without end.
    static FileAccessTable Saved;
    static int ShortRead;
    // Counts reads only while ShortRead is set, since the test in Read stops at a zero ShortRead
    // before reaching the increment.
    static int Reads;
    static FileAccessHandle Open(const char *name, int readAhead)
    {
        // Skips the seven characters of the prefix, so "packed\clip.avi" opens "clip.avi". A null
        // name and names without the prefix are passed on as they came.
        if (name && strncmp(name, "packed\\", 7) == 0) name += 7;
        return Saved.Open(name, readAhead);
    }
    static int Read(void *buffer, int size, int count, FileAccessHandle handle)
    {
        // The post-increment lets the first read see 0 and go through whole; the second sees 1 and
        // is cut, as are those after it.
        if (ShortRead && Reads++ > 0) {
            // Half of what was asked: the position tells the reader the rest is missing.
            Saved.Read(buffer, size / 2, 1, handle);
            // Reports one item although only half its bytes were transferred, so the return value
            // does not give the shortage away.
            return 1;
        }
        return Saved.Read(buffer, size, count, handle);
    }
};
FileAccessTable PackedTable::Saved;
int PackedTable::ShortRead;
int PackedTable::Reads;

int CountTempFiles()
{
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    // GetTempPathA ends its result with a backslash, so the pattern is appended directly. It
    // matches files of other programs too, which is why the tests compare a count from before with
    // one from after instead of expecting a fixed number.
    std::string pattern = std::string(temp) + "tmp*";
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA(pattern.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return 0;
    int count = 0;
    // FindFirstFileA has already delivered the first match, so it is counted before the next one
    // is asked for.
    do {
        count++;
    } while (FindNextFileA(find, &data));
    FindClose(find);
    return count;
}

DWORD FileSize(const char *name)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    // A file that does not exist gives 0xFFFFFFFF, which the tests use as the sign that a
    // temporary copy is gone.
    return GetFileAttributesExA(name, GetFileExInfoStandard, &data) ? data.nFileSizeLow : 0xFFFFFFFFu;
}

// Starts from a copy of Saved and replaces only Open and Read, so the remaining entries still act
// on the real files. Saved has to be filled by the test first.
void InstallPackedTable(int shortRead)
{
    PackedTable::ShortRead = shortRead;
    // Starts the count afresh, so that the first read after installing is again the whole one.
    PackedTable::Reads = 0;
    FileAccessTable t = PackedTable::Saved;
    t.Open = PackedTable::Open;
    t.Read = PackedTable::Read;
    InstallFileAccessTable(&t);
}
}  // namespace

struct MovieFileTest : MovieTest {
    void SetUp() override
    {
        MovieTest::SetUp();
        ASSERT_TRUE(Start());
        ASSERT_TRUE(MakeClip(ClipMjpeg, "clip.avi"));
    }
    void TearDown() override
    {
        // TearDown also runs when an ASSERT ended the test early, so no test body has to undo its
        // own table.
        InstallFileAccessTable(NULL);
        MovieTest::TearDown();
    }
};

TEST_F(MovieFileTest, PackedMoviePlaysFromATemporaryCopyDeletedAtClose)
{
    PackedTable::Saved = InstalledFileAccessTable;
    InstallPackedTable(0);
    int before = CountTempFiles();
    int g = ReadGraphFile("packed\\clip.avi");
    ASSERT_GT(g, 0);
    MovieRecord *m = MovieOfGraph(g);
    ASSERT_NE(nullptr, m);
    EXPECT_EQ(1, m->tempFile);
    // Copied into a string because the name is needed after ReleaseGraph has closed the movie that
    // owns the record.
    std::string copy = m->fileName;
    EXPECT_EQ(FileSize("clip.avi"), FileSize(copy.c_str())) << "the copy has the source's size";
    EXPECT_EQ(before + 1, CountTempFiles());
    StartGraphMovie(g);
    // The clip is red for its first second and then blue, so blue shows that playback from the
    // copy got past the opening frames.
    EXPECT_TRUE(DrawUntil(g, [&] { return NearColour(GraphPixel(g, 10, 10), 0x0000FF); }, EventWaitMs));
    EXPECT_EQ(0, ReleaseGraph(g, 0));
    EXPECT_EQ(0xFFFFFFFFu, FileSize(copy.c_str())) << "the copy is deleted at close";
    EXPECT_EQ(before, CountTempFiles());
}

TEST_F(MovieFileTest, ShortReadOfTheCopyFailsTheOpenAndLeavesNoFile)
{
    PackedTable::Saved = InstalledFileAccessTable;
    // More than one chunk, so that the second read comes short.
    ASSERT_TRUE(MakeClip(ClipRaw, "big.avi", 640, 480));
    // The first read is served whole, so a file that fitted into one read would open normally and
    // the short read would never be exercised.
    ASSERT_GT(FileSize("big.avi"), 1u << 20);
    InstallPackedTable(1);
    int before = CountTempFiles();
    EXPECT_EQ(-1, ReadGraphFile("packed\\big.avi"));
    EXPECT_EQ(before, CountTempFiles());
    EXPECT_EQ(0, MovieHandleTable.UsedCount);
    std::string log = LogText();
    // The message carries the name the caller passed, prefix included, not the name of the
    // temporary copy.
    EXPECT_NE(std::string::npos, log.find("ファイル:packed\\big.avi が開けませんでした"));
    EXPECT_NE(std::string::npos, log.find("ムービーファイルオープン処理時にエラーが発生しました"));
}

// A packed file that opens but holds no video fails after its copy was opened: the copy goes
// with the failed open.
TEST_F(MovieFileTest, PackedSoundOnlyFileFailsAndLeavesNoCopy)
{
    PackedTable::Saved = InstalledFileAccessTable;
    ASSERT_TRUE(MakeClip(ClipAudioOnly, "sound.avi"));
    InstallPackedTable(0);
    int before = CountTempFiles();
    EXPECT_EQ(-1, ReadGraphFile("packed\\sound.avi"));
    EXPECT_NE(std::string::npos, LogText().find("動画ファイルではない可能性があります！"));
    EXPECT_EQ(before, CountTempFiles());
    EXPECT_EQ(0, MovieHandleTable.UsedCount);
}

TEST_F(MovieFileTest, FilesThatAreNoMoviesAreRefused)
{
    ASSERT_TRUE(MakeClip(ClipAudioOnly, "sound.avi"));
    EXPECT_EQ(-1, ReadGraphFile("sound.avi"));
    EXPECT_NE(std::string::npos, LogText().find("動画ファイルではない可能性があります！"));
    HANDLE f = CreateFileA("junk.avi", GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    DWORD written;
    WriteFile(f, "this is not a movie at all", 26, &written, NULL);
    // The file was opened with share mode 0, so it must be closed first; otherwise the open below
    // could fail for the sharing conflict and not for the contents.
    CloseHandle(f);
    EXPECT_EQ(-1, ReadGraphFile("junk.avi"));
    EXPECT_NE(std::string::npos, LogText().find("ファイル:junk.avi が開けませんでした"));
    EXPECT_EQ(0, MovieHandleTable.UsedCount);
    // A name longer than a path is refused, not cut.
    std::string longName(300, 'a');
    ApiLockScope lock;
    EXPECT_EQ(-1, OpenMovieToGraph(longName.c_str(), NULL, NULL, 0));
    EXPECT_EQ(0, MovieHandleTable.UsedCount);
}

TEST_F(MovieFileTest, BadHandlesOnEveryCall)
{
    int g = ReadGraphFile("clip.avi");
    ASSERT_GT(g, 0);
    int plain = CreateEmptyGraph(8, 8);
    ASSERT_GT(plain, 0);
    int bad = g ^ 0x10000;  // another check number
    // Lambdas without captures convert to plain function pointers, which lets calls with further
    // arguments share one signature that takes only the graph.
    const struct {
        const char *Name;
        int (*Call)(int graph);
    } calls[] = {
        {"StartGraphMovie", StartGraphMovie},
        {"HaltGraphMovie", HaltGraphMovie},
        {"SeekGraphMovie", [](int graph) { return SeekGraphMovie(graph, 100); }},
        {"SeekGraphMovieFrame", [](int graph) { return SeekGraphMovieFrame(graph, 3); }},
        {"QueryGraphMovieState", QueryGraphMovieState},
        {"SetGraphMovieVolume", [](int graph) { return SetGraphMovieVolume(5000, graph); }},
        {"GetGraphMovieTimeMs", GetGraphMovieTimeMs},
        {"GetGraphMovieFrame", GetGraphMovieFrame},
        {"PutMovieGraphToScreen", [](int graph) { return PutMovieGraphToScreen(0, 0, 1, 1, graph); }},
    };
    for (const auto &c : calls) {
        EXPECT_EQ(-1, c.Call(bad)) << c.Name;
        EXPECT_EQ(-1, c.Call(-1)) << c.Name;
        // Separates two results: -1 for a handle that is refused, 0 for a valid graph that has no
        // movie. The screen call is left out of the second check only.
        if (strcmp(c.Name, "PutMovieGraphToScreen") != 0) EXPECT_EQ(0, c.Call(plain)) << c.Name << " without a movie";
    }
    EXPECT_EQ(-1, GetGraphMovieFrameTime(bad));
    EXPECT_EQ(0, GetGraphMovieFrameTime(plain));
    EXPECT_EQ(nullptr, GetGraphMovieImage(bad));
    EXPECT_EQ(nullptr, GetGraphMovieImage(plain));
    // Only the bad handle is tried here, because a graph without a movie does have a pixel copy to
    // give.
    EXPECT_EQ(nullptr, GetGraphPixelCopy(bad));
    {
        ApiLockScope lock;
        EXPECT_EQ(-1, RefreshMovieFrame(bad, 0));
        EXPECT_EQ(0, RefreshMovieFrame(plain, 0));
        EXPECT_EQ(-1, CloseMovieStreams(bad));
        EXPECT_EQ(0, CloseMovieStreams(plain));
        // A graph whose movie handle went stale.
        GraphRecord *rec = FindGraphRecordUnlocked(plain);
        // Only the record of the plain graph is altered; the movie of g keeps its valid handle.
        // The calls below therefore return -1 where the same graph gave 0 before.
        rec->Movie = FindGraphRecordUnlocked(g)->Movie ^ 0x10000;
    }
    EXPECT_EQ(-1, StartGraphMovie(plain));
    EXPECT_EQ(nullptr, GetGraphMovieImage(plain));
    EXPECT_EQ(-1, PutMovieGraphToScreen(0, 0, 1, 1, plain));
    {
        ApiLockScope lock;
        // Takes the made-up handle out again before ReleaseGraph works on this record.
        FindGraphRecordUnlocked(plain)->Movie = -1;
    }
    ReleaseGraph(plain, 0);
    ReleaseGraph(g, 0);
}

TEST_F(MovieFileTest, SuspendedMoviesResumeAtTheirTimeAfterADisplayReset)
{
    ASSERT_TRUE(MakeClip(ClipMjpegAudio, "sound.avi"));
    int a = ReadGraphFile("clip.avi"), b = ReadGraphFile("sound.avi");
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    SeekGraphMovie(a, 1200);
    StartGraphMovie(b);
    // Suspended with an update under way: it is aborted before the sample goes.
    EXPECT_TRUE(DrawUntil(b, [&] { return GetGraphMovieTimeMs(b) > 200 && MovieOfGraph(b)->updatePending == 1; }, EventWaitMs));
    // Read before the suspension while the movie still runs, so it is a lower bound: after the
    // reset the time may be later but not earlier.
    int timeB = GetGraphMovieTimeMs(b);
    {
        ApiLockScope lock;
        EXPECT_EQ(0, SuspendAllMovies());
        EXPECT_TRUE(IsMovieSuspended(FindMovieRecord(FindGraphRecordUnlocked(a)->Movie)));
    }
    // Suspended: every call does nothing; the state query gives the kept flag.
    EXPECT_EQ(0, StartGraphMovie(a));
    // A suspended movie reads 0 and not its 1200 ms; that position shows again once
    // ResetDirectDraw has brought the movie back.
    EXPECT_EQ(0, GetGraphMovieTimeMs(a));
    EXPECT_EQ(0, QueryGraphMovieState(a));
    EXPECT_EQ(1, QueryGraphMovieState(b));
    EXPECT_EQ(nullptr, GetGraphMovieImage(a));
    DrawAndPresent(a);
    EXPECT_EQ(0, ResetDirectDraw());
    EXPECT_EQ(1200, GetGraphMovieTimeMs(a));
    EXPECT_EQ(0, QueryGraphMovieState(a));
    EXPECT_GE(GetGraphMovieTimeMs(b), timeB);
    EXPECT_EQ(1, QueryGraphMovieState(b));
    {
        ApiLockScope lock;
        StartAllGraphMovies();
    }
    EXPECT_EQ(1, QueryGraphMovieState(a)) << "the closing start runs every movie";
    // Movie a resumes at 1200 ms, past the change of colour at 1000 ms, so blue is the colour to
    // wait for.
    EXPECT_TRUE(DrawUntil(a, [&] { return NearColour(GraphPixel(a, 10, 10), 0x0000FF); }, EventWaitMs));
    {
        ApiLockScope lock;
        HaltAllGraphMovies();
    }
    EXPECT_EQ(0, QueryGraphMovieState(a));
    EXPECT_EQ(0, QueryGraphMovieState(b));
    ReleaseGraph(a, 0);
    ReleaseGraph(b, 0);
}

TEST_F(MovieFileTest, FrameUploadStaysInsideASmallerGraphOfASharedSurface)
{
    int parent = CreateEmptyGraph(32, 32);
    ASSERT_GT(parent, 0);
    // Black everywhere makes a later pixel value of 0 mean that the upload did not touch that
    // place.
    FillGraphColor(parent, 0, 0, 0, 255);
    int child;
    {
        ApiLockScope lock;
        // The child covers columns and rows 8 to 15 of the parent and shares its surface, so a
        // frame copied without clipping would show up in the parent. Its pixel (7, 7) is the
        // parent's (15, 15), while (16, 8) and (8, 16) lie just outside.
        child = CutOutGraphUnlocked(8, 8, 8, 8, parent);
    }
    ASSERT_GT(child, 0);
    // A 64 x 48 frame of 32-bit red: larger than the graph and of another pixel size.
    GraphImage frame;
    memset(&frame, 0, sizeof(frame));
    ASSERT_EQ(0, CreateXrgbGraphImageUnlocked(64, 48, &frame));
    FillGraphImageUnlocked(&frame, 255, 0, 0, 255);
    {
        ApiLockScope lock;
        GraphRecord *g = FindGraphRecordUnlocked(child);
        EXPECT_EQ(0, UploadMovieFrameToSurface(&frame, 0, 0, g));
    }
    EXPECT_TRUE(NearColour(GraphPixel(child, 0, 0), 0xFF0000));
    EXPECT_TRUE(NearColour(GraphPixel(child, 7, 7), 0xFF0000));
    EXPECT_EQ(0u, GraphPixel(parent, 0, 0)) << "nothing written before the graph's rectangle";
    EXPECT_EQ(0u, GraphPixel(parent, 16, 8)) << "nothing written right of it";
    EXPECT_EQ(0u, GraphPixel(parent, 8, 16)) << "nothing written below it";
    EXPECT_EQ(0u, GraphPixel(parent, 31, 31));
    FreeGraphImageUnlocked(&frame);
    ReleaseGraph(child, 0);
    ReleaseGraph(parent, 0);
}

TEST_F(MovieFileTest, OpenMovieGraphFileGivesAMovieGraphOrRefusesAMissingFile)
{
    for (int flag : {0, 1}) {
        int g = OpenMovieGraphFile("clip.avi", flag);
        ASSERT_GT(g, 0) << LogText();
        EXPECT_NE(nullptr, MovieOfGraph(g)) << "flag " << flag;
        int w = 0, h = 0;
        EXPECT_EQ(0, QueryGraphSize(g, &w, &h));
        EXPECT_EQ(64, w);
        EXPECT_EQ(48, h);
        EXPECT_EQ(0, ReleaseGraph(g, 0));
    }
    // Counted once the loop has released its graphs, so an equal count after the refused open
    // shows that it left no graph behind.
    int graphs = CountGraphs();
    EXPECT_EQ(-1, OpenMovieGraphFile("missing.avi", 1));
    EXPECT_EQ(graphs, CountGraphs());
}
