#include "input/char_queue.h"
#include "core/api_lock.h"
#include "core/engine_steps.h"
#include "core/log.h"

namespace {
struct CharQueueRecord {
    unsigned char Bytes[CHAR_QUEUE_SLOTS];
    int Read, Write;
} Queue;
}

int ResetCharQueue()
{
    NoteEngineStep("ResetCharQueue");
    WriteLogUnlocked("文字コードバッファの初期化を行います... ");
    Queue.Read = Queue.Write = 0;
    WriteLogUnlocked("完了しました\n");
    return 0;
}

int IsCharQueueFullUnlocked()
{
    return Queue.Write + 1 == Queue.Read || (Queue.Read == 0 && Queue.Write == CHAR_QUEUE_SLOTS - 1);
}

int PushCharQueueUnlocked(int code)
{
    if (IsCharQueueFullUnlocked()) return -1;
    Queue.Bytes[Queue.Write] = (unsigned char)code;
    Queue.Write = (Queue.Write + 1) % CHAR_QUEUE_SLOTS;
    return 0;
}

int PushCharQueue(int code)
{
    ApiLockScope lock;
    return PushCharQueueUnlocked(code);
}

int PeekCharQueueUnlocked(int take)
{
    if (Queue.Read == Queue.Write) return 0;
    signed char c = (signed char)Queue.Bytes[Queue.Read];
    if (take) Queue.Read = (Queue.Read + 1) % CHAR_QUEUE_SLOTS;
    if (c == -1) WriteLogUnlocked("文字バッファエラー\n");
    return c;
}

int PeekCharQueue(int take)
{
    ApiLockScope lock;
    return PeekCharQueueUnlocked(take);
}
