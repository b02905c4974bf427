// Draw screens: selecting the back screen, the front screen or a drawable graph as the target
// of drawing, with its clip and default camera. Callers hold the engine lock.
#pragma once

// 0; -1 when graphics are not started or no back end in use accepts the screen (the previous
// screen is then selected again); 0 without effect while a screen is locked.
int SelectDrawScreenUnlocked(int screen);
// The same without the start-up step note (for the graph system's own start).
int SelectDrawScreenQuiet(int screen);
// Installs the default world, viewport, view and projection for the draw screen's size; 0.
int SetDefaultCameraUnlocked();
// Size of a draw-screen value: the screen size for the back and front screens (640 x 480
// unset), a graph's size; 0, or -1 for anything else. Either pointer may be null.
int QueryGraphSizeUnlocked(int screen, int *width, int *height);
