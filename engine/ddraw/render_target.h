// The 2-D back end's draw target.
#pragma once

// Makes a draw screen (DRAW_SCREEN_BACK, DRAW_SCREEN_FRONT or a graph) the 2-D target and sets
// DrawTargetInVideoMemory. 0 when accepted, -1 when refused: only the back and front screens
// and graphs made as draw screens are accepted.
int SelectRenderTarget(int screen);
