// The default error box of the Linux desktop backend.
#pragma once
#include <string>

namespace fw {

// Shows a modal box with the caption, an error icon, the text and an OK button, and
// returns once it is closed. A text of any length fits the screen: it is wrapped, and
// what still does not fit is left out with an ellipsis.
void RunErrorBox(const std::string& caption, const std::string& text);

}  // namespace fw
