// The on-screen log's part in start-up and end.
#pragma once

// Prepares the on-screen log at the end of start-up.
int PrepareScreenLogUnlocked();
// Releases the on-screen log's font and marks it not started.
int ReleaseScreenLogUnlocked();
int IsScreenLogStartedUnlocked();
