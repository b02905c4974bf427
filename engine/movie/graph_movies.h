// What the window procedure, the graphics core and the sound system call in the movie
// subsystem. Until movie playback is built no movie ever opens: these keep the option word and
// otherwise have nothing to do.
#pragma once

struct MovieRecord;

// Runs the movie of every graph that has one.
int StartAllGraphMovies();
// Pauses the movie of every graph that has one.
int HaltAllGraphMovies();
// Releases every movie's stream objects, keeping its play position.
int SuspendAllMovies();
// Rebuilds every movie's playback objects after a display reset and resumes the playing ones.
int ResumeAllMovies();

// The record of a movie handle (kind 3), or none.
MovieRecord *FindMovieRecord(int movie);
// Opens a movie for a graph and gives the graph's size; a movie handle, or -1 when the file
// cannot be played.
int OpenMovieToGraph(const char *name, int *width, int *height, int option);
// Closes the movie of a graph, if it has one; 0.
int CloseMovieStreams(int graph);
int StartGraphMovieUnlocked(int graph);
// 1 while the graph's movie plays, else 0.
int QueryGraphMovieStateUnlocked(int graph);
// Brings the movie's current frame into the graph before it is drawn; 0.
int RefreshMovieFrame(int graph, int flag);
// A 32-bit copy of the graph's pixels kept with its record, or null.
void *GetGraphPixelCopyUnlocked(int graph);
// Stores the option word that movies opened afterwards copy; returns 1.
int SetMovieOptionUnlocked(int option);
int QueryMovieOptionUnlocked();
