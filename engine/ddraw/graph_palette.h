// Palettes of palettised memory-image graphs: the working table drawing reads and the base table
// kept as loaded. Callers hold the engine lock. A graph that is not a palettised memory image, a
// texture graph, a bad handle or an index outside 0..255 gives -1.
#pragma once

int GetGraphPaletteUnlocked(int graph, int index, int *red, int *green, int *blue);
int GetGraphOriginalPaletteUnlocked(int graph, int index, int *red, int *green, int *blue);
// colour is a screen pixel value; it is stored in the graph's format with full alpha.
int SetGraphPaletteUnlocked(int graph, int index, int colour);
// Puts the base table back over the working table.
int ResetGraphPaletteUnlocked(int graph);

struct MEMIMG;
// The memory image of a palettised memory-image graph, or null.
MEMIMG *FindPalettedGraphImage(int graph);
