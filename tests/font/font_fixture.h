// Test helper: the graph system with a DirectDraw object of its own and the font system started
// (the default font made from IPAGothic through GDI); a main window of its own for the on-screen
// log when asked for.
#pragma once
#include <zlib.h>

#include <string>

#include "core/screen_log.h"
#include "core/window_state.h"
#include "font/font.h"
#include "graphics/ddraw_fixture.h"

struct FontTest : DirectDrawGraphTest {
    HWND Window = NULL;
    HWND SavedMainWindow = NULL;
    int SavedActive = 0;

    void SetUp() override
    {
        DirectDrawGraphTest::SetUp();
        SavedMainWindow = WndSettings.MainWindow;
        SavedActive = Wnd.Active;
        ASSERT_EQ(0, InitFontSystemUnlocked());
        ASSERT_EQ(1, IsValidFontHandleUnlocked(GetTextFontHandleUnlocked()));
    }

    void TearDown() override
    {
        ReleaseScreenLogUnlocked();
        SetGlyphOutlineFunctionForTest(NULL);
        WndSettings.MainWindow = SavedMainWindow;
        Wnd.Active = SavedActive;
        if (Window) DestroyWindow(Window);
        DirectDrawGraphTest::TearDown();
    }

    // A main window for the on-screen log, which the log starts with.
    void StartScreenLog()
    {
        Window = CreateWindowA("STATIC", "font test", WS_POPUP, 0, 0, 64, 64, NULL, NULL, NULL, NULL);
        ASSERT_NE((HWND)NULL, Window);
        WndSettings.MainWindow = Window;
        // The pre-draw wait would pump until this window is active.
        Wnd.Active = 1;
        ASSERT_EQ(0, PrepareScreenLogUnlocked());
        ASSERT_EQ(1, IsValidFontHandleUnlocked(ScreenLogFontUnlocked()));
    }

    // The revision of the face a font selects ('head' table, 16.16), 0 when unreadable. Golden
    // pictures of glyphs hold for one revision of the installed font.
    static unsigned FaceRevision(int font)
    {
        FontRecord *f = FindFontRecordUnlocked(font);
        if (!f) return 0;
        HDC dc = CreateCompatibleDC(NULL);
        HGDIOBJ old = SelectObject(dc, f->Font);
        unsigned char bytes[4] = {0, 0, 0, 0};
        DWORD got = GetFontData(dc, 0x64616568 /* "head" */, 4, bytes, 4);
        SelectObject(dc, old);
        DeleteDC(dc);
        if (got != 4) return 0;
        return (unsigned)bytes[0] << 24 | bytes[1] << 16 | bytes[2] << 8 | bytes[3];
    }

    static unsigned CacheCrc(int font)
    {
        FontRecord *f = FindFontRecordUnlocked(font);
        return (unsigned)crc32(0, f->MemoryCache, (unsigned)(f->RowBytes * f->CacheHeight));
    }
};

// Every font of the table (default font and log font included).
inline int CountFonts()
{
    int count = 0;
    for (int i = 0; i < FONT_TABLE_SIZE; ++i)
        if (EngineHandleAtSlot(&FontTable, i) != -1) ++count;
    return count;
}
