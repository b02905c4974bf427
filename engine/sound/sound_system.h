// What start-up, the end and the message pump call in the sound subsystem. Until the sound
// subsystem is built no device is opened and the upkeep has nothing to refill.
#pragma once

// Starts DirectSound (or DirectMusic); start-up ignores the result.
int StartSoundSystem();
// Deletes all sounds and music and releases the sound devices.
int EndSoundSystem();
// Stops and deletes the music started by the play-file calls.
int HaltPlayedMusicUnlocked();
int RefillAllStreamSoundsUnlocked();
int PollMusicPlayStateUnlocked();
// MM_MCINOTIFY: replays looping MIDI music, else closes the MCI device.
int MciNotifyMusic();
// Clears the sound state block.
void ClearSoundState();
