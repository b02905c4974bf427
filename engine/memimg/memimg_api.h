// The public calls of this subsystem (declarations only; engine.h gathers every group).
#pragma once
