// SPDX-License-Identifier: GPL-3.0-or-later
#include "EndRequest.h"

namespace velloran {

// The window system closes the windows itself when the session ends.
void OnEndRequest(std::function<void()>) {}

} // namespace velloran
