#include "input/char_queue.h"
#include "input/ime.h"
#include "input/text_entry.h"
#include "core/engine_steps.h"
#include "core/log.h"
#include "core/message_pump.h"
#include "core/text.h"
#include "core/window_state.h"
#include "font/font.h"

namespace {
struct CharQueueRecord {
    unsigned char Bytes[CHAR_QUEUE_SLOTS];
    int Read, Write;
} Queue;

int IsQueueEmpty() { return Queue.Read == Queue.Write; }
int NextIndex(int i) { return i + 1 == CHAR_QUEUE_SLOTS ? 0 : i + 1; }
int PreviousIndex(int i) { return i == 0 ? CHAR_QUEUE_SLOTS - 1 : i - 1; }

unsigned char TakeByte()
{
    unsigned char c = Queue.Bytes[Queue.Read];
    Queue.Read = NextIndex(Queue.Read);
    return c;
}
}

int IsTextLeadByte(unsigned char c)
{
    const char text[2] = {(char)c, 0};
    return IsLeadByteUnlocked(text, Wnd.CharSetKind);
}

int ResetCharQueue()
{
    NoteEngineStep("ResetCharQueue");
    WriteLogUnlocked("文字コードバッファの初期化を行います... ");
    Queue.Read = Queue.Write = 0;
    ResetImeState();
    ResetTextEntries();
    WriteLogUnlocked("完了しました\n");
    return 0;
}

void ClearTextInputState()
{
    Queue.Read = Queue.Write = 0;
    ZeroMemory(&ImeState, sizeof(ImeState));
    ResetTextEntries();
}

int IsCharQueueFullUnlocked()
{
    return Queue.Write + 1 == Queue.Read || (Queue.Read == 0 && Queue.Write == CHAR_QUEUE_SLOTS - 1);
}

int PushCharQueueUnlocked(int code)
{
    if (IsCharQueueFullUnlocked()) return -1;
    Queue.Bytes[Queue.Write] = (unsigned char)code;
    Queue.Write = NextIndex(Queue.Write);
    return 0;
}

int PushTypedCharUnlocked(WPARAM wParam)
{
    unsigned char lead = (unsigned char)(wParam & 0xFF), trail = (unsigned char)((wParam >> 8) & 0xFF);
    if (!trail) return PushCharQueueUnlocked(lead);
    // A lead byte queued without its trail byte would pair with whatever is typed next.
    int used = (Queue.Write - Queue.Read + CHAR_QUEUE_SLOTS) % CHAR_QUEUE_SLOTS;
    if (used + 2 > CHAR_QUEUE_SLOTS - 1) return -1;
    PushCharQueueUnlocked(lead);
    return PushCharQueueUnlocked(trail);
}

int PeekCharQueueUnlocked(int take)
{
    if (IsQueueEmpty()) return 0;
    signed char c = (signed char)Queue.Bytes[Queue.Read];
    if (take) Queue.Read = NextIndex(Queue.Read);
    if (c == -1) WriteLogUnlocked("文字バッファエラー\n");
    return c;
}

int IsEditCodeUnlocked(int code)
{
    switch (code & 0xFF) {
    case EDIT_CODE_DELETE:
    case EDIT_CODE_RIGHT:
    case EDIT_CODE_LEFT:
    case EDIT_CODE_UP:
    case EDIT_CODE_DOWN: return 1;
    }
    return 0;
}

int PopCharQueueUnlocked(char *buffer, int take)
{
    if (!buffer) return -1;
    buffer[0] = buffer[1] = 0;
    if (IsQueueEmpty()) return 0;
    unsigned char first = TakeByte();
    buffer[0] = (char)first;
    int count = 1;
    if (!IsEditCodeUnlocked(first) && IsTextLeadByte(first)) {
        if (IsQueueEmpty()) {
            // The trail byte has not arrived: the lead byte stays queued.
            Queue.Read = PreviousIndex(Queue.Read);
            buffer[0] = 0;
            return 0;
        }
        buffer[1] = (char)Queue.Bytes[Queue.Read];
        if (take) Queue.Read = NextIndex(Queue.Read);
        count = 2;
    }
    if (!take) Queue.Read = PreviousIndex(Queue.Read);
    return count;
}

int ClearCharQueueUnlocked()
{
    if (ProcessMessageUnlocked() == 0) {
        // Only the bytes queued by the first pass are taken one pass at a time: whatever comes
        // during those passes is dropped with them below, and keys that keep coming faster than
        // a pass (a held key on a busy machine) cannot keep the clearing going.
        int pending = (Queue.Write - Queue.Read + CHAR_QUEUE_SLOTS) % CHAR_QUEUE_SLOTS;
        for (; pending > 0 && !IsQueueEmpty(); pending--) {
            unsigned char c = TakeByte();
            if (c == 0xFF) WriteLogUnlocked("文字バッファエラー\n");
            if (c == 0 || ProcessMessageUnlocked() != 0) break;
        }
    }
    Queue.Read = Queue.Write = 0;
    return 0;
}

int WaitCharQueueByteUnlocked(int take)
{
    // Without the engine's window no character can come: nothing to wait for.
    if (!WndSettings.MainWindow) return 0;
    if (ProcessMessageUnlocked() != 0) return 0;
    for (;;) {
        if (!IsQueueEmpty()) {
            int c = PeekCharQueueUnlocked(take);
            if (c != 0) return c;
            // A zero byte left at the front would be looked at forever: drop it.
            if (!take) TakeByte();
        }
        if (ProcessMessageUnlocked() != 0) return 0;
    }
}

int WaitPopCharQueueUnlocked(char *buffer, int take)
{
    if (!buffer) return -1;
    if (!WndSettings.MainWindow) {
        buffer[0] = buffer[1] = 0;
        return 0;
    }
    if (ProcessMessageUnlocked() != 0) {
        buffer[0] = buffer[1] = 0;
        return 0;
    }
    for (;;) {
        int n = PopCharQueueUnlocked(buffer, take);
        if (n) return n;
        if (ProcessMessageUnlocked() != 0) return 0;
    }
}

int CharCountToByteCountUnlocked(const char *text, int n)
{
    if (!text) return -1;
    int bytes = 0;
    for (int i = 0; i < n && text[bytes]; i++)
        bytes += IsTextLeadByte((unsigned char)text[bytes]) && text[bytes + 1] ? 2 : 1;
    return bytes;
}

int ByteCountToCharCountUnlocked(const char *text, int n)
{
    if (!text) return -1;
    int bytes = 0, chars = 0;
    while (bytes < n && text[bytes]) {
        bytes += IsTextLeadByte((unsigned char)text[bytes]) && text[bytes + 1] ? 2 : 1;
        chars++;
    }
    return chars;
}
