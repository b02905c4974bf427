// Movie records: one per open movie, reached through movie handles (kind 3) kept in the graphs
// that show them. The video comes from DirectShow multimedia streams into a DirectDraw stream
// sample; the sound goes to the filter graph's default renderer. Callers hold the engine lock.
#pragma once
#include <stdint.h>
#include <windows.h>
#include <ddraw.h>
#include <mmstream.h>
#include <amstream.h>
#include <ddstream.h>
#include <strmif.h>
#include <control.h>
#include <uuids.h>

#include "graphics/engine_handle.h"
#include "image/color_format.h"

struct GraphRecord;

#define MOVIE_TABLE_SIZE 100
#define MOVIE_FILE_NAME_SIZE 260

// The kind of surface the video is decoded into.
enum MovieFrameMode {
    MovieFrameScreenFormat = 0,  // system-memory surface in the screen's format, copied every frame
    MovieFrameOverlay = 1,       // overlay surface shown by the display hardware
    MovieFrameRgb24 = 2,         // system-memory surface of 24-bit RGB, copied every frame
};

struct MovieRecord {
    int check;
    RECT sampleRect;
    IAMMultiMediaStream *multiMediaStream;
    IMediaStream *videoStream;
    IAMMediaStream *amMediaStream;
    IDirectDrawMediaStream *ddStream;
    IDirectDrawStreamSample *sample;
    IDirectDrawSurface *sampleSurface;
    IDirectDrawSurface7 *overlaySurface;
    IDirectDrawSurface4 *frameSurface;
    IDirectDraw4 *directDraw4;
    IGraphBuilder *filterGraph;
    IMediaControl *mediaControl;
    IMediaSeeking *mediaSeeking;
    IBasicAudio *basicAudio;
    int64_t frameTime;       // 100 ns per frame; 0 when the stream does not tell
    int64_t flipStamp;       // present count at the last frame transfer; -1 none
    int32_t timeStamp;       // timeGetTime at the last frame transfer; -1 none
    int64_t stopPosition;
    int32_t width, height;
    int32_t sideBySideAlpha;
    int32_t playing;
    int32_t frameMode;
    int64_t savedTime;       // stream time kept while suspended
    int32_t tempFile;
    char fileName[MOVIE_FILE_NAME_SIZE];
    HANDLE updateEvent;
    int32_t updatePending;
    GraphImage frameImage;
    // The movie time (100 ns) from which the stream's clock counts (before 0 when the stream
    // stands before its first picture): the clock starts again at 0 when a stopped stream runs,
    // goes on from where it was when a paused graph runs again, and reads 0 while the graph is
    // paused.
    int64_t baseTime;
    int64_t restTime;        // the movie time where the movie stands while it does not run
    int32_t sampleHeld;      // the sample holds a finished frame whose time has not come yet
    int64_t shownEnd;        // the movie time at which the picture last delivered ends; -1 none
                             // since the stream was last moved
    int64_t shownStart;      // the movie time at which that picture starts
    int32_t restPictureShown;  // the graph shows the frame of the rest time: a movie that does not
                               // play is not run up to it again until it is moved or run
    int32_t ownerGraph;      // the graph that opened the movie and closes it; 0 none
    int32_t ended;           // the stream reached its end since the last seek
    // The stream time of the movie's first picture. Samples carry stream times, which in an
    // MPEG-1 system stream start where the file's clock starts (half a second in, as ffmpeg
    // writes them); the movie's own times count from its first picture.
    int64_t startOffset;
    // A call into the stream or its graph did not come back within its hang guard: the stream
    // is left alone from then on (its interfaces are not released, as the call may still be in
    // them) and the movie counts as stopped.
    int32_t stuck;
    int32_t volume;          // the sound renderer's volume the program set (put_Volume, 0 full)
    int32_t seeksToTheFrame; // an AVI file (RIFF of form AVI): a seek lands on the frame of the
                             // time asked, however near the end
};

extern EngineHandleTable MovieHandleTable;

// The record of a movie handle, or none: not negative, kind 3, slot below 100 and in use, equal
// check number.
MovieRecord *FindMovieRecord(int movie);
// A movie is suspended while it has neither a frame surface nor an overlay surface.
inline int IsMovieSuspended(const MovieRecord *m) { return !m->frameSurface && !m->overlaySurface; }

// Builds every DirectShow object of the record (also a suspended one again); 0 or -1 (logged,
// everything obtained released).
int OpenMovieStreams(MovieRecord *m, IDirectDraw7 *directDraw, const char *fileName, int *width, int *height,
                     int frameMode);
// Aborts a pending update, stops the stream and releases every interface the record holds
// (the record, its event and frame image stay).
void ReleaseMovieInterfaces(MovieRecord *m);
// Closes a movie by its own handle (temporary copy, overlay, frame image, interfaces, event,
// slot); -1 for a refused handle.
int CloseMovieRecord(int movie);

// The graph's record and its movie's record for a per-movie operation: -1 for a refused graph
// or movie handle, 0 with *movie null for a graph without a movie, 1 with both filled.
int LookUpGraphMovie(int graph, GraphRecord **graphRecord, MovieRecord **movie);

// The one way a movie's stream is moved: a pending update is aborted, the stream stopped,
// moved to a movie time (100 ns, kept within the movie), which becomes the base and the rest
// time, and run again only when the movie plays. Seeking a running stream, or seeking after the end without a
// stop, can hang DirectShow's audio renderer.
void SeekMovieStream(MovieRecord *m, int64_t time);
// Runs the stream and its filter graph from where the stream stands; with play the movie counts
// as playing from then on (without, the stream runs behind a movie that stays paused). 0, or -1
// when the stream stopped answering (the movie is then stuck and stopped).
int RunMovieStream(MovieRecord *m, int play);
// The time at which frame n starts (100 ns; frames of 1/60 s when the stream gives no frame
// time).
int64_t FrameStartTime(const MovieRecord *m, int frame);
// The calls into DirectShow that wait on its streaming threads, made on a thread of their own
// and waited for within a hang guard of several seconds: the HRESULT of the call, or E_ABORT
// when the movie is stuck (logged once, the movie marked stuck and stopped).
HRESULT SetMovieStreamState(MovieRecord *m, STREAM_STATE state);
HRESULT SeekMovieStreamPosition(MovieRecord *m, int64_t position);
// The filter graph to 0 stopped, 1 paused or 2 running.
HRESULT SetMovieGraphState(MovieRecord *m, int state);
// Tests: the next `calls` calls into streams, after the first `after` calls, first wait until gate
// is set (NULL: none), and the hang guard of those calls lasts guardMs (0: the usual guard).
void SetMovieCallGateForTest(HANDLE gate, DWORD guardMs, int calls, int after = 0);
// Tests: how many of the calls to pass before the gate are still to come.
int MovieCallsBeforeGateForTest();
// Tests: each frame a draw passes over on its way to the movie's time is held ms after it comes
// (0: not held), as on a machine that decodes slower than the movie runs.
void SetMovieCatchUpDelayForTest(DWORD ms);
// Tests: while on, the draws of a playing movie see no frame come within their wait, as on a
// machine whose decoder stalls (the stream goes on decoding; halts and grabs still take frames).
void SetMovieFrameStallForTest(int on);
// Tests: what the refreshes of a playing movie did since the program started.
struct MovieCatchUpCounts {
    int FramesPassed;      // frames passed over on the way to the movie's time
    int MostPassedAtOnce;  // the most frames one refresh passed over
    int Drops;             // times the frames up to the time were dropped (the stream moved on)
    int OutOfTime;         // refreshes that stopped waiting for a frame before it came
};
MovieCatchUpCounts GetMovieCatchUpCountsForTest();
// A movie whose stream stopped answering (stuck) is built again from its file, at a movie time
// and stopped (play 0) or playing (play 1); the picture it showed stays in its frame image until
// a new one comes. The objects of the stuck stream are let go unreleased, as a call is still in
// them. 0 when the movie goes on (also when it was not stuck), -1 when it could not be built
// again or stopped answering again: it is then refused like a closed movie.
int RecoverStuckMovie(MovieRecord *m, int64_t time, int play);
// Builds the DirectShow objects of a movie whose old ones were let go again from its file, in its
// frame mode, and moves the stream to a movie time (SeekMovieStream: run again when the movie
// counts as playing); 0, or -1 when the build failed (logged).
int RebuildMovieStreams(MovieRecord *m, int64_t time);
// Ends a pending asynchronous update at once (aborted) and forgets it, and a frame held back.
void AbortMovieUpdate(MovieRecord *m);
// Runs the filter graph without a clock (on 0: every frame comes as soon as it is decoded) or
// with its default clock again (on 1). Only while the graph is stopped.
void SetMovieClock(MovieRecord *m, int on);
// Stops the stream when it reached its end, so that no later seek meets a stream left running.
void EndMoviePlayback(MovieRecord *m);
// Brings the frame of a movie that does not play at its time into its graph: the stream is run
// up to it without the clock and sound, and put back at the time (the time of the frame shown
// where no frame covers it; the length stays at the end).
void TakeMovieFrameAtItsTime(int graph);
// The picture of a playing movie about to be halted at *time (100 ns), taken from its running
// stream without moving it: the frames that ended by then are passed over (each is due, so it
// comes as soon as it is decoded) and the one that shows the time is delivered; the time is read
// again after that wait and the frame of the new time taken as well. *time is the time whose frame
// the graph shows. 1 when it shows it, 0 when the stream did not bring it (ended, stalled, a frame
// landed past the time): the caller then runs the paused stream up to it.
int TakeFrameOfTheTimeWhilePlaying(int graph, int64_t *time);
// The number of the last frame of the movie: the last whose first half lies within its length
// (a stream whose end is reported a ms past its last frame's end counts no frame more); -1 when
// the length is unknown.
int LastMovieFrame(const MovieRecord *m);
// Whether the movie's length reaches into the frame after its last (by less than half of it):
// the stream then closes with a sliver of that picture. Wine's MPEG-1 splitter ends its streams
// so, and the pictures it hands over before the sliver can run a frame ahead of their stamps (a
// decoder that lost a picture on the way, or stamps a frame early after a seek): the sliver, or
// the picture stamped as the last frame, then shows a frame or two past it.
int EndCutsAPicture(const MovieRecord *m);
// The picture of a movie that reached its end while playing: a movie with no picture since it was
// last moved (Wine's MPEG-1 splitter can land a seek past the end it reports, and the stream then
// ends at once), and one whose end cuts a picture, takes its last frame by the run-up of its
// stream to the middle of that frame, as a movie moved to its end shows it; any other keeps the
// picture it played to.
void ShowPictureOfEndedMovie(int graph, MovieRecord *m);
// How long the movie plays (100 ns): the stream's end less the time of its first picture.
inline int64_t MovieLength(const MovieRecord *m)
{
    return m->stopPosition > m->startOffset ? m->stopPosition - m->startOffset : 0;
}
// The movie time in 100 ns, from 0 to the movie's length: the length once the stream ended,
// the rest time while the movie does not run, else the base time on by the stream's clock; the
// HRESULT of GetTime.
HRESULT ReadMovieTime(MovieRecord *m, int64_t *time);
