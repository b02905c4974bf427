// Flood fill, checked on maps drawn as text: '.' background, '#' border, 'x' another colour, 'a'
// the background with a different fourth byte, 'F' the fill colour.
#include "support/memimg_fixture.h"
#include <string>

namespace {

const unsigned BG = 0x00102030, WALL = 0x00FFFFFF, OTHER = 0x00777777, BG4 = 0x01102030, FILL = 0x00AA0000;

class FloodFill : public MemImgTest {
protected:
    // Draws the map into a fresh image, fills from (x, y) and gives the map back.
    std::vector<std::string> Fill(const std::vector<std::string> &map, int x, int y, unsigned fill, unsigned border,
                                  int kind = 1)
    {
        int h = (int)map.size(), w = (int)map[0].size();
        TestImage m(w, h, kind);
        auto raw = [&](unsigned c) { return kind == 1 ? c : (c >> 8 & 0xF800) | (c >> 5 & 0x7E0) | (c >> 3 & 0x1F); };
        for (int yy = 0; yy < h; yy++)
            for (int xx = 0; xx < w; xx++) {
                char c = map[yy][xx];
                m.Set(xx, yy, raw(c == '#' ? WALL : c == 'x' ? OTHER : c == 'a' ? BG4 : c == 'F' ? FILL : BG));
            }
        FloodFillMemImg(&m.M, x, y, raw(fill), border == 0xFFFFFFFFu ? border : raw(border));
        std::vector<std::string> out(h, std::string(w, '?'));
        for (int yy = 0; yy < h; yy++)
            for (int xx = 0; xx < w; xx++) {
                unsigned v = m.Get(xx, yy);
                out[yy][xx] = v == raw(FILL) ? 'F' : v == raw(WALL) ? '#' : v == raw(OTHER) ? 'x' : v == raw(BG) ? '.' : v == raw(BG4) ? 'a' : '?';
            }
        return out;
    }
};

const unsigned SEED = 0xFFFFFFFFu;

TEST_F(FloodFill, SeedColourRegions)
{
    const std::vector<std::string> map = {
        "..#.....",
        "..#.###.",
        "..#.#...",
        "....#.#.",
        "#####.#.",
        "...a..#x",
    };
    // Around the wall and back up the other side, not through the corner at (4,4)-(5,5), not into
    // the pixel that differs only in its fourth byte.
    EXPECT_EQ(Fill(map, 0, 0, FILL, SEED), (std::vector<std::string>{
                                                "FF#FFFFF",
                                                "FF#F###F",
                                                "FF#F#FFF",
                                                "FFFF#F#F",
                                                "#####F#F",
                                                "...aFF#x",
                                            }));
    EXPECT_EQ(Fill(map, 0, 5, FILL, SEED)[5], "FFFa..#x");
    EXPECT_EQ(Fill(map, 7, 5, FILL, SEED)[5], "...a..#F");
    // Filling with the seed's own colour changes nothing.
    std::vector<std::string> plain = map;
    plain[0][0] = 'F';
    EXPECT_EQ(Fill(plain, 0, 0, FILL, SEED), plain);
    // 16-bit images compare their 16-bit values.
    EXPECT_EQ(Fill(map, 0, 0, FILL, SEED, 0)[3], "FFFF#F#F");
}

TEST_F(FloodFill, BorderColourRegions)
{
    const std::vector<std::string> map = {
        "........",
        ".####...",
        ".#x..#..",
        ".#.#x#..",
        ".####...",
    };
    const std::vector<std::string> filled = {
        "........",
        ".####...",
        ".#FFF#..",
        ".#F#F#..",
        ".####...",
    };
    EXPECT_EQ(Fill(map, 2, 2, FILL, WALL), filled);
    // The fill colour may be the border colour: the region is filled once and the fill ends.
    std::vector<std::string> walled = map;
    walled[2] = ".#####..";
    walled[3] = ".######.";
    walled[3][6] = '.';
    EXPECT_EQ(Fill(map, 3, 2, WALL, WALL), walled);
    // A seed on the border colour changes nothing.
    EXPECT_EQ(Fill(map, 1, 1, FILL, WALL), map);
    EXPECT_EQ(Fill(map, 2, 2, FILL, WALL, 0), filled);
}

TEST_F(FloodFill, ClipRectangleAndSeedOutside)
{
    const std::vector<std::string> open = {
        "......",
        "......",
        "......",
        "......",
    };
    SetClip(1, 1, 4, 3);
    const std::vector<std::string> clipped = {
        "......",
        ".FFF..",
        ".FFF..",
        "......",
    };
    EXPECT_EQ(Fill(open, 2, 1, FILL, SEED), clipped);
    EXPECT_EQ(Fill(open, 3, 2, FILL, WALL), clipped);
    // A seed outside the clip rectangle or the image fills nothing, in either mode.
    for (auto seed : {std::make_pair(0, 0), std::make_pair(4, 1), std::make_pair(-1, 2), std::make_pair(2, 9),
                      std::make_pair(100000, -100000)}) {
        EXPECT_EQ(Fill(open, seed.first, seed.second, FILL, SEED), open) << seed.first << "," << seed.second;
        EXPECT_EQ(Fill(open, seed.first, seed.second, FILL, WALL), open) << seed.first << "," << seed.second;
    }
}

TEST_F(FloodFill, CombNeedingMoreThanTheFirstRing)
{
    // A spine along the top with 9,000 one-pixel teeth below it: filling the spine queues one
    // position per tooth at once, more than the queue's first 8,000.
    const int teeth = 9000, w = teeth * 2 + 1;
    std::vector<std::string> map(4, std::string(w, '.'));
    for (int x = 0; x < w; x += 2) map[1][x] = map[2][x] = map[3][x] = '#';
    for (int mode = 0; mode < 2; mode++) {
        std::vector<std::string> out = Fill(map, 0, 0, FILL, mode ? WALL : SEED);
        int filledTeeth = 0;
        for (int x = 1; x < w; x += 2) filledTeeth += out[3][x] == 'F';
        EXPECT_EQ(filledTeeth, teeth) << "mode " << mode;
        EXPECT_EQ(out[0], std::string(w, 'F'));
        EXPECT_EQ(out[3].substr(0, 9), "#F#F#F#F#");
        EXPECT_EQ(out[3].substr(w - 9), "#F#F#F#F#");
    }
}

}  // namespace
