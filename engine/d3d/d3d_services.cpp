#include "d3d/d3d_services.h"
#include "core/engine_steps.h"

int RestoreAllTextures()
{
    NoteEngineStep("RestoreAllTextures");
    return 0;
}

void FlushD3DBatchUnlocked() {}
void EndCurrentD3DScene() {}
