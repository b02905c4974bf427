// What the window procedure calls in the movie subsystem on activation and display changes.
#pragma once

// Runs the movie of every graph that has one.
int StartAllGraphMovies();
// Pauses the movie of every graph that has one.
int HaltAllGraphMovies();
// Releases every movie's stream objects, keeping its play position.
int SuspendAllMovies();
