// Connects the platform layer to this machine's display system.
#pragma once

namespace fw {
// Opens the display and installs the backend as the platform. On failure prints one line
// on stderr and returns false.
bool OpenDesktop();
}  // namespace fw
