// Input with the engine's window: DirectInput and Win32 keyboards driven by xdotool, the WinMM
// fallback (no joysticks here), the flag messages, IME messages and a blocking prompt.
#include <gtest/gtest.h>
#include "core/api_lock.h"
#include "core/log.h"
#include "core/message_pump.h"
#include "core/startup.h"
#include "core/window_mode.h"
#include "core/window_options.h"
#include "core/window_proc.h"
#include "core/window_state.h"
#include "ddraw/ddraw_startup.h"
#include "graphics/draw_state.h"
#include "input/char_queue.h"
#include "input/ime.h"
#include "input/input_api.h"
#include "input/input_device.h"
#include "input/text_entry.h"
#include "input/text_input_draw.h"
#include "ddraw/ddraw_api.h"
#include "graphics/graphics_api.h"
#include "image/image_api.h"
#include "support/file_text.h"
#include "support/hex_bytes.h"
#include "support/host_command.h"
#include <stdio.h>
#include <string>
#include <vector>

namespace {
HANDLE WatchdogStop, WatchdogThread;

DWORD WINAPI Watchdog(void *)
{
    if (WaitForSingleObject(WatchdogStop, 240000) == WAIT_TIMEOUT) {
        fprintf(stderr, "HANG: input window test did not finish within 240 s\n");
        fflush(stderr);
        TerminateProcess(GetCurrentProcess(), 3);
    }
    return 0;
}

class InputWindowTest : public ::testing::Test {
protected:
    std::string Directory;
    char OldDirectory[MAX_PATH];

    void SetUp() override
    {
        WatchdogStop = CreateEventA(NULL, TRUE, FALSE, NULL);
        WatchdogThread = CreateThread(NULL, 0, Watchdog, NULL, 0, NULL);
        GetCurrentDirectoryA(MAX_PATH, OldDirectory);
        char temp[MAX_PATH];
        GetTempPathA(MAX_PATH, temp);
        const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
        Directory = std::string(temp) + "kzinput_" + std::to_string(GetCurrentProcessId()) + "_" +
                    info->name();
        CreateDirectoryA(Directory.c_str(), NULL);
        SetCurrentDirectoryA(Directory.c_str());
        DisposeApiLock();
        ClearEngineState();
        SetScreenMode(320, 240, 16, 60);
        ChangeWindowMode(1);
    }
    void TearDown() override
    {
        if (WndSettings.MainWindow || WndSettings.ComStarted) ShutdownEngine();
        SetPumpUpkeepHook(nullptr);
        DisposeApiLock();
        ClearEngineState();
        SetCurrentDirectoryA(OldDirectory);
        SetEvent(WatchdogStop);
        WaitForSingleObject(WatchdogThread, INFINITE);
        CloseHandle(WatchdogThread);
        CloseHandle(WatchdogStop);
    }
    std::string ReadLog() const { return ReadFileText(Directory + "\\Log.txt"); }
    static bool Has(const std::string &text, const char *part) { return text.find(part) != std::string::npos; }
    static LRESULT Send(UINT message, WPARAM wParam, LPARAM lParam)
    {
        return SendMessageA(WndSettings.MainWindow, message, wParam, lParam);
    }
};

// How long a wait for an event (a key from xdotool, a state change) may last: long enough for a
// busy machine, so that only an event that never comes fails.
const DWORD EventWaitMs = 60000;

// Runs xdotool, a Unix program, and waits for its end; false, with the reason in the test's output,
// when it did not start, did not end (it is then ended) or ended with a status other than 0.
bool RunXdotool(const std::string &arguments)
{
    std::string why;
    if (RunHostShell("/usr/bin/xdotool " + arguments, EventWaitMs, &why)) return true;
    printf("xdotool %s: %s\n", arguments.c_str(), why.c_str());
    return false;
}

// Releases the keys the test pressed whatever happens: the display is shared with later tests.
struct ReleaseKeysOnExit {
    ~ReleaseKeysOnExit() { RunXdotool("keyup z keyup x"); }
};

// Pumps until the condition holds or `ms` pass; the condition's last value.
template <typename F> bool PumpUntil(F condition, DWORD ms)
{
    DWORD start = GetTickCount();
    for (;;) {
        if (condition()) return true;
        if (GetTickCount() - start > ms) return false;
        ProcessMessage();
        Sleep(5);
    }
}

std::string CenterOfWindow()
{
    RECT r;
    GetWindowRect(WndSettings.MainWindow, &r);
    return std::to_string((r.left + r.right) / 2) + " " + std::to_string((r.top + r.bottom) / 2);
}

TEST_F(InputWindowTest, DirectInputStartsAtEngineStartAndEnds)
{
    ASSERT_EQ(0, InitializeEngine());
    ASSERT_NE(nullptr, InputState.DirectInputObject);
    EXPECT_NE(INPUT_WINMM_OBJECT, InputState.DirectInputObject);
    EXPECT_NE(nullptr, InputState.KeyboardDevice);
    EXPECT_NE(nullptr, InputState.MouseDevice);
    EXPECT_EQ(0, CountJoypads()) << "no pads on these machines";
    EXPECT_EQ(0, ReadJoypadBits(1));
    EXPECT_EQ(0, ReadMouseButtons());
    GUID guid;
    EXPECT_EQ(-1, GetJoypadGuid(0, &guid));
    EXPECT_EQ(0, SetKeyboardExclusive(1));
    EXPECT_EQ(1, InputState.KeyboardExclusive);
    EXPECT_EQ(0, SetKeyboardExclusive(0));
    EXPECT_EQ(0, FlushKeyboardBuffer());
    std::string log = ReadLog();
    EXPECT_TRUE(Has(log, "DirectInput関係初期化処理\r\n"));
    EXPECT_TRUE(Has(log, "DirectInput 関連の初期化は正常に終了しました\r\n"));

    // The end releases everything; the next query starts input again and returns the start's
    // result in place of its value.
    {
        ApiLockScope lock;
        EndInput();
    }
    EXPECT_EQ(nullptr, InputState.DirectInputObject);
    EXPECT_EQ(0, IsKeyDown(0x2C));
    EXPECT_NE(nullptr, InputState.DirectInputObject);
    ShutdownEngine();
    EXPECT_TRUE(Has(ReadLog(), "DirectInput 関連の終了処理... 完了\r\n"));
}

TEST_F(InputWindowTest, AQueryThatStartsInputReturnsItsOwnValue)
{
    DisableInput(1);
    ASSERT_EQ(0, InitializeEngine());
    ASSERT_EQ(nullptr, InputState.DirectInputObject);
    // Z held in the main thread's key state, which overrides DirectInput's letters.
    BYTE keys[256] = {0};
    keys['Z'] = 0x80;
    SetKeyboardState(keys);
    EXPECT_EQ(1, IsKeyDown(0x2C)) << "the key state, not the start's result";
    EXPECT_NE(nullptr, InputState.DirectInputObject);
    keys['Z'] = 0;
    SetKeyboardState(keys);
    EXPECT_TRUE(PumpUntil([] { return IsKeyDown(0x2C) == 0; }, EventWaitMs));
}

TEST_F(InputWindowTest, KeysFromXdotoolReachDirectInputAndWin32)
{
    ASSERT_EQ(0, InitializeEngine());
    ShowWindow(WndSettings.MainWindow, SW_SHOW);
    SetForegroundWindow(WndSettings.MainWindow);
    PumpUntil([] { return false; }, 200);
    ReleaseKeysOnExit release;
    ASSERT_TRUE(RunXdotool("mousemove " + CenterOfWindow() + " keydown z")) << "xdotool did not run";
    bool seen = PumpUntil([] { return IsKeyDown(0x2C) == 1; }, EventWaitMs);
    int pressed = FindPressedKey();
    int bits = ReadJoypadBits(0x1000);
    RunXdotool("keyup z");
    EXPECT_TRUE(seen) << "DirectInput keyboard";
    EXPECT_EQ(0x2C, pressed);
    EXPECT_EQ(0x10, bits) << "Z is pad button 0";
    EXPECT_TRUE(PumpUntil([] { return IsKeyDown(0x2C) == 0; }, EventWaitMs));

    // The same key through the Win32 key state.
    SetWin32Keyboard(1);
    ASSERT_TRUE(RunXdotool("mousemove " + CenterOfWindow() + " keydown x"));
    seen = PumpUntil([] { return IsKeyDown(0x2D) == 1; }, EventWaitMs);
    RunXdotool("keyup x");
    EXPECT_TRUE(seen) << "Win32 key state";
    // The release comes after the press and its character: once it is seen, no late 'x' can
    // reach the character queue emptied below.
    EXPECT_TRUE(PumpUntil([] { return IsKeyDown(0x2D) == 0; }, EventWaitMs));
    SetWin32Keyboard(0);

    // Typed characters reach the character queue through the window procedure.
    ResetCharQueue();
    ASSERT_TRUE(RunXdotool("mousemove " + CenterOfWindow() + " type ab"));
    EXPECT_TRUE(PumpUntil([] { return PeekCharQueue(0) != 0; }, EventWaitMs));
    EXPECT_EQ('a', PeekCharQueue(1));
}

TEST_F(InputWindowTest, WithoutDirectInputPadsComeFromWinMMAndKeysFromWin32)
{
    SetUseDirectInput(0);
    ASSERT_EQ(0, InitializeEngine());
    EXPECT_EQ(INPUT_WINMM_OBJECT, InputState.DirectInputObject);
    EXPECT_EQ(nullptr, InputState.KeyboardDevice);
    EXPECT_EQ(0, CountJoypads()) << "joystick capabilities fail here";
    int x = 5, y = 5;
    EXPECT_EQ(0, ReadJoypadAnalog(&x, &y, 1));
    EXPECT_EQ(0, x);
    EXPECT_EQ(0, y);
    EXPECT_EQ(0, ReadJoypadAnalog2(NULL, &y, 0x1001));
    EXPECT_EQ(0, ReadMouseButtons());
    EXPECT_EQ(0, StartPadVibration(1, 1000, 100)) << "nothing vibrates in WinMM mode";
    std::string log = ReadLog();
    EXPECT_TRUE(Has(log, "パッドの数は 0 個です\r\n"));
    EXPECT_TRUE(Has(log, "入力関連の初期化をしました\r\n"));
    ShutdownEngine();
    EXPECT_TRUE(Has(ReadLog(), "入力関連の終了処理... 完了\r\n"));
}

TEST_F(InputWindowTest, AWin32KeyboardSettingLeavesTheDirectInputKeyboardUncreated)
{
    SetWin32Keyboard(1);
    ASSERT_EQ(0, InitializeEngine());
    EXPECT_NE(nullptr, InputState.DirectInputObject);
    EXPECT_EQ(nullptr, InputState.KeyboardDevice);
    EXPECT_NE(nullptr, InputState.MouseDevice);
    EXPECT_EQ(0, IsKeyDown(0x01));
    EXPECT_EQ(0, IsKeyDown(300)) << "codes outside the buffer name no key";
    EXPECT_EQ(0, IsKeyDown(-7));
    char keys[256];
    EXPECT_EQ(0, ReadAllKeys(keys));
}

TEST_F(InputWindowTest, FlagMessagesSetAndClearTheFlags)
{
    ASSERT_EQ(0, InitializeEngine());
    Send(WM_KZ_F10_FLAG, 1, 0);
    EXPECT_EQ(1, InputState.F10Flag);
    EXPECT_EQ(0x44, FindPressedKey());
    // Any system command clears it. SC_KEYMENU would open the window's menu loop, which waits
    // for a key that no one presses here once the window is active.
    Send(WM_SYSCOMMAND, SC_RESTORE, 0);
    EXPECT_EQ(0, InputState.F10Flag) << "a system command clears it";
    Send(WM_KZ_F10_FLAG, 1, 0);
    Send(WM_KZ_F10_FLAG, 2, 0);
    EXPECT_EQ(0, InputState.F10Flag);
    Send(WM_KZ_SPARE_INPUT_FLAG, 1, 0);
    EXPECT_EQ(1, InputState.SpareInputFlag);
    Send(WM_KZ_SPARE_INPUT_FLAG, 0, 0);
    EXPECT_EQ(0, InputState.SpareInputFlag);
}

TEST_F(InputWindowTest, ImeMessagesFollowTheEnginesSwitch)
{
    ASSERT_EQ(0, InitializeEngine());
    char name[64];
    EXPECT_EQ(-1, ImeModeName(name)) << "closed";
    // Disabled: every IME message gets 0 and changes nothing.
    EXPECT_EQ(0, Send(WM_IME_NOTIFY, IMN_SETOPENSTATUS, 0));
    EXPECT_EQ(0, ImeState.Open);

    ToggleImeInput(1);
    HWND imeWindow = ImmGetDefaultIMEWnd(WndSettings.MainWindow);
    HIMC context = ImmGetContext(imeWindow);
    ASSERT_NE((HIMC)NULL, context);
    ImmSetOpenStatus(context, TRUE);
    Send(WM_IME_NOTIFY, IMN_SETOPENSTATUS, 0);
    EXPECT_EQ(1, ImeState.Open);
    const struct {
        DWORD Mode;
        const char *Name;
    } modes[] = {
        {0x19, "全角ひらがな"}, {0x0B, "全角カタカナ"}, {0x03, "半角カタカナ"},
        {0x08, "全角英数"},     {0x00, "半角英数"},     {0x10, "半角英数"},
    };
    for (const auto &m : modes) {
        ImmSetConversionStatus(context, m.Mode, 0);
        EXPECT_EQ(0, ImeModeName(name));
        EXPECT_STREQ(m.Name, name) << std::hex << m.Mode;
    }
    ImmReleaseContext(imeWindow, context);

    // No input method here: a candidate notification finds no list and says so.
    EXPECT_EQ(0, Send(WM_IME_NOTIFY, IMN_OPENCANDIDATE, 0));
    EXPECT_EQ(nullptr, ImeState.Candidates);
    EXPECT_TRUE(Has(ReadLog(), "漢字変換候補のデータサイズが０でした"));
    StoreCompositionBytes(ImeState.Composition, "abc", 3);
    Send(WM_IME_STARTCOMPOSITION, 0, 0);
    EXPECT_EQ(0, ImeState.CompositionCursor);
    Send(WM_IME_ENDCOMPOSITION, 0, 0);
    EXPECT_STREQ("", ImeState.Composition);
    EXPECT_EQ(0, Send(WM_IME_COMPOSITION, 0, GCS_COMPSTR | GCS_RESULTSTR | GCS_CURSORPOS | GCS_COMPCLAUSE));
    Send(WM_IME_SETCONTEXT, 1, ISC_SHOWUIALL);

    ToggleImeInput(0);
    EXPECT_EQ(0, ImeState.Enabled);
}

// Types "123" and Enter into whatever entry is focused, once, from the pump.
int TypedInto = -1;
void TypeNumberIntoFocusedEntry()
{
    int active = QueryActiveTextEntry();
    if (active == -1 || active == TypedInto) return;
    TypedInto = active;
    for (const char *p = "123\r"; *p; p++) PushCharQueueUnlocked(*p);
}

TEST_F(InputWindowTest, APromptForANumberReturnsWhatIsTyped)
{
    ASSERT_EQ(0, InitializeEngine());
    TypedInto = -1;
    SetPumpUpkeepHook(TypeNumberIntoFocusedEntry);
    EXPECT_EQ(123, PromptNumberAt(10, 10, 500, -5, 1));
    EXPECT_EQ(-1, QueryActiveTextEntry()) << "the prompt's entry is released";
    EXPECT_EQ(0, ImeState.Enabled) << "the IME switch is restored";

    // Out of range: the prompt asks again; the second answer (12) is taken.
    TypedInto = -1;
    static int round;
    round = 0;
    SetPumpUpkeepHook([] {
        int active = QueryActiveTextEntry();
        if (active == -1 || active == TypedInto) return;
        TypedInto = active;
        for (const char *p = round++ == 0 ? "999\r" : "12\r"; *p; p++) PushCharQueueUnlocked(*p);
    });
    EXPECT_EQ(12, PromptNumberAt(0, 0, 100, -5, 0));

    // Escape with cancelling allowed gives maximum + 1.
    TypedInto = -1;
    SetPumpUpkeepHook([] {
        int active = QueryActiveTextEntry();
        if (active == -1 || active == TypedInto) return;
        TypedInto = active;
        PushCharQueueUnlocked(27);
    });
    EXPECT_EQ(101, PromptNumberAt(0, 0, 100, -5, 1));
    SetPumpUpkeepHook(nullptr);
}
}  // namespace

namespace {
TEST_F(InputWindowTest, APromptForTextRestoresTheSettingsItChanges)
{
    ASSERT_EQ(0, InitializeEngine());
    {
        ApiLockScope lock;
        SetDrawClipRectUnlocked(10, 20, 200, 150);
        SetKeyColorUnlocked(1, 2, 3);
        SetGraphsInSystemMemoryUnlocked(0);
    }
    int screen;
    {
        ApiLockScope lock;
        screen = QueryDrawScreenUnlocked();
    }
    TypedInto = -1;
    SetPumpUpkeepHook([] {
        int active = QueryActiveTextEntry();
        if (active == -1 || active == TypedInto) return;
        TypedInto = active;
        for (const char *p = "ab\x8E\x9A\r"; *p; p++) PushCharQueueUnlocked((unsigned char)*p);
    });
    char buffer[16] = "zzzz";
    EXPECT_EQ(1, PromptStringAt(30, 40, 8, buffer, 0));
    EXPECT_STREQ("ab\x8E\x9A", buffer);
    TypedInto = -1;
    EXPECT_EQ(1, PromptSingleByteStringAt(30, 40, 8, buffer, 0));
    EXPECT_STREQ("ab", buffer) << "the two-byte character is refused";
    SetPumpUpkeepHook(nullptr);

    ApiLockScope lock;
    RECT clip;
    QueryDrawClipRectUnlocked(&clip);
    EXPECT_EQ(10, clip.left);
    EXPECT_EQ(20, clip.top);
    EXPECT_EQ(200, clip.right);
    EXPECT_EQ(150, clip.bottom);
    int r, g, b;
    QueryKeyColorUnlocked(&r, &g, &b);
    EXPECT_EQ(1, r);
    EXPECT_EQ(2, g);
    EXPECT_EQ(3, b);
    EXPECT_EQ(0, QueryGraphsInSystemMemoryUnlocked());
    EXPECT_EQ(0, ImeState.Enabled);
    EXPECT_EQ(screen, QueryDrawScreenUnlocked());
}
}  // namespace

namespace {
TEST_F(InputWindowTest, TextInputMeasuresAndDrawsWithTheDefaultFont)
{
    ASSERT_EQ(0, InitializeEngine());
    int entry = CreateTextEntry(10, 0, 0, 0);
    ASSERT_NE(-1, entry);
    ASSERT_EQ(0, StoreTextEntryString("ab\x8E\x9A", entry));
    FocusTextEntry(entry);
    ApiLockScope lock;
    EXPECT_EQ(16, TextInputDraw.FontSize());
    // Until DirectDraw runs the font cannot measure: widths then read as 0, never -1.
    int two = TextInputDraw.MeasureText("ab", 2);
    EXPECT_GE(two, 0);
    EXPECT_GE(TextInputDraw.MeasureText("ab\x8E\x9A", 4), two);
    EXPECT_EQ(0, TextInputDraw.MeasureText("ab", 0));
    EXPECT_EQ(0, RenderTextEntryUnlocked(10, 10, entry));
    EXPECT_EQ(0, DrawWrappedTextUnlocked(300, 10, 20, "wrapped text", TextInputColors[0]));
}
TEST_F(InputWindowTest, WrappedBoxesAreDrawnWithTheShippedDrawer)
{
    SetUseMemImgScreen(1);
    ASSERT_EQ(0, InitializeEngine());
    ASSERT_EQ(0, SelectDrawScreen(-2));
    EraseDrawScreen();
    int white = PackColor(255, 255, 255), black = GetScreenPixel(0, 0);
    ASSERT_NE(white, black);
    // A box inside the line, and one crossing the right edge of the 320-pixel area, whose
    // hidden 10 pixels go on at the left of the next line (20 pixels lower).
    EXPECT_EQ(0, DrawWrappedBox(10, 10, 30, 20, 20, white, 1));
    EXPECT_EQ(0, DrawWrappedBox(310, 50, 330, 60, 20, white, 1));
    struct Probe {
        int X, Y;
        bool Lit;
    };
    const Probe probes[] = {{10, 10, true},  {29, 19, true},  {30, 15, false}, {20, 20, false},
                            {315, 55, true}, {319, 59, true}, {2, 75, true},   {9, 79, true},
                            {10, 75, false}, {2, 55, false}};
    for (const Probe &p : probes)
        EXPECT_EQ(p.Lit ? white : black, GetScreenPixel(p.X, p.Y)) << p.X << "," << p.Y;
}
}  // namespace

namespace {
// Text entries own their text buffers: none of them outlives the engine, whether the entries were
// made before the start (whose reset forgets them) or while it ran, and however they go.
TEST_F(InputWindowTest, TextEntriesLeaveNoTextBufferBehind)
{
    struct Case {
        const char *Name;
        int BeforeStart;  // entries made before InitializeEngine (else while running)
        int Release;      // 0: none, 1: ReleaseAllTextEntries, 2: ReleaseTextEntry one by one
    } cases[] = {
        {"made before the start, all released", 1, 1},
        {"made before the start, released one by one", 1, 2},
        {"made before the start, never released", 1, 0},
        {"made while running, left to the end", 0, 0},
        {"made while running, released one by one", 0, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        int blocks = QueryTrackedBlockCount();
        int entries[2] = {-1, -1};
        if (c.BeforeStart)
            for (int &e : entries) e = CreateTextEntry(16, 1, 0, 0);
        ASSERT_EQ(0, InitializeEngine());
        if (!c.BeforeStart)
            for (int &e : entries) e = CreateTextEntry(16, 1, 0, 0);
        for (int e : entries) ASSERT_NE(-1, e);
        if (c.Release == 1) {
            EXPECT_EQ(0, ReleaseAllTextEntries());
        }
        if (c.Release == 2)
            for (int e : entries) ReleaseTextEntry(e);
        ShutdownEngine();
        EXPECT_EQ(blocks, QueryTrackedBlockCount()) << "every text buffer is freed";
        // The first entry after a start is the first one of a fresh table.
        if (c.BeforeStart) {
            ASSERT_EQ(0, InitializeEngine());
            EXPECT_EQ(0x50000000, CreateTextEntry(4, 0, 0, 0));
            ShutdownEngine();
            EXPECT_EQ(blocks, QueryTrackedBlockCount());
        }
        DisposeApiLock();
        ClearEngineState();
        SetScreenMode(320, 240, 16, 60);
        ChangeWindowMode(1);
    }
}
}  // namespace

namespace {
// A key on every pump pass, as a held key gives on a machine too busy to pass between its
// repeats. After FloodLimit passes keys come only while an entry has them, so that code which
// clears for as long as keys come still ends and fails the count instead of hanging.
const int FloodLimit = 5000;
int FloodPasses;
char FloodKey;
void TypeOnEveryPass()
{
    if (++FloodPasses < FloodLimit || QueryActiveTextEntry() != -1) PushCharQueueUnlocked(FloodKey);
}

TEST_F(InputWindowTest, ClearingTheQueueEndsWhileKeysKeepComing)
{
    ASSERT_EQ(0, InitializeEngine());
    char buffer[32] = {0};
    struct Case {
        const char *Name;
        char Key;
        int (*Run)(char *buffer);
        int Expected;
    } cases[] = {
        {"ClearCharQueue", 'x', [](char *) { return ClearCharQueue(); }, 0},
        {"CreateTextEntry", 'x',
         [](char *) {
             int entry = CreateTextEntry(8, 1, 0, 0);
             return ReleaseTextEntry(entry);
         },
         0},
        {"PromptStringAt ended by the flood's Enter", '\r', [](char *b) { return PromptStringAt(0, 0, 8, b, 1); }, 1},
        {"PromptNumberAt ended by the flood's Escape", 0x1B, [](char *) { return PromptNumberAt(0, 0, 9, 0, 1); },
         10},
    };
    for (const Case &c : cases) {
        FloodPasses = 0;
        FloodKey = c.Key;
        SetPumpUpkeepHook(TypeOnEveryPass);
        int result = c.Run(buffer);
        SetPumpUpkeepHook(nullptr);
        ClearCharQueue();
        EXPECT_EQ(c.Expected, result) << c.Name;
        // The clearing takes what the first pass queued (one key), one pass each.
        EXPECT_LT(FloodPasses, 20) << c.Name;
    }
}
}  // namespace

namespace {
// Typed text as the main window gets it: WM_CHAR messages carry one byte each, or, as an ANSI
// window gets a double-byte character under Wine, both bytes in one message (lead byte in bits
// 0-7, trail byte in bits 8-15: 0xBE91 for 91 BE). Posted messages arrive through the pump, sent
// ones at once.
struct TypedChar {
    WPARAM Code;
    bool Post;
};

void Deliver(const std::vector<TypedChar> &chars)
{
    for (const TypedChar &c : chars) {
        if (c.Post)
            PostMessageA(WndSettings.MainWindow, WM_CHAR, c.Code, 1);
        else
            SendMessageA(WndSettings.MainWindow, WM_CHAR, c.Code, 1);
    }
    // A pass takes at most six messages.
    for (int i = 0; i < 4; i++) ProcessMessage();
}

// The characters waiting in the key input buffer, taken one whole character at a time.
std::string TakeTypedText()
{
    std::string text;
    char c[2];
    for (int n; (n = PopCharQueue(c, 1)) > 0;) text.append(c, n);
    return text;
}

TEST_F(InputWindowTest, DoubleByteCharactersTypedInArriveWhole)
{
    ASSERT_EQ(0, InitializeEngine());
    ASSERT_EQ("91 BE 98 59 61 62 ", HexBytes("太郎ab")) << "sources are compiled to code page 932";
    const WPARAM ta = 0xBE91, ro = 0x5998;  // 太 (91 BE) and 郎 (98 59) in one message each
    struct Case {
        const char *Name;
        std::vector<TypedChar> Chars;
        const char *Expected;
    } cases[] = {
        {"posted, a message for each character", {{ta, true}, {ro, true}, {'a', true}, {'b', true}}, "太郎ab"},
        {"sent, a message for each character", {{ta, false}, {ro, false}, {'a', false}, {'b', false}}, "太郎ab"},
        {"sent, a message for each byte",
         {{0x91, false}, {0xBE, false}, {0x98, false}, {0x59, false}, {'a', false}, {'b', false}},
         "太郎ab"},
        {"posted, a message for each byte, between single bytes",
         {{'a', true}, {0x91, true}, {0xBE, true}, {'b', true}, {0x98, true}, {0x59, true}},
         "a太b郎"},
        {"both kinds mixed, single bytes between",
         {{'a', false}, {ta, false}, {0x98, false}, {0x59, false}, {'b', false}, {ta, true}, {'c', true}},
         "a太郎b太c"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        // Into the key input buffer.
        ClearCharQueue();
        Deliver(c.Chars);
        EXPECT_EQ(HexBytes(c.Expected), HexBytes(TakeTypedText()));
        // Into a focused text entry.
        int entry = CreateTextEntry(32, 0, 0, 0);
        ASSERT_NE(-1, entry);
        ASSERT_EQ(0, FocusTextEntry(entry));
        Deliver(c.Chars);
        char text[33] = {0};
        ASSERT_EQ(0, FetchTextEntryString(text, entry));
        EXPECT_EQ(HexBytes(c.Expected), HexBytes(text));
        EXPECT_EQ(0, QueryTextEntryState(entry));
        ReleaseTextEntry(entry);
    }
}

TEST_F(InputWindowTest, ADoubleByteCharacterThatDoesNotFitIsDroppedWhole)
{
    ASSERT_EQ(0, InitializeEngine());
    // The buffer holds 1,024 bytes: with 1,022 queued the character fits, with 1,023 neither of
    // its bytes goes in (a lone lead byte would pair with the next byte typed).
    for (int queued : {1022, 1023}) {
        SCOPED_TRACE(queued);
        ClearCharQueue();
        for (int i = 0; i < queued; i++) ASSERT_EQ(0, PushCharQueue('x'));
        Deliver({{0xBE91, true}});
        std::string text = TakeTypedText();
        std::string expected = std::string(queued, 'x') + (queued == 1022 ? "太" : "");
        EXPECT_EQ(expected.size(), text.size());
        EXPECT_TRUE(text == expected) << "ends in " << HexBytes(text.substr(text.size() > 4 ? text.size() - 4 : 0));
        Deliver({{'b', true}});
        EXPECT_EQ("b", TakeTypedText()) << "the next key stands alone";
    }
}
}  // namespace
