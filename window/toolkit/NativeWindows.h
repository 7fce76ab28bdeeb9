// SPDX-License-Identifier: GPL-3.0-or-later
// What the program's own top-level windows (the picker, the functions panel) need of the
// platform's windows beyond Qt: closing at once under Wine, and the activation that a hidden
// window of the program's may take; and whether the window system has input waiting. Nothing
// happens on a platform that needs none of it. A common file (NativeWindows.cpp) and one file per
// platform (NativeWindowsPosix.cpp, NativeWindowsWin.cpp).
#pragma once

#include <QMargins>
#include <optional>

class QWidget;

namespace velloran {

// Whether the program runs under Wine (never on Linux itself).
bool RunningUnderWine();

// Under Wine, the hide of a top-level window waits until a window manager has taken the window
// (up to 2 s, the whole window's thread stopped meanwhile); without a manager nothing ever takes
// it. Marks the native window hidden, so that the hide that follows finds nothing to wait for.
void MarkHiddenWithoutWaiting(QWidget& window);

// Under Wine, the native window of `window` is destroyed once the event being handled is over,
// if the window is still hidden then (Qt makes it anew at the next show): Wine without a window
// manager can keep a hidden window's X window on the screen until it is destroyed. After the
// event, since that event may be the window's own.
void DestroyOnceHidden(QWidget& window);

// Hides a top-level window at once and for good: both of the above around its hide.
void HideAtOnce(QWidget& window);

// Under Wine, the margins around the client area of a top-level window whose native window is
// made, as Wine shows them: without a window manager Wine draws the whole native window of a tool
// window, with the resize borders that Windows 10 keeps invisible and Qt leaves out of the frame.
// Nothing elsewhere, and for a window not made yet.
std::optional<QMargins> FrameMarginsUnderWine(const QWidget& window);

// Whether the active window is now a hidden window of this thread. Qt 6.8's Windows styles make
// their item view theme's helper window (a hidden message window) a top-level window the first
// time a themed line is drawn; Wine makes that window the active one, with the keyboard, and the
// keys typed next go nowhere.
bool ActivationTakenByHiddenWindow();

// Whether the window system has anything for this thread (always, where asking costs as much as
// looking). Under Windows asking is one call, where processEvents() with nothing to do costs
// three (looking, then waiting for nothing); under Wine each is a request to its server, and a
// handler that sends pumps once a frame.
bool MessagesWaiting();

} // namespace velloran
