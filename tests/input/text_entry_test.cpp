/*
 * Checks text entries, the editable fields identified by handles, from creation and focus through
 * editing to release. Typed bytes go into the shared character queue, a feed call moves them into
 * the focused entry, and the tests then read back its text, cursor and state. An entry has to be
 * created and then focused before typed bytes reach it, and creating one empties the queue. The
 * queue, the entry table and the IME state outlive a single test, so the fixture resets the queue
 * before each test and releases the entries after it.
 */
#include <gtest/gtest.h>
#include "core/log_capture.h"
#include "input/char_queue.h"
#include "input/ime.h"
#include "input/input_device.h"
#include "input/input_api.h"
#include "input/text_entry.h"
#include <string.h>
#include <string>

namespace {
class TextEntryTest : public ::testing::Test {
protected:
    // As a member it is built before SetUp and destroyed after TearDown, so it spans both.
    LogCapture Log;
    void SetUp() override { ResetCharQueue(); }
    void TearDown() override { ReleaseAllTextEntries(); }

    // Queues the bytes (edit codes included) and feeds them to the active entry.
    static void Type(const std::string &bytes)
    {
        // The loop variable is unsigned so that a byte such as 0x8E is queued as 142, not as a
        // negative number where char is signed.
        for (unsigned char c : bytes) PushCharQueue(c);
        FeedTextEntry();
    }
    static std::string Text(int handle)
    {
        // Zero-filled, so the result is still a terminated string if a failed fetch writes
        // nothing. The entries read here hold at most 10 bytes.
        char buffer[256] = {0};
        EXPECT_EQ(0, FetchTextEntryString(buffer, handle));
        return buffer;
    }
    // The position counts bytes, not characters: 4 after a, one two-byte character and b. The
    // handle must belong to a live entry, since the result is dereferenced directly.
    static int Cursor(int handle) { return FindTextEntry(handle)->Cursor; }
};

// One-byte strings rather than chars, so that they can be joined to a std::string in the key
// sequences.
const char Left[] = "\x1D", Right[] = "\x1C", Del[] = "\x10", Back[] = "\x08";

TEST_F(TextEntryTest, HandlesTakeTheLowestSlotAndANewCheckId)
{
    int a = CreateTextEntry(10, 0, 0, 0);
    int b = CreateTextEntry(10, 0, 0, 0);
    EXPECT_EQ(0x50000000, a);
    EXPECT_EQ(0x50010001, b);
    EXPECT_EQ(0, ReleaseTextEntry(a));
    int c = CreateTextEntry(10, 0, 0, 0);
    // Slot 0 is used again, but the check ID has moved on to 2: 0x50000000 + (2 << 16) + 0. The
    // handle in a still carries ID 0 and no longer matches.
    EXPECT_EQ(0x50020000, c);
    EXPECT_EQ(-1, QueryTextEntryState(a)) << "stale handle of a reused slot";
    EXPECT_EQ(-1, FocusTextEntry(a));
    EXPECT_EQ(-1, ReleaseTextEntry(a));
    EXPECT_EQ(-1, QueryTextEntryState(0x40000000)) << "other kind";
    EXPECT_EQ(-1, QueryTextEntryState(-1));
    // Two entries are alive here, b and c, so 18 more fill the 20 slots.
    for (int i = 2; i < 20; i++) ASSERT_NE(-1, CreateTextEntry(1, 0, 0, 0)) << i;
    EXPECT_EQ(-1, CreateTextEntry(1, 0, 0, 0)) << "21st";
    EXPECT_EQ(-1, CreateTextEntry(-1, 0, 0, 0)) << "negative maximum";
}

TEST_F(TextEntryTest, TheImeFollowsTheFirstAndLastEntry)
{
    EXPECT_EQ(0, ImeState.Enabled);
    int a = CreateTextEntry(4, 0, 0, 0), b = CreateTextEntry(4, 0, 0, 0);
    EXPECT_EQ(1, ImeState.Enabled);
    ReleaseTextEntry(a);
    EXPECT_EQ(1, ImeState.Enabled);
    ReleaseTextEntry(b);
    EXPECT_EQ(0, ImeState.Enabled);
}

TEST_F(TextEntryTest, EditingTable)
{
    // Max, Text and Cursor are in bytes. In "full entry, cursor inside", abc with two Lefts puts
    // the cursor at 1; x pushes out the c and goes in at 1, giving axb with the cursor at 2.
    // Literals are split after a hex escape because a following a, b or c would be read as another
    // hex digit.
    const struct {
        const char *Name;
        int Max, Single, Numbers;
        std::string Keys;
        const char *Text;
        int Cursor;
    } cases[] = {
        {"insert", 10, 0, 0, "abc", "abc", 3},
        {"insert in the middle", 10, 0, 0, std::string("ac") + Left + "b", "abc", 2},
        {"move and delete", 10, 0, 0, std::string("abcd") + Left + Left + Left + Del, "acd", 1},
        {"backspace", 10, 0, 0, std::string("abc") + Back, "ab", 2},
        {"backspace at the start", 10, 0, 0, std::string("ab") + Left + Left + Back, "ab", 0},
        {"right stops at the end", 10, 0, 0, std::string("ab") + Right + Right, "ab", 2},
        {"up, down and tab are ignored", 10, 0, 0, "a\x1E\x1F\tb", "ab", 2},
        {"full entry replaces its last character", 3, 0, 0, "abcx", "abx", 3},
        {"full entry, cursor inside", 3, 0, 0, std::string("abc") + Left + Left + "x", "axb", 2},
        {"numbers only", 10, 0, 1, "-1+a2", "-12", 3},
        {"minus only at the start", 10, 0, 1, std::string("12") + "-", "12", 2},
        {"two-byte digit refused", 10, 0, 1, "1\x82\x4F", "1", 1},
        {"single byte only", 10, 1, 0, "a\x8E\x9A" "b", "ab", 2},
        {"two-byte character", 10, 0, 0, "a\x8E\x9A" "b", "a\x8E\x9A" "b", 4},
        {"left over a two-byte character", 10, 0, 0, std::string("\x8E\x9A" "a") + Left + Left + "x",
         "x\x8E\x9A" "a", 1},
        // The trail byte of 字 (8E 9A) looks like a lead byte itself.
        {"backspace after 字a", 10, 0, 0, std::string("\x8E\x9A" "a") + Back, "\x8E\x9A", 2},
        {"two backspaces after 字a", 10, 0, 0, std::string("\x8E\x9A" "a") + Back + Back, "", 0},
        {"backspace over 字 after 字", 10, 0, 0, std::string("\x8E\x9A\x8E\x9A") + Back, "\x8E\x9A", 2},
        {"delete a two-byte character", 10, 0, 0, std::string("\x8E\x9A" "a") + Left + Left + Del, "a", 0},
        {"full entry drops a whole two-byte character", 3, 0, 0, "a\x8E\x9A" "b", "ab", 2},
        {"a two-byte character longer than the maximum", 1, 0, 0, "\x8E\x9A" "a", "a", 1},
        {"nothing fits in a zero maximum", 0, 0, 0, "abc", "", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        int e = CreateTextEntry(c.Max, 0, c.Single, c.Numbers);
        ASSERT_NE(-1, e);
        FocusTextEntry(e);
        Type(c.Keys);
        EXPECT_EQ(c.Text, Text(e));
        EXPECT_EQ(c.Cursor, Cursor(e));
        EXPECT_EQ((int)strlen(c.Text), FindTextEntry(e)->Length);
        EXPECT_EQ(0, QueryTextEntryState(e));
        // The table has more rows than the 20 slots, so without this release a later creation
        // would fail.
        ReleaseTextEntry(e);
    }
}

TEST_F(TextEntryTest, EnterEndsAndEscapeCancelsWhenAllowed)
{
    int e = CreateTextEntry(10, 0, 0, 0);
    FocusTextEntry(e);
    Type("ab\x1B" "c");
    EXPECT_EQ(0, QueryTextEntryState(e)) << "Escape without permission does nothing";
    EXPECT_EQ("abc", Text(e));
    // Feeding stops at the Enter, so neither z is taken from the queue.
    Type("\rzz");
    EXPECT_EQ(1, QueryTextEntryState(e));
    EXPECT_EQ("abc", Text(e)) << "an ended entry takes nothing more";
    EXPECT_EQ('z', PeekCharQueue(0)) << "what follows the Enter stays queued";
    EXPECT_EQ(-1, RenderTextEntry(0, 0, e)) << "an ended entry is not drawn";

    // Creation also discards the two z left over from above; otherwise they would come before the
    // x.
    int c = CreateTextEntry(10, 1, 0, 0);
    FocusTextEntry(c);
    Type("x\x1By");
    // State 2 means cancelled, 1 ended by Enter and 0 still editing. Cancelling keeps the text
    // typed so far.
    EXPECT_EQ(2, QueryTextEntryState(c));
    EXPECT_EQ("x", Text(c));
    // Argument 1 also removes the character, while 0 only looks. If this y stayed queued, the text
    // below would become xyy.
    EXPECT_EQ('y', PeekCharQueue(1)) << "left queued";
    FocusTextEntry(c);
    EXPECT_EQ(0, QueryTextEntryState(c)) << "focus restarts a finished entry";
    Type("y");
    EXPECT_EQ("xy", Text(c));
}

TEST_F(TextEntryTest, CharactersTypedBeforeAnEntryOrWithoutFocusDoNotReachIt)
{
    PushCharQueue('o');
    int e = CreateTextEntry(10, 0, 0, 0);
    EXPECT_EQ(0, PeekCharQueue(0)) << "creation empties the queue";
    Type("a");
    EXPECT_EQ("", Text(e)) << "not focused";
    EXPECT_EQ('a', PeekCharQueue(0));
    FocusTextEntry(e);
    // Focusing does not empty the queue, so the a typed earlier is delivered now.
    FeedTextEntry();
    EXPECT_EQ("a", Text(e));
    ReleaseTextEntry(e);
    EXPECT_EQ(-1, QueryActiveTextEntry());
    EXPECT_EQ(0, FeedTextEntry());
}

TEST_F(TextEntryTest, StoreAndFetch)
{
    int e = CreateTextEntry(5, 0, 0, 0);
    EXPECT_EQ(0, StoreTextEntryString("12a3", e));
    EXPECT_EQ(4, Cursor(e));
    // Reading a number stops at the first byte that is not a digit, so 12a3 gives 12; abc below
    // has no leading digits and gives -1.
    EXPECT_EQ(12, FetchTextEntryNumber(e));
    EXPECT_EQ(-1, StoreTextEntryString("toolong", e));
    EXPECT_EQ("12a3", Text(e)) << "a refused text changes nothing";
    EXPECT_EQ(0, StoreTextEntryString("abc", e));
    EXPECT_EQ(-1, FetchTextEntryNumber(e));
    // The sign counts towards the length: -4321 fills the maximum of 5 exactly, while 123456 needs
    // 6.
    EXPECT_EQ(0, StoreTextEntryNumber(-4321, e));
    EXPECT_EQ("-4321", Text(e));
    EXPECT_EQ(-4321, FetchTextEntryNumber(e));
    EXPECT_EQ(-1, StoreTextEntryNumber(123456, e));
    // e + 1 names the next slot, which holds no entry.
    EXPECT_EQ(-1, StoreTextEntryString("a", e + 1));
    char buffer[8];
    EXPECT_EQ(-1, FetchTextEntryString(buffer, 0x50000005));
}
TEST_F(TextEntryTest, StartingInputKeepsEntriesQueueAndIme)
{
    int h = CreateTextEntry(10, 0, 0, 0);
    ASSERT_NE(-1, h);
    ASSERT_EQ(0, FocusTextEntry(h));
    Type("ab");
    ASSERT_EQ("ab", Text(h));
    ASSERT_EQ(0, PushCharQueue('c'));
    ASSERT_EQ(1, ImeState.Enabled);
    // Input is not running: the key query starts it (through WinMM, no DirectInput).
    SetUseDirectInput(0);
    IsKeyDown(0x1E);
    EndInput();
    // The setting is global and TearDown does not restore it, so it is put back here for later
    // tests.
    SetUseDirectInput(1);
    EXPECT_EQ(0, QueryTextEntryState(h)) << "the entry's handle still works";
    EXPECT_EQ("ab", Text(h));
    EXPECT_EQ('c', PeekCharQueue(1)) << "typed characters are still queued";
    EXPECT_EQ(1, ImeState.Enabled);
    // This works only if the start kept the entry table: the IME goes off when the last known
    // entry is released.
    EXPECT_EQ(0, ReleaseTextEntry(h));
    EXPECT_EQ(0, ImeState.Enabled) << "the last entry still switches the IME off";
}

}  // namespace
