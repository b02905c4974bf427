// What the window procedure, the graphics core and the drawing front end call in the movie
// subsystem, and the internal operations under the public movie calls. Callers hold the engine
// lock.
#pragma once
#include <stdint.h>

struct MovieRecord;
struct GraphImage;

// Runs the movie of every graph that has one.
int StartAllGraphMovies();
// Pauses the movie of every graph that has one.
int HaltAllGraphMovies();
// Releases every movie's stream objects, keeping its play position.
int SuspendAllMovies();
// Rebuilds every suspended movie and puts it back at its time, running the playing ones; -1 at
// the first movie that cannot be rebuilt (the later ones stay suspended).
int ResumeAllMovies();
// Ends the thread the calls into the movies' streams are made on (the graphics end, after every
// movie is closed); the next call starts one again.
void EndMovieCallThread();

// The record of a movie handle (kind 3), or none.
MovieRecord *FindMovieRecord(int movie);
// Opens a movie for a graph and gives the graph's size (half the frame's width when the movie
// option puts colour and alpha side by side); a movie handle, or -1 when the file cannot be
// played (logged). frameMode: 0 screen format, 1 overlay, 2 24-bit RGB.
int OpenMovieToGraph(const char *name, int *width, int *height, int frameMode);
// Closes the movie of a graph, if it has one: 0, or -1 for a refused graph or movie handle.
// The graph keeps its movie handle.
int CloseMovieStreams(int graph);
// Closes a movie by its own handle (a graph that could not be made for it); -1 when refused.
int CloseMovieRecord(int movie);

// Per-movie operations: -1 for a refused graph or movie handle, 0 for a graph without a movie or
// a suspended movie (without doing anything).
int StartGraphMovieUnlocked(int graph);
int HaltGraphMovieUnlocked(int graph);
int SeekGraphMovieUnlocked(int graph, int timeMs);
int SeekGraphMovieFrameUnlocked(int graph, int frame);
// 1 while the graph's movie plays, else 0 (a suspended movie: its kept flag).
int QueryGraphMovieStateUnlocked(int graph);
// volume 0..10,000 (clamped), 10,000 full.
int SetGraphMovieVolumeUnlocked(int volume, int graph);
// Milliseconds; -1 also when the stream time cannot be read.
int GetGraphMovieTimeMsUnlocked(int graph);
int GetGraphMovieFrameUnlocked(int graph);
// 100 ns per frame (0 when unknown); -1 for a refused handle.
int64_t GetGraphMovieFrameTimeUnlocked(int graph);

// Brings the movie's newest frame into the graph (forced 0: the drawing path, at most once per
// present or 17 ms; forced 1: one frame now, whatever the play state). 0, or -1 when refused.
int RefreshMovieFrame(int graph, int forced);
// The movie's current frame, or null (bad handle, no movie, suspended).
GraphImage *GetGraphMovieImageUnlocked(int graph);
// A 32-bit copy of the graph's pixels kept with its record, or null.
void *GetGraphPixelCopyUnlocked(int graph);

// The overlay of a frame-mode-1 movie shown at (x, y) of the client area, scaled, or hidden.
int PutMovieToScreen(int scale, int x, int y, MovieRecord *movie, int show);
int PutMovieGraphToScreenUnlocked(int x, int y, int scale, int show, int graph);
// For the graph draws: when the graph's movie plays on an overlay, shows it there and gives 1
// (the draw then draws nothing); else 0.
int ShowGraphMovieOverlay(int graph, int x, int y, int scale);
// Shows a movie (or picture) file scaled and centred until it ends, the program is to end or,
// unless keys are ignored, a key is pressed; 0.
int PlayMovieFileBlockingUnlocked(const char *name, int scale, int keysIgnored);

// Stores the option word that movies opened afterwards copy; returns 1.
int SetMovieOptionUnlocked(int option);
int QueryMovieOptionUnlocked();
