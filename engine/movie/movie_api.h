// The public movie calls. A movie plays in the graph that a movie file was loaded into; every
// call takes that graph. Bad graph or movie handles give -1 (null for the frame image); a graph
// without a movie, or a movie suspended for a display change, gives 0 and does nothing.
#pragma once
#include <stdint.h>

struct GraphImage;

// A movie that reached its end (by playing, or by a seek to or past it) stays there, showing its
// last frame, with the state 0 and the time its length, until it is moved or the program starts
// it: StartGraphMovie then plays it again from its start. The window's activation runs every
// other movie.
int StartGraphMovie(int graph);                  // runs the movie; 0
int HaltGraphMovie(int graph);                   // pauses it, showing the frame of the time it keeps; 0
int SeekGraphMovie(int graph, int timeMs);       // moves it to a time (run state kept); 0
int SeekGraphMovieFrame(int graph, int frame);   // moves it to a frame (1/60 s frames when unknown); 0
int QueryGraphMovieState(int graph);             // 1 playing, 0 not
int SetGraphMovieVolume(int volume, int graph);  // 0 (silent) .. 10,000 (full), clamped; 0
GraphImage *GetGraphMovieImage(int graph);       // the current frame (taken now when paused), or null
int GetGraphMovieTimeMs(int graph);              // the movie's time in ms; -1 when unreadable
// The current frame number: the time over the frame time, but never past the last frame (at the
// end that quotient is the frame count, a frame that does not exist).
int GetGraphMovieFrame(int graph);
int64_t GetGraphMovieFrameTime(int graph);       // 100 ns per frame, 0 unknown, -1 for a bad handle

// A movie graph's overlay (frame mode 1) shown at (x, y) of the client area, scaled, or hidden
// (show 0); 0, -1 for a bad graph or movie handle.
int PutMovieGraphToScreen(int x, int y, int scale, int show, int graph);
// Shows a movie file scaled and centred on the back screen until it ends, the program is to end
// or (keysIgnored 0) a key is pressed; 0, also when the file cannot be opened.
int PlayMovieFileBlocking(const char *name, int scale, int keysIgnored);
