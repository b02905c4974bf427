// Text entries: up to 20 engine-held lines of text that the user edits by typing, fed from the
// character queue on every pump pass; and the blocking prompts built on them.
#pragma once

#define MAX_TEXT_ENTRIES 20
// The longest text an entry takes, in bytes (its buffer is allocated whole at creation): far
// beyond any typed line, yet a wild length cannot make every entry allocate gigabytes.
#define MAX_TEXT_ENTRY_LENGTH (1 << 20)

struct TextEntryRecord {
    int Used;
    int CheckId;
    int Ended;
    int Cancelled;
    int Length;
    int MaxLength;
    int Cursor;           // byte position, 0..Length
    char *Text;           // MaxLength + 1 bytes, tracked
    int CancelAllowed;
    int SingleByteOnly;
    int NumbersOnly;
};

// Clears every entry (freeing the text of those still held, such as entries made before the
// engine started), the check counter and the active entry.
void ResetTextEntries();
// The record of a valid handle, or none.
TextEntryRecord *FindTextEntry(int handle);
// The focused entry's handle, or -1.
int QueryActiveTextEntry();
// Makes `handle` the active entry again, as it stands (not restarted), when no entry is active
// and it still exists; a prompt started from inside another one hands the keys back this way.
void ResumeTextEntryUnlocked(int handle);

int CreateTextEntryUnlocked(int maxLength, int cancelAllowed, int singleByteOnly, int numbersOnly);
int ReleaseTextEntryUnlocked(int handle);
int ReleaseAllTextEntriesUnlocked();
int FocusTextEntryUnlocked(int handle);
int QueryTextEntryStateUnlocked(int handle);
int FeedTextEntryUnlocked();
int RenderTextEntryUnlocked(int x, int y, int handle);
int StoreTextEntryStringUnlocked(const char *text, int handle);
int StoreTextEntryNumberUnlocked(int number, int handle);
int FetchTextEntryStringUnlocked(char *buffer, int handle);
int FetchTextEntryNumberUnlocked(int handle);
// Applies one character (1 or 2 bytes) or edit code to an entry as typing does.
void ApplyTextEntryChar(TextEntryRecord *entry, const char *ch, int n);
