// The wrapping and composition drawing rules against a recording draw table: a font of 10-pixel
// bytes and a draw area chosen per test.
#include <gtest/gtest.h>
#include "core/log_capture.h"
#include "core/memory.h"
#include "input/char_queue.h"
#include "input/ime.h"
#include "input/input_api.h"
#include "input/text_input_draw.h"
#include <limits.h>
#include <string.h>
#include <algorithm>
#include <string>
#include <vector>

namespace {
struct Call {
    std::string What;
    int X1, Y1, X2, Y2, Color;
};
std::vector<Call> Calls;
size_t Draws = 0;  // every draw, also those past the ones Calls keeps
RECT Area;
int TextureSetting = 1;

int FontSize() { return 20; }
int Measure(const char *, int bytes) { return bytes * 10; }
int PutText(int x, int y, const char *text, int color, int)
{
    if (++Draws > 10000) return 0;
    Calls.push_back({std::string("text ") + text, x, y, 0, 0, color});
    return 0;
}
int PutBox(int x1, int y1, int x2, int y2, int color, int fill)
{
    if (++Draws > 10000) return 0;
    Calls.push_back({fill ? "box" : "frame", x1, y1, x2, y2, color});
    return 0;
}
void QueryArea(RECT *area) { *area = Area; }
int SetTexture(int flag)
{
    int old = TextureSetting;
    TextureSetting = flag;
    return old;
}

class TextDrawingTest : public ::testing::Test {
protected:
    LogCapture Log;
    void SetUp() override
    {
        TextInputDrawOps ops = {};
        ops.FontSize = FontSize;
        ops.MeasureText = Measure;
        ops.PutText = PutText;
        ops.PutBox = PutBox;
        ops.QueryDrawArea = QueryArea;
        ops.SetUseTextureGraphs = SetTexture;
        SetTextInputDrawOps(&ops);
        SetRect(&Area, 0, 0, 100, 200);
        Calls.clear();
        Draws = 0;
        ResetCharQueue();
    }
    void TearDown() override
    {
        ResetCharQueue();
        SetTextInputDrawOps(nullptr);
    }
};

TEST_F(TextDrawingTest, TextWrapsAtTheRightEdgeOfTheArea)
{
    // 25 bytes = 250 pixels from x 50 in an area 100 wide: the hidden part goes on at the left.
    DrawWrappedText(50, 10, 30, "abcdefghijklmnopqrstuvwxy", 7);
    ASSERT_EQ(3u, Calls.size());
    EXPECT_EQ(50, Calls[0].X1);
    EXPECT_EQ(10, Calls[0].Y1);
    EXPECT_EQ(-50, Calls[1].X1);
    EXPECT_EQ(40, Calls[1].Y1);
    EXPECT_EQ(-150, Calls[2].X1);
    EXPECT_EQ(70, Calls[2].Y1);
    EXPECT_EQ(7, Calls[2].Color);
    EXPECT_EQ(1, TextureSetting) << "texture use restored";

    // A start right of the area moves down line by line; one left of it moves in.
    Calls.clear();
    DrawWrappedText(250, 0, 30, "ab", 1);
    ASSERT_EQ(1u, Calls.size());
    EXPECT_EQ(50, Calls[0].X1);
    EXPECT_EQ(60, Calls[0].Y1);
    Calls.clear();
    DrawWrappedBox(-40, -5, 60, 15, 30, 2, 1);
    ASSERT_EQ(1u, Calls.size());
    EXPECT_EQ(0, Calls[0].X1);
    EXPECT_EQ(0, Calls[0].Y1);
    EXPECT_EQ(100, Calls[0].X2);
    EXPECT_EQ(20, Calls[0].Y2);

    Calls.clear();
    DrawWrappedBox(80, 0, 130, 20, 25, 2, 1);
    ASSERT_EQ(2u, Calls.size());
    EXPECT_EQ(80, Calls[0].X1);
    EXPECT_EQ(130, Calls[0].X2);
    EXPECT_EQ(-20, Calls[1].X1);
    EXPECT_EQ(30, Calls[1].X2);
    EXPECT_EQ(25, Calls[1].Y1);
}

TEST_F(TextDrawingTest, AZeroWidthAreaDoesNotHang)
{
    SetRect(&Area, 10, 0, 10, 100);
    DrawWrappedText(500, 0, 20, "abcdef", 1);
    DrawWrappedBox(0, 0, 300, 10, 20, 1, 1);
    EXPECT_EQ(2u, Calls.size());
    SetRect(&Area, 10, 0, 5, 100);
    DrawWrappedText(0, 0, 20, "abcdef", 1);
    EXPECT_EQ(3u, Calls.size());
}

// The boxes wrapping draws, by the rule itself: the box at the start point (moved into the area
// line by line), then while some of its width is hidden right of the area, that much more one
// line lower from the line start, each line showing one area width more. Every line, however far
// out, is listed.
std::vector<Call> WrappedBoxesByRule(long long x1, long long y1, long long x2, long long y2, long long line)
{
    long long left = Area.left, right = Area.right, width = x2 - x1, height = y2 - y1, across = right - left;
    if (x1 < left) x1 = left;
    if (y1 < Area.top) y1 = Area.top;
    while (x1 > right) x1 -= across, y1 += line;
    std::vector<Call> boxes = {{"box", (int)x1, (int)y1, (int)(x1 + width), (int)(y1 + height), 0}};
    long long hidden = x1 + width - right < width ? x1 + width - right : width;
    for (; hidden > 0; hidden -= across) {
        y1 += line;
        boxes.push_back({"box", (int)(left + hidden - width), (int)y1, (int)(left + hidden), (int)(y1 + height), 0});
    }
    return boxes;
}

// The pixels of the area that boxes cover, filled or as frames (the edge rows and columns), as
// text rows of '#' and '.'.
std::string AreaPixels(const std::vector<Call> &boxes, bool fill)
{
    int w = Area.right - Area.left, h = Area.bottom - Area.top;
    std::string px((size_t)(w * h), '.');
    for (const Call &b : boxes) {
        long long l = std::min(b.X1, b.X2), r = std::max(b.X1, b.X2);
        long long t = std::min(b.Y1, b.Y2), u = std::max(b.Y1, b.Y2);
        for (long long y = std::max<long long>(t, Area.top); y < std::min<long long>(u, Area.bottom); ++y)
            for (long long x = std::max<long long>(l, Area.left); x < std::min<long long>(r, Area.right); ++x)
                if (fill || y == t || y == u - 1 || x == l || x == r - 1)
                    px[(size_t)((y - Area.top) * w + (x - Area.left))] = '#';
    }
    for (int y = h; y > 0; --y) px.insert((size_t)(y * w), "\n");
    return px;
}

TEST_F(TextDrawingTest, WrappingStopsWhereNothingMoreShows)
{
    // A box far wider than the area needs a thousand lines; only the lines inside the area (200
    // high) show anything, and lines that do not move lay every box on one row. What is drawn
    // must look the same as all the lines drawn one by one, in a bounded number of boxes.
    struct Case {
        int X1, Y1, X2, Y2, Line, Fill;
    } cases[] = {
        {50, 0, 100050, 10, 20, 1},     // lines move down
        {50, 0, 100050, 10, 20, 0},     // as frames
        {50, 30, 100050, 10, 20, 1},    // upside-down box
        {50, 150, 100050, 160, -20, 1}, // lines move up
        {250, 0, 100250, 10, 20, 1},    // start right of the area
        {0, 5, 100000, 15, 0, 1},       // lines do not move
        {0, 5, 100000, 15, 0, 0},
        {100, 5, 100100, 15, 0, 0},     // first line all hidden: its left edge shows
        {30, 5, 280, 15, 0, 0},         // a few lines only
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.X1 << "," << c.Y1 << "-" << c.X2 << "," << c.Y2 << " line "
                                          << c.Line << " fill " << c.Fill);
        Calls.clear();
        Draws = 0;
        EXPECT_EQ(0, DrawWrappedBox(c.X1, c.Y1, c.X2, c.Y2, c.Line, 7, c.Fill));
        EXPECT_LE(Draws, 12u);
        EXPECT_EQ(AreaPixels(WrappedBoxesByRule(c.X1, c.Y1, c.X2, c.Y2, c.Line), c.Fill != 0),
                  AreaPixels(Calls, c.Fill != 0));
    }

    // Sizes past the int range: the box still covers what lies between its corners.
    std::vector<Call> lines;
    for (int y = 0; y < 200; y += 20) lines.push_back({"box", 0, y, 100, y + 10, 0});
    Calls.clear();
    Draws = 0;
    DrawWrappedBox(0, 0, INT_MAX, 10, 20, 7, 1);
    EXPECT_LE(Draws, 12u);
    EXPECT_EQ(AreaPixels(lines, true), AreaPixels(Calls, true));
    Calls.clear();
    Draws = 0;
    DrawWrappedBox(INT_MIN, 0, INT_MAX, 10, 0, 7, 1);
    EXPECT_LE(Draws, 4u);
    EXPECT_EQ(AreaPixels({lines[0]}, true), AreaPixels(Calls, true));

    // Text ten times as wide as the area tall: the lines down to the area's bottom are drawn.
    Calls.clear();
    Draws = 0;
    std::string text(10000, 'a');
    DrawWrappedText(50, 0, 20, text.c_str(), 1);
    ASSERT_EQ(10u, Draws);
    for (int k = 1; k < 10; ++k) {
        EXPECT_EQ(50 - 100 * k, Calls[(size_t)k].X1);
        EXPECT_EQ(20 * k, Calls[(size_t)k].Y1);
    }
}

TEST_F(TextDrawingTest, CompositionDrawsOnlyWhileTheImeIsEnabledAndOpen)
{
    ImeState.Open = 1;
    EXPECT_EQ(-1, RenderImeComposition(0, 0, 5)) << "not enabled";
    ImeState.Enabled = 1;
    ImeState.Open = 0;
    EXPECT_EQ(-1, RenderImeComposition(0, 0, 5)) << "not open";
    ImeState.Open = 1;
    EXPECT_EQ(0, RenderImeComposition(0, 0, 5));
    EXPECT_TRUE(Calls.empty()) << "empty composition";

    // "abcd" in two clauses, cursor at the second clause (byte 2).
    StoreCompositionBytes(ImeState.Composition, "abcd", 4);
    const DWORD clauses[] = {0, 2, 4};
    StoreImeClauses(clauses, sizeof(clauses));
    ImeState.CompositionCursor = 2;
    EXPECT_EQ(0, RenderImeComposition(5, 10, 5));
    // background, converted clause, text, cursor, two underlines (the empty first clause has none)
    ASSERT_EQ(6u, Calls.size());
    EXPECT_EQ("box", Calls[0].What);
    EXPECT_EQ(5, Calls[0].X1);
    EXPECT_EQ(45, Calls[0].X2);
    EXPECT_EQ(TextInputColors[2], Calls[0].Color);
    EXPECT_EQ(25, Calls[1].X1) << "the clause at the cursor";
    EXPECT_EQ(45, Calls[1].X2);
    EXPECT_EQ(TextInputColors[5], Calls[1].Color);
    EXPECT_EQ("text abcd", Calls[2].What);
    EXPECT_EQ(0, Calls[2].Color);
    EXPECT_EQ(25, Calls[3].X1) << "composition cursor";
    EXPECT_EQ(27, Calls[3].X2);
    // Underlines inset by 2 * (size / 10) = 4 at y + size + 2 .. y + size + 4.
    EXPECT_EQ(9, Calls[4].X1);
    EXPECT_EQ(21, Calls[4].X2);
    EXPECT_EQ(32, Calls[4].Y1);
    EXPECT_EQ(34, Calls[4].Y2);
    EXPECT_EQ(TextInputColors[4], Calls[4].Color);
    EXPECT_EQ(29, Calls[5].X1);
    EXPECT_EQ(41, Calls[5].X2);
}

TEST_F(TextDrawingTest, InputMethodDataIsClampedToTheBuffers)
{
    std::string big(5000, 'k');
    EXPECT_EQ(1023, StoreCompositionBytes(ImeState.Composition, big.c_str(), 5000));
    EXPECT_EQ(1023u, strlen(ImeState.Composition));
    EXPECT_EQ(0, StoreCompositionBytes(ImeState.Composition, big.c_str(), -7));
    EXPECT_STREQ("", ImeState.Composition);

    StoreCompositionBytes(ImeState.Composition, "abc", 3);
    const DWORD clauses[] = {0, 9, 2, 0xFFFFFFF0u};
    StoreImeClauses(clauses, sizeof(clauses));
    ASSERT_EQ(4, ImeState.ClauseCount);
    EXPECT_EQ(3u, ImeState.ClauseOffsets[1]);
    EXPECT_EQ(3u, ImeState.ClauseOffsets[2]);
    EXPECT_EQ(3u, ImeState.ClauseOffsets[3]);
    std::vector<DWORD> many(400, 1);
    StoreImeClauses(many.data(), (long)(many.size() * 4));
    EXPECT_EQ(256, ImeState.ClauseCount);
}

CANDIDATELIST *MakeCandidates(const std::vector<std::string> &texts, DWORD selection)
{
    DWORD head = (DWORD)(offsetof(CANDIDATELIST, dwOffset) + texts.size() * sizeof(DWORD));
    DWORD size = head;
    for (auto &t : texts) size += (DWORD)t.size() + 1;
    CANDIDATELIST *list = (CANDIDATELIST *)TrackedCalloc(size, "", 0);
    list->dwSize = size;
    list->dwCount = (DWORD)texts.size();
    list->dwSelection = selection;
    DWORD at = head;
    for (size_t i = 0; i < texts.size(); i++) {
        list->dwOffset[i] = at;
        memcpy((char *)list + at, texts[i].c_str(), texts[i].size() + 1);
        at += (DWORD)texts[i].size() + 1;
    }
    return list;
}

TEST_F(TextDrawingTest, CandidatesArePagedAndKeptInsideTheArea)
{
    ImeState.Enabled = ImeState.Open = 1;
    StoreCompositionBytes(ImeState.Composition, "ab", 2);
    ImeState.Candidates = MakeCandidates({"x", "yy", "zzz", "w"}, 2);
    SetRect(&Area, 0, 0, 400, 300);

    // Page size 0 is taken as 1: one entry, the selection, numbered 1.
    EXPECT_EQ(0, RenderImeComposition(0, 0, 0));
    std::vector<std::string> texts;
    for (auto &c : Calls)
        if (c.What.compare(0, 5, "text ") == 0) texts.push_back(c.What.substr(5));
    EXPECT_EQ((std::vector<std::string>{"ab", "1:zzz", "3/4"}), texts);

    Calls.clear();
    EXPECT_EQ(0, RenderImeComposition(0, 0, 3));
    texts.clear();
    const Call *frame = nullptr;
    for (auto &c : Calls) {
        if (c.What.compare(0, 5, "text ") == 0) texts.push_back(c.What.substr(5));
        if (c.What == "frame") frame = &c;
    }
    EXPECT_EQ((std::vector<std::string>{"ab", "1:x", "2:yy", "3:zzz", "3/4"}), texts);
    ASSERT_NE(nullptr, frame);
    // Left at the composition cursor (0 + 0), top y + size + size / 2, width 50 + 2 * 6.
    EXPECT_EQ(0, frame->X1);
    EXPECT_EQ(30, frame->Y1);
    EXPECT_EQ(62, frame->X2);
    EXPECT_EQ(0 + 5 * 20 + 10 + 12, frame->Y2);

    // Near the bottom right the window moves above the composition and left into the area.
    Calls.clear();
    SetRect(&Area, 0, 0, 40, 300);
    RenderImeComposition(0, 250, 3);
    for (auto &c : Calls)
        if (c.What == "frame") frame = &c;
    EXPECT_EQ(40, frame->X2);
    EXPECT_EQ(-22, frame->X1);
    EXPECT_EQ(250 - 10, frame->Y2);

    // An offset outside the copy reads as an empty candidate.
    ImeState.Candidates->dwOffset[0] = 100000;
    Calls.clear();
    RenderImeComposition(0, 0, 3);
    bool found = false;
    for (auto &c : Calls) found |= c.What == "text 1:";
    EXPECT_TRUE(found);
}
}  // namespace
