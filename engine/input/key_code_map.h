// Engine key codes (the DirectInput key numbering) and Windows virtual keys.
#pragma once

// The virtual-key code of an engine key code, or 0xFFFF when the key has none.
int KeyCodeToVirtualKeyUnlocked(int code);
