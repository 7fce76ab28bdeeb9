// SPDX-License-Identifier: GPL-3.0-or-later
// The program's own top-level windows on Linux: nothing to do beyond Qt.
#include "NativeWindows.h"

namespace velloran {

bool RunningUnderWine() {
    return false;
}

void MarkHiddenWithoutWaiting(QWidget&) {}

void DestroyOnceHidden(QWidget&) {}

std::optional<QMargins> FrameMarginsUnderWine(const QWidget&) {
    return std::nullopt;
}

bool ActivationTakenByHiddenWindow() {
    return false;
}

bool MessagesWaiting() {
    return true;
}

} // namespace velloran
