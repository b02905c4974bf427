// Programs of the host system (Unix programs: ffmpeg, lame, xdotool) run from a test under Wine.
#pragma once
#include <windows.h>

#include <string>

// Runs COMMAND with the host's shell (/bin/sh -c, in the current directory) and waits up to waitMs
// for its end. COMMAND holds no double quote. True when it ended with status 0; otherwise false,
// and *why (when given) says why: Windows's error for a start that failed (a start that Wine fails
// for a moment, ERROR_INTERNAL_ERROR, is tried again, up to 5 times), the exit status, or the time
// waited, after which the shell and every process it started are ended.
bool RunHostShell(const std::string &command, DWORD waitMs, std::string *why = nullptr);
