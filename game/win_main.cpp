// The Windows entry point of the game.
#include "core/engine.h"
#include "game_flow.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    return GameMain();
}
