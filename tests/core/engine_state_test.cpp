// The engine-state reset and the stream-table queries of the start-up.
#include "core/button_bar.h"
#include "support/engine_internal.h"
#include "core/log_capture.h"
#include "core/menu_bar.h"
#include "core/startup.h"
#include "core/system_info.h"
#include "core/window_state.h"
#include "file/file_access.h"
#include "image/graph_image.h"
#include <gtest/gtest.h>

namespace {

int DeclineAll(const StreamSource *, GraphImage *) { return -1; }

TEST(EngineState, ClearEngineStateEmptiesEveryRecordOfTheBlocks)
{
    LogCapture log;
    // Settings and records of every kind that the reset covers.
    EnableLogFile(0);
    EnableLogTimeStamp(0);
    ASSERT_EQ(0, AddImageLoaderUnlocked(DeclineAll));
    EXPECT_EQ(-1, AddImageLoaderUnlocked(DeclineAll)) << "already registered";
    QuerySystemInfo()->TotalPhysicalMemory = 12345;
    strcpy(QuerySystemInfo()->OsText, "old");
    ASSERT_EQ(0, AddMenuEntryUnderName(NULL, "Entry"));
    ASSERT_GT(CountMenuEntryRecords(), 0);
    SetWindowCaption("caption");

    EXPECT_EQ(0, ClearEngineState());

    EXPECT_EQ(0, AddImageLoaderUnlocked(DeclineAll)) << "the loader registry was emptied";
    EXPECT_EQ(0u, QuerySystemInfo()->TotalPhysicalMemory);
    EXPECT_STREQ("", QuerySystemInfo()->OsText);
    EXPECT_EQ(0, CountMenuEntryRecords());
    EXPECT_EQ(0, WndSettings.MenuInUse);
    EXPECT_STREQ("", WndSettings.Caption);
    // Logging is on again, with its stamps.
    WriteLog("after the reset\n");
    std::string text = log.Read();
    EXPECT_NE(text.find("after the reset"), std::string::npos) << text;
    EXPECT_NE(text.find(":after the reset"), std::string::npos) << "stamped again: " << text;
    // A public call after the reset works on a new lock.
    EXPECT_EQ(0, SetWindowCaption("again"));
    ClearEngineState();
}

TEST(EngineState, StreamTableQueriesGiveTheTablesFilledAtStartUp)
{
    FillStreamOpsTables();
    EXPECT_EQ(&FileStreamOps, QueryFileStreamOps());
    EXPECT_EQ(&MemoryStreamOps, QueryMemoryStreamOps());
    EXPECT_NE(nullptr, QueryFileStreamOps()->Read);
    EXPECT_NE(nullptr, QueryMemoryStreamOps()->Read);
    EXPECT_NE(QueryFileStreamOps()->Read, QueryMemoryStreamOps()->Read);
}

}  // namespace

namespace {

TEST(EngineState, NullArgumentsOfTheCaptionAndClientRectangleCalls)
{
    // No text clears the caption; no rectangle is refused. Neither reads through the null.
    ASSERT_EQ(0, SetWindowCaption("snow"));
    EXPECT_STREQ("snow", WndSettings.Caption);
    EXPECT_EQ(0, SetWindowCaption(NULL));
    EXPECT_STREQ("", WndSettings.Caption);
    EXPECT_EQ(-1, QueryWindowClientRect(NULL));
    int rect[4] = {-1, -1, -1, -1};
    EXPECT_EQ(0, QueryWindowClientRect(rect));
    ClearEngineState();
}

}  // namespace
