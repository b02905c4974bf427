/*
 * Keeps a common-controls toolbar as a child of the main window, along with a record of its items.
 * Creating the bar loads an image strip, makes the toolbar or swaps its images, and refits the
 * main window; buttons are then appended to toolbar and record alike. A click arrives as a
 * command, is latched in the record and is handed out by the next query. The public calls take the
 * engine lock and pass on to their Unlocked twins, which leave locking to the caller.
 */
#include "core/button_bar.h"
#include "core/api_lock.h"
#include "core/log.h"
#include "core/window_mode.h"
#include "core/window_state.h"
#include "graphics/dib_file.h"
#include <commctrl.h>
#include <string.h>

// The style kind of the window style table used while a bar exists.
#define BUTTON_BAR_STYLE_KIND 6

// Item i of the toolbar is Buttons[i], and only the first Count entries mean anything. Exists and
// Window are set and cleared together. The bitmap belongs to this record and is deleted here once
// the toolbar no longer uses it.
static struct {
    int Exists;
    HWND Window;
    HBITMAP Bitmap;
    int Count;
    ButtonBarButton Buttons[MAX_BUTTON_BAR_ITEMS];
} Bar;

void ClearButtonBarRecord() { ZeroMemory(&Bar, sizeof(Bar)); }

static const BYTE TypeStyles[4] = {TBSTYLE_BUTTON, TBSTYLE_CHECK, TBSTYLE_CHECKGROUP, TBSTYLE_SEP};

static BYTE AppendStateBits(int type, int state)
{
    static const BYTE push[4] = {0x04, 0x04, 0x10, 0x02};
    static const BYTE toggle[4] = {0x04, 0x05, 0x10, 0x01};
    return type == BUTTON_TOGGLE || type == BUTTON_GROUP_TOGGLE ? toggle[state] : push[state];
}

static BYTE ChangeStateBits(int type, int state)
{
    switch (state) {
    case 0: return TBSTATE_ENABLED;
    // A push button is held down by the pressed bit, a toggle by the checked bit.
    case 1: return type == BUTTON_PUSH ? (TBSTATE_ENABLED | TBSTATE_PRESSED) : (TBSTATE_ENABLED | TBSTATE_CHECKED);
    case 2: return TBSTATE_INDETERMINATE;
    case 3: return TBSTATE_INDETERMINATE | TBSTATE_PRESSED;
    default: return TBSTATE_ENABLED;  // a state outside 0-3 shows the button up
    }
}

int FindButtonBarButton(int id)
{
    // Gaps are recorded with Id 0, so without the type test a search for button 0 could return a
    // gap. Of buttons sharing an ID, the one appended first is found.
    for (int i = 0; i < Bar.Count; i++)
        if (Bar.Buttons[i].Type != BUTTON_GAP && Bar.Buttons[i].Id == id) return i;
    return -1;
}

HWND QueryButtonBarWindow() { return Bar.Exists ? Bar.Window : NULL; }

int QueryButtonBarHeight()
{
    if (!Bar.Exists || !Bar.Window) return 0;
    RECT r;
    if (!GetWindowRect(Bar.Window, &r)) return 0;
    return r.bottom - r.top;
}

static void RemoveBar()
{
    // The default handling of WM_CLOSE destroys the window; DestroyWindow covers the case where it
    // is still there. The bitmap goes after the window, which draws from it.
    SendMessageA(Bar.Window, WM_CLOSE, 0, 0);
    if (IsWindow(Bar.Window)) DestroyWindow(Bar.Window);
    Bar.Window = NULL;
    if (Bar.Bitmap) DeleteObject(Bar.Bitmap);
    Bar.Bitmap = NULL;
    Bar.Exists = 0;
    Bar.Count = 0;
}

int CreateButtonBarUnlocked(const char *bitmapFile, int imageCount)
{
    // A null name with no bar is a removal with nothing to remove, so it succeeds.
    if (!WndSettings.Windowed || (!bitmapFile && !Bar.Exists)) return 0;
    // The image width is the strip's width divided by the count.
    if (bitmapFile && imageCount <= 0) return -1;
    // The old buttons go before the file is read, so a failed read leaves an existing bar in place
    // but empty. The -1 for a missing bar does not matter here.
    ClearButtonBarUnlocked();
    if (bitmapFile) {
        HBITMAP bitmap = ReadImageFileAsDIBUnlocked(bitmapFile, 0, NULL);
        if (!bitmap) return WriteLogFormat("ツールバーのボタン用のビットマップファイルの読み込みに失敗しました\n");
        BITMAP info;
        memset(&info, 0, sizeof(info));
        GetObjectA(bitmap, sizeof(info), &info);
        if (Bar.Exists) {
            TBREPLACEBITMAP replace;
            replace.hInstOld = NULL;
            replace.nIDOld = (UINT_PTR)Bar.Bitmap;
            replace.hInstNew = NULL;
            replace.nIDNew = (UINT_PTR)bitmap;
            replace.nButtons = imageCount;
            SendMessageA(Bar.Window, TB_REPLACEBITMAP, 0, (LPARAM)&replace);
            // The toolbar needs the old handle to know which images to replace, so the old bitmap
            // is deleted only after the message.
            DeleteObject(Bar.Bitmap);
        } else {
            InitCommonControls();
            HWND window = CreateWindowExA(0, TOOLBARCLASSNAMEA, NULL, WS_CHILD | WS_VISIBLE, 0, 0, 0, 0,
                                          WndSettings.MainWindow, NULL, GetModuleHandleA(NULL), NULL);
            if (!window) {
                // The record does not hold the bitmap yet, so this failure path has to free it.
                DeleteObject(bitmap);
                return WriteLogFormat("ツールバーウインドウの作成に失敗しました\n");
            }
            // The record's size on the platform (20 bytes on 32-bit Windows).
            SendMessageA(window, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
            Bar.Window = window;
            Bar.Exists = 1;
            TBADDBITMAP add;
            add.hInst = NULL;
            add.nID = (UINT_PTR)bitmap;
            SendMessageA(window, TB_ADDBITMAP, (WPARAM)imageCount, (LPARAM)&add);
            Bar.Count = 0;
        }
        Bar.Bitmap = bitmap;
        // A strip 160 wide and 16 high with 10 images gives cells of 16 by 16; a remainder of the
        // division is dropped.
        SendMessageA(Bar.Window, TB_SETBITMAPSIZE, 0, MAKELONG(info.bmWidth / imageCount, info.bmHeight));
        WndSettings.StyleKind = BUTTON_BAR_STYLE_KIND;
        RestyleMainWindow();
        if (WndSettings.MainWindow) UpdateWindow(WndSettings.MainWindow);
    } else {
        RemoveBar();
    }
    FitMainWindow();
    return 0;
}

int CreateButtonBar(const char *bitmapFile, int imageCount)
{
    ApiLockScope lock;
    return CreateButtonBarUnlocked(bitmapFile, imageCount);
}

// Expects an existing bar, a free entry and values the caller has already checked.
static int AddItem(int type, int state, int image, int id)
{
    TBBUTTON button;
    memset(&button, 0, sizeof(button));
    button.iBitmap = type == BUTTON_GAP ? 0 : image;
    // Button 3 becomes command 0x503; HandleButtonBarCommand takes the base off again.
    button.idCommand = type == BUTTON_GAP ? 0 : id + BUTTON_BAR_COMMAND_BASE;
    button.fsState = type == BUTTON_GAP ? TBSTATE_ENABLED : AppendStateBits(type, state);
    button.fsStyle = TypeStyles[type];
    SendMessageA(Bar.Window, TB_ADDBUTTONSA, 1, (LPARAM)&button);
    ButtonBarButton &r = Bar.Buttons[Bar.Count++];
    r.Id = id;
    r.Image = image;
    r.Type = type;
    r.State = state;
    r.Clicked = 0;
    return 0;
}

int AppendButtonBarButtonUnlocked(int type, int state, int image, int id)
{
    if (!Bar.Exists) return -1;
    if (Bar.Count >= MAX_BUTTON_BAR_ITEMS)
        return WriteLogFormat("ツールバーのボタンの数が最大数の %d に達している為ボタンを追加できませんでした\n",
                              MAX_BUTTON_BAR_ITEMS);
    if (type < 0 || type > 3)
        return WriteLogFormat("ツールバーのボタン追加関数において Type の値が不正な値 %d となっています\n", type);
    if (state < 0 || state > 3)
        return WriteLogFormat("ツールバーのボタン追加関数において State の値が不正な値 %d となっています\n", state);
    return AddItem(type, state, image, id);
}

int AppendButtonBarButton(int type, int state, int image, int id)
{
    ApiLockScope lock;
    return AppendButtonBarButtonUnlocked(type, state, image, id);
}

int AppendButtonBarGapUnlocked()
{
    if (!Bar.Exists) return -1;
    if (Bar.Count >= MAX_BUTTON_BAR_ITEMS)
        return WriteLogFormat("ツールバーのアイテムの数が最大数の %d に達している為隙間を追加できませんでした\n",
                              MAX_BUTTON_BAR_ITEMS);
    return AddItem(BUTTON_GAP, 0, 0, 0);
}

int AppendButtonBarGap() { ApiLockScope lock; return AppendButtonBarGapUnlocked(); }

static int FindOrLog(int id)
{
    int index = FindButtonBarButton(id);
    if (index < 0) WriteLogFormat("指定のＩＤ %d を持ったツールバーのボタンがありませんでした\n", id);
    return index;
}

int QueryButtonBarButtonUnlocked(int id)
{
    if (!Bar.Exists) return -1;
    int index = FindOrLog(id);
    if (index < 0) return -1;
    ButtonBarButton &b = Bar.Buttons[index];
    if (b.Type == BUTTON_PUSH) {
        // A button set down reads 1 on each poll and a disabled one 0, whatever clicks came
        // before.
        if (b.State != 0) return b.State == 1;
        // Reading takes the click: two clicks between polls are reported once.
        int clicked = b.Clicked;
        b.Clicked = 0;
        return clicked;
    }
    // The user flips toggles in the toolbar without the record's State changing, so the toolbar
    // itself is asked.
    LRESULT state = SendMessageA(Bar.Window, TB_GETSTATE, (WPARAM)(id + BUTTON_BAR_COMMAND_BASE), 0);
    // -1 means the toolbar has no such command; as all its bits are set, it would otherwise pass
    // for a button that is down.
    return state != -1 && (state & (TBSTATE_CHECKED | TBSTATE_PRESSED)) ? 1 : 0;
}

int QueryButtonBarButton(int id) { ApiLockScope lock; return QueryButtonBarButtonUnlocked(id); }

int ChangeButtonBarButtonUnlocked(int id, int state)
{
    if (!Bar.Exists) return -1;
    int index = FindOrLog(id);
    if (index < 0) return -1;
    ButtonBarButton &b = Bar.Buttons[index];
    b.State = state;
    // A click made before the change must not be reported after it.
    b.Clicked = 0;
    SendMessageA(Bar.Window, TB_SETSTATE, (WPARAM)(id + BUTTON_BAR_COMMAND_BASE),
                 MAKELONG(ChangeStateBits(b.Type, state), 0));
    return 0;
}

int ChangeButtonBarButton(int id, int state)
{
    ApiLockScope lock;
    return ChangeButtonBarButtonUnlocked(id, state);
}

int ClearButtonBarUnlocked()
{
    if (!Bar.Exists) return -1;
    // Item 0 is deleted each time because the remaining items move down: three buttons take three
    // deletions at index 0.
    for (int i = 0; i < Bar.Count; i++) SendMessageA(Bar.Window, TB_DELETEBUTTON, 0, 0);
    Bar.Count = 0;
    return 0;
}

int ClearButtonBar() { ApiLockScope lock; return ClearButtonBarUnlocked(); }

int HandleButtonBarCommand(WPARAM wParam)
{
    int command = (int)LOWORD(wParam);
    if (!Bar.Exists || command < BUTTON_BAR_COMMAND_BASE) return 0;
    int index = FindButtonBarButton(command - BUTTON_BAR_COMMAND_BASE);
    if (index < 0) return 0;
    ButtonBarButton &b = Bar.Buttons[index];
    // Toggles are not latched, since their state can be read from the toolbar; their command still
    // counts as handled.
    if (b.Type == BUTTON_PUSH && b.State == 0) b.Clicked = 1;
    return 1;
}

void ForwardSizeToButtonBar(WPARAM wParam, LPARAM lParam)
{
    if (Bar.Exists && Bar.Window) SendMessageA(Bar.Window, WM_SIZE, wParam, lParam);
}

void EndButtonBar()
{
    if (!Bar.Exists) return;
    // Off the main thread (a fatal exit on the pump thread) the bar's window belongs to a thread
    // that waits for the lock: sending it anything would wait for ever. The process ends next,
    // so only the engine's own record and bitmap are let go.
    if (!IsMainThread()) {
        if (Bar.Bitmap) DeleteObject(Bar.Bitmap);
        Bar.Bitmap = NULL;
        Bar.Window = NULL;
        Bar.Exists = 0;
        Bar.Count = 0;
        return;
    }
    ClearButtonBarUnlocked();
    // The toolbar is a child of the main window: in full screen it goes with it, and the bar's
    // state must not outlive it.
    RemoveBar();
    if (WndSettings.Windowed) FitMainWindow();
}
