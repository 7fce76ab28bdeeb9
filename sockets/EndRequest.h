// SPDX-License-Identifier: GPL-3.0-or-later
// The system's request that the program end: on POSIX systems the signals SIGTERM, SIGINT and
// SIGHUP (a desktop's session ending, a service manager, kill, the terminal closed). The
// handler runs on the thread that installed it, from its event loop, so that the program can
// end as its window's close does. Under Windows the window system asks the windows themselves
// to close when the session ends, and nothing is installed here.
#pragma once

#include <functional>

namespace velloran {

// Installs the handler (the last one installed runs; call it from the window's thread once an
// application object exists). A second request while the first is handled ends the program at
// once, as the signal's default would.
void OnEndRequest(std::function<void()> handler);

} // namespace velloran
