// Loop marks of a looping stream sound: every place in the buffer where the data started again
// from the first input and the cursor has not yet come. The refill writes three to four seconds
// ahead, so a loop shorter than that has several marks waiting at once; the played-time counter
// restarts at each as the cursor reaches it, and a sound that loses its buffer reads back over
// every restart written ahead of the cursor.
#include "sound/sound_record.h"

static unsigned int BufferSize(const SoundRecord *record)
{
    return record->StreamBufferSize > 0 ? (unsigned int)record->StreamBufferSize : 1;
}

void ClearLoopMarks(SoundRecord *record)
{
    record->MarkRunCount = 0;
}

int CountLoopMarks(const SoundRecord *record)
{
    long long count = 0;
    for (int i = 0; i < record->MarkRunCount; ++i) count += record->MarkRuns[i].Count;
    return count > 0x7FFFFFFF ? 0x7FFFFFFF : (int)count;
}

void AddLoopMark(SoundRecord *record, unsigned int offset)
{
    unsigned int size = BufferSize(record);
    // The end of the buffer is its start.
    offset %= size;
    if (record->MarkRunCount > 0) {
        LoopMarkRun *run = &record->MarkRuns[record->MarkRunCount - 1];
        unsigned int newest = (unsigned int)((run->First + (unsigned long long)(run->Count - 1) * run->Step) % size);
        unsigned int step = (offset + size - newest) % size;
        if (run->Count == 1 && step != 0) {
            run->Step = step;
            run->Count = 2;
            return;
        }
        // Rounds of unequal lengths each open a run. With every run taken (rounds that keep
        // changing length) the mark joins the last run at its step: the count of restarts stays
        // exact, the place of such a mark is that step's.
        if ((run->Count > 1 && step == run->Step) || record->MarkRunCount == MAX_LOOP_MARK_RUNS) {
            run->Count++;
            return;
        }
    }
    LoopMarkRun *run = &record->MarkRuns[record->MarkRunCount++];
    run->First = offset;
    run->Step = 0;
    run->Count = 1;
}

int DropNewestLoopMark(SoundRecord *record)
{
    if (record->MarkRunCount == 0) return 0;
    LoopMarkRun *run = &record->MarkRuns[record->MarkRunCount - 1];
    if (--run->Count == 0) record->MarkRunCount--;
    return 1;
}

int PassLoopMarks(SoundRecord *record, unsigned int last, unsigned int moved, unsigned int *sinceLatest)
{
    unsigned int size = BufferSize(record);
    last %= size;
    int passed = 0;
    unsigned int latest = 0;
    while (record->MarkRunCount > 0) {
        LoopMarkRun *run = &record->MarkRuns[0];
        // Every kept mark lies less than a buffer ahead of the last cursor; one standing at it was
        // written where the cursor had caught up with the data, and is reached by any move.
        unsigned int distance = (run->First + size - last) % size;
        if (distance > moved) break;
        unsigned int reached = run->Step ? (moved - distance) / run->Step + 1 : 1;
        if (reached > run->Count) reached = run->Count;
        latest = distance + (reached - 1) * run->Step;
        passed = 1;
        run->Count -= reached;
        if (run->Count > 0) {
            run->First = (unsigned int)((run->First + (unsigned long long)reached * run->Step) % size);
            break;
        }
        for (int i = 1; i < record->MarkRunCount; ++i) record->MarkRuns[i - 1] = record->MarkRuns[i];
        record->MarkRunCount--;
    }
    if (passed) *sinceLatest = moved - latest;
    return passed;
}
