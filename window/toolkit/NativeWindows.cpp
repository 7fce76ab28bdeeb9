// SPDX-License-Identifier: GPL-3.0-or-later
#include "NativeWindows.h"

#include <QWidget>

namespace velloran {

// The mark must precede hide(), which could otherwise wait under Wine.
void HideAtOnce(QWidget& window) {
    MarkHiddenWithoutWaiting(window);
    window.hide();
    DestroyOnceHidden(window);
}

} // namespace velloran
