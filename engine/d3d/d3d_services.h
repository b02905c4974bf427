// What the engine core calls in the Direct3D back end. No device is made until the back end
// is built; these then have nothing to do.
#pragma once

// Rebuilds the image surface of every texture after a device loss.
int RestoreAllTextures();
// Draws the pending vertex batch of the current device slot.
void FlushD3DBatchUnlocked();
// Flushes and ends the scene of the current device slot.
void EndCurrentD3DScene();
