/*
 * Lets the user edit lines of text held in a fixed set of records, reached through checked
 * handles. Characters and edit codes come from the shared character queue: FeedTextEntryUnlocked
 * pops them and ApplyTextEntryChar changes the text and cursor of the one active entry, until
 * Enter or an allowed Escape ends it. An entry is created, focused, fed, then read and released;
 * creating it does not focus it. Creation makes sure the IME is on, and releasing the last entry
 * turns it off.
 */
#include "input/text_entry.h"
#include "input/char_queue.h"
#include "input/ime.h"
#include "input/input_device.h"
#include "input/text_input_draw.h"
#include "core/engine_steps.h"
#include "core/memory.h"
#include "core/text.h"
#include "graphics/engine_handle.h"
#include <string.h>

namespace {
TextEntryRecord Records[MAX_TEXT_ENTRIES];
void *Slots[MAX_TEXT_ENTRIES];
unsigned short Serials[MAX_TEXT_ENTRIES];
EngineHandleTable Entries = {HandleKindTextEntry, MAX_TEXT_ENTRIES, Slots, Serials, 0, 0, 0};
int ActiveEntry = -1;

// A lead byte with nothing after it counts as one byte, so a walk does not step over the
// terminator.
int CharSizeAt(const char *text, int pos)
{
    return IsTextLeadByte((unsigned char)text[pos]) && text[pos + 1] ? 2 : 1;
}

// Start of the character that ends at or crosses `pos`, found by walking from the text's start:
// a trail byte can look like a lead byte, so looking back one byte is not enough.
int PreviousCharStart(const char *text, int pos)
{
    // With a two-byte character followed by 'a' and pos 3, p goes from 0 to 2, where next reaches
    // 3, and 2 is returned.
    int p = 0;
    for (;;) {
        int next = p + CharSizeAt(text, p);
        if (next >= pos) return p;
        p = next;
    }
}

void RemoveBytes(TextEntryRecord *e, int at, int count)
{
    // The + 1 carries the terminator along. The cursor is left to the caller: backspace moves it,
    // delete does not.
    memmove(e->Text + at, e->Text + at + count, (size_t)(e->Length - at - count + 1));
    e->Length -= count;
}

void InsertChar(TextEntryRecord *e, const char *ch, int n)
{
    unsigned char first = (unsigned char)ch[0];
    if (e->NumbersOnly && !((first >= '0' && first <= '9') || (first == '-' && e->Cursor == 0)))
        return;
    if (e->SingleByteOnly && n == 2) return;
    // A character that cannot fit even in an empty entry is refused.
    if (n > e->MaxLength) return;
    // A full entry gives up its last character for the new one. With MaxLength 3 and "abc", typing
    // 'd' at the end leaves "abd"; typing 'X' with the cursor at 1 leaves "aXb".
    while (e->Length + n > e->MaxLength) {
        int last = PreviousCharStart(e->Text, e->Length);
        int size = e->Length - last;
        int atEnd = e->Cursor == e->Length;
        e->Text[last] = 0;
        e->Length = last;
        if (atEnd || e->Cursor > e->Length) e->Cursor -= size;
        if (e->Cursor < 0) e->Cursor = 0;
    }
    memmove(e->Text + e->Cursor + n, e->Text + e->Cursor, (size_t)(e->Length - e->Cursor + 1));
    memcpy(e->Text + e->Cursor, ch, (size_t)n);
    e->Cursor += n;
    e->Length += n;
}
}

void ResetTextEntries()
{
    // Entries made before the engine started (or left over from an earlier run) still own their
    // text; the reset forgets their handles, so it frees the text too.
    for (int slot = 0; slot < MAX_TEXT_ENTRIES; slot++)
        if (Records[slot].Text) TrackedFreeUnlocked(Records[slot].Text);
    // Clears the freed Text pointers too, or the next reset would free them again.
    ZeroMemory(Records, sizeof(Records));
    ResetEngineHandleTable(&Entries);
    ActiveEntry = -1;
}

TextEntryRecord *FindTextEntry(int handle)
{
    return (TextEntryRecord *)FindEngineHandleRecord(&Entries, handle);
}

int QueryActiveTextEntry() { return ActiveEntry; }

void ResumeTextEntryUnlocked(int handle)
{
    if (ActiveEntry == -1 && handle != -1 && FindTextEntry(handle)) ActiveEntry = handle;
}

int CreateTextEntryUnlocked(int maxLength, int cancelAllowed, int singleByteOnly, int numbersOnly)
{
    if (maxLength < 0 || maxLength > MAX_TEXT_ENTRY_LENGTH) return -1;
    int slot = 0;
    while (slot < MAX_TEXT_ENTRIES && Slots[slot]) slot++;
    if (slot == MAX_TEXT_ENTRIES) return -1;
    TextEntryRecord *e = &Records[slot];
    ZeroMemory(e, sizeof(*e));
    e->Text = (char *)TrackedCallocUnlocked((size_t)maxLength + 1, "", 0);
    if (!e->Text) return -1;
    e->MaxLength = maxLength;
    e->CancelAllowed = cancelAllowed;
    e->SingleByteOnly = singleByteOnly;
    e->NumbersOnly = numbersOnly;
    e->Used = 1;
    // Searching from slot 0 gives the lowest free slot, the one found above.
    Entries.NextHint = Entries.Size;
    int handle = IssueEngineHandle(&Entries, e, &e->CheckId);
    if (!ImeState.Enabled) ToggleImeInputUnlocked(1);
    // Keys typed before the entry existed must not end up in it; this also drops those still
    // waiting for another entry.
    ClearCharQueueUnlocked();
    return handle;
}

int ReleaseTextEntryUnlocked(int handle)
{
    // The record lives in the static array, so it can still be read after its handle is gone.
    TextEntryRecord *e = (TextEntryRecord *)ReleaseEngineHandle(&Entries, handle);
    if (!e) return -1;
    TrackedFreeUnlocked(e->Text);
    ZeroMemory(e, sizeof(*e));
    if (handle == ActiveEntry) ActiveEntry = -1;
    if (Entries.UsedCount == 0) ToggleImeInputUnlocked(0);
    return 0;
}

int ReleaseAllTextEntriesUnlocked()
{
    NoteEngineStep("ReleaseAllTextEntries");
    for (int slot = 0; slot < MAX_TEXT_ENTRIES; slot++) {
        int handle = EngineHandleAtSlot(&Entries, slot);
        if (handle != -1) ReleaseTextEntryUnlocked(handle);
    }
    ActiveEntry = -1;
    return 0;
}

int FocusTextEntryUnlocked(int handle)
{
    TextEntryRecord *e = FindTextEntry(handle);
    if (!e) return -1;
    ActiveEntry = handle;
    // Clearing the end flags lets a finished entry be edited again, with its text and cursor as
    // they were.
    e->Ended = e->Cancelled = 0;
    RestartCursorBlink();
    return 0;
}

int QueryTextEntryStateUnlocked(int handle)
{
    TextEntryRecord *e = FindTextEntry(handle);
    if (!e) return -1;
    // A cancel sets Ended as well, so it has to be tested first.
    if (e->Cancelled) return 2;
    return e->Ended ? 1 : 0;
}

void ApplyTextEntryChar(TextEntryRecord *e, const char *ch, int n)
{
    switch ((unsigned char)ch[0]) {
    case 8:
        if (e->Cursor > 0) {
            int start = PreviousCharStart(e->Text, e->Cursor);
            RemoveBytes(e, start, e->Cursor - start);
            e->Cursor = start;
        }
        break;
    case EDIT_CODE_DELETE:
        if (e->Cursor < e->Length) RemoveBytes(e, e->Cursor, CharSizeAt(e->Text, e->Cursor));
        break;
    case EDIT_CODE_RIGHT:
        if (e->Cursor < e->Length) e->Cursor += CharSizeAt(e->Text, e->Cursor);
        break;
    case EDIT_CODE_LEFT:
        if (e->Cursor > 0) e->Cursor = PreviousCharStart(e->Text, e->Cursor);
        break;
    // Caught here so that these codes are not inserted as text.
    case 9:
    case EDIT_CODE_UP:
    case EDIT_CODE_DOWN: break;
    case 13: e->Ended = 1; break;
    case 27:
        if (e->CancelAllowed) e->Cancelled = e->Ended = 1;
        break;
    default: InsertChar(e, ch, n); break;
    }
}

int FeedTextEntryUnlocked()
{
    if (ActiveEntry == -1) return 0;
    TextEntryRecord *e = FindTextEntry(ActiveEntry);
    if (!e) return -1;
    // Stops at the character that ends the entry; what follows it stays queued.
    while (!e->Ended) {
        char ch[2];
        int n = PopCharQueueUnlocked(ch, 1);
        if (n == 0) break;
        RestartCursorBlink();
        ApplyTextEntryChar(e, ch, n);
    }
    return 0;
}

int RenderTextEntryUnlocked(int x, int y, int handle)
{
    TextEntryRecord *e = FindTextEntry(handle);
    if (!e || e->Ended) return -1;
    TextureGraphsOffScope textureOff;
    int size = TextInputDraw.FontSize();
    if (CursorBlink.On) {
        DWORD now = ReadInputClock();
        // Entries share one blink clock. The unsigned difference stays right when the clock wraps
        // past zero.
        if ((int)(now - CursorBlink.Start) > CursorBlink.Interval) {
            CursorBlink.Visible = !CursorBlink.Visible;
            CursorBlink.Start = now;
        }
    } else {
        CursorBlink.Visible = 1;
    }
    int cursorX = x + TextInputDraw.MeasureText(e->Text, e->Cursor);
    // The division drops its remainder first: size 16 gives 16 + 3 * 1 = 19, size 24 gives 30.
    int lineHeight = size + 3 * (size / 10);
    if (CursorBlink.Visible)
        DrawWrappedBoxUnlocked(cursorX, y, cursorX + 2, y + size, lineHeight, TextInputColors[1], 1);
    DrawWrappedTextUnlocked(x, y, lineHeight, e->Text, TextInputColors[0]);
    if (handle == ActiveEntry) RenderImeCompositionUnlocked(cursorX, y, 5);
    return 0;
}

int StoreTextEntryStringUnlocked(const char *text, int handle)
{
    TextEntryRecord *e = FindTextEntry(handle);
    if (!e || !text) return -1;
    size_t length = strlen(text);
    // Too long a text is refused whole, not cut. The number and single-byte limits apply to typing
    // and are not checked here.
    if (length > (size_t)e->MaxLength) return -1;
    memcpy(e->Text, text, length + 1);
    e->Length = e->Cursor = (int)length;
    RestartCursorBlink();
    return 0;
}

int StoreTextEntryNumberUnlocked(int number, int handle)
{
    char text[40];
    FormatInt(number, text, 10);
    return StoreTextEntryStringUnlocked(text, handle);
}

int FetchTextEntryStringUnlocked(char *buffer, int handle)
{
    TextEntryRecord *e = FindTextEntry(handle);
    if (!e || !buffer) return -1;
    // The buffer needs room for Length + 1 bytes, at most MaxLength + 1.
    memcpy(buffer, e->Text, (size_t)e->Length + 1);
    return 0;
}

int FetchTextEntryNumberUnlocked(int handle)
{
    TextEntryRecord *e = FindTextEntry(handle);
    // An entry that holds the number -1 reads the same as this failure.
    if (!e) return -1;
    return ParseInt(e->Text);
}
