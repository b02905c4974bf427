// What start-up, the end, the message pump and the window procedure call in the sound subsystem.
#pragma once

// Starts DirectSound (or DirectMusic, falling back to DirectSound when its loader is missing);
// 0, or -1 when it fails (the engine then stays silent: every sound call returns -1).
int StartSoundSystem();
// Deletes all sounds and music, releases the sound devices and logs the end; -1 when not running.
int EndSoundSystem();
// Stops and deletes the music started by the play-file calls.
int HaltPlayedMusicUnlocked();
// Tops up every stream sound (each message-pump pass); -1 when the sound system does not run.
int RefillAllStreamSoundsUnlocked();
// Updates the playing state of DirectMusic music (each message-pump pass).
int PollMusicPlayStateUnlocked();
// MM_MCINOTIFY with its notification code (wParam) and device id (lParam): replays looping MIDI
// music after a successful end, else closes the MCI device. A notice about another device is
// ignored.
int MciNotifyMusic(int code, int device);
// Clears the sound state block (nothing is released).
void ClearSoundState();
