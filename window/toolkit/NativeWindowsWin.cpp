// SPDX-License-Identifier: GPL-3.0-or-later
// The program's own top-level windows under Windows (and Wine), and its window system's queue.
#include "NativeWindows.h"

#include <QGuiApplication>
#include <QTimer>
#include <QWidget>
#include <windows.h>

namespace velloran {

bool RunningUnderWine() {
    // Wine's ntdll exports wine_get_version; Windows' has none.
    static const bool wine = [] {
        const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
        return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
    }();
    return wine;
}

void MarkHiddenWithoutWaiting(QWidget& window) {
    if (!RunningUnderWine() || !window.testAttribute(Qt::WA_WState_Created))
        return;
    const auto native = reinterpret_cast<HWND>(window.internalWinId());
    if (native == nullptr)
        return;
    const LONG_PTR style = GetWindowLongPtrW(native, GWL_STYLE);
    if (style & WS_VISIBLE)
        SetWindowLongPtrW(native, GWL_STYLE, style & ~static_cast<LONG_PTR>(WS_VISIBLE));
}

namespace {
// QWidget::destroy is protected: a class derived from QWidget may name it for any widget.
struct NativeWindowOf : QWidget {
    static void Destroy(QWidget& window) { (window.*(&NativeWindowOf::destroy))(true, true); }
};
} // namespace

void DestroyOnceHidden(QWidget& window) {
    // Windows itself takes a hidden window off the screen: its window is kept, since showing it
    // again costs a fraction of a new one (the functions panel under Wine: 7 ms against 21).
    if (!RunningUnderWine())
        return;
    // With the window as the timer's context: nothing runs if it is gone first.
    QTimer::singleShot(0, &window, [&window] {
        if (!window.isVisible() && window.testAttribute(Qt::WA_WState_Created))
            NativeWindowOf::Destroy(window);
    });
}

std::optional<QMargins> FrameMarginsUnderWine(const QWidget& window) {
    // Only the Windows platform's windows are native ones (not the tests' offscreen windows).
    if (!RunningUnderWine() || !window.testAttribute(Qt::WA_WState_Created) ||
        QGuiApplication::platformName() != QLatin1String("windows"))
        return std::nullopt;
    const auto native = reinterpret_cast<HWND>(window.internalWinId());
    RECT outer;
    RECT client;
    POINT origin{0, 0};
    if (native == nullptr || !GetWindowRect(native, &outer) || !GetClientRect(native, &client) ||
        !ClientToScreen(native, &origin))
        return std::nullopt;
    // Native pixels to Qt's.
    const qreal ratio = window.devicePixelRatioF();
    auto qt = [ratio](LONG pixels) { return qRound(qreal(pixels) / ratio); };
    return QMargins(qt(origin.x - outer.left), qt(origin.y - outer.top),
                    qt(outer.right - (origin.x + client.right)),
                    qt(outer.bottom - (origin.y + client.bottom)));
}

bool ActivationTakenByHiddenWindow() {
    const HWND active = GetForegroundWindow();
    return active && GetWindowThreadProcessId(active, nullptr) == GetCurrentThreadId() &&
           !IsWindowVisible(active);
}

bool MessagesWaiting() {
    return HIWORD(::GetQueueStatus(QS_ALLINPUT)) != 0;
}

} // namespace velloran
