#include "ddraw/render_target.h"
#include "graphics/draw_state.h"
#include "graphics/graph_table.h"

int SelectRenderTarget(int screen)
{
    if (screen != DRAW_SCREEN_BACK && screen != DRAW_SCREEN_FRONT) {
        GraphRecord *graph = FindGraphRecordUnlocked(screen);
        if (!graph || !graph->Flags.DrawValid) return -1;
    }
    // No surfaces are made yet: every target lies in system memory.
    DrawStateBlock.DrawTargetInVideoMemory = 0;
    return 0;
}
