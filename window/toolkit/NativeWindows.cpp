// SPDX-License-Identifier: GPL-3.0-or-later
#include "NativeWindows.h"

#include <QGuiApplication>
#include <QTimer>
#include <QWidget>
#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace velloran {

bool RunningUnderWine() {
#ifdef Q_OS_WIN
    // Wine's ntdll exports wine_get_version; Windows' has none.
    static const bool wine = [] {
        const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
        return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
    }();
    return wine;
#else
    return false;
#endif
}

void MarkHiddenWithoutWaiting([[maybe_unused]] QWidget& window) {
#ifdef Q_OS_WIN
    if (!RunningUnderWine() || !window.testAttribute(Qt::WA_WState_Created))
        return;
    const auto native = reinterpret_cast<HWND>(window.internalWinId());
    if (native == nullptr)
        return;
    const LONG_PTR style = GetWindowLongPtrW(native, GWL_STYLE);
    if (style & WS_VISIBLE)
        SetWindowLongPtrW(native, GWL_STYLE, style & ~static_cast<LONG_PTR>(WS_VISIBLE));
#endif
}

#ifdef Q_OS_WIN
namespace {
// QWidget::destroy is protected: a class derived from QWidget may name it for any widget.
struct NativeWindowOf : QWidget {
    static void Destroy(QWidget& window) { (window.*(&NativeWindowOf::destroy))(true, true); }
};
} // namespace
#endif

void DestroyOnceHidden([[maybe_unused]] QWidget& window) {
#ifdef Q_OS_WIN
    // Windows itself takes a hidden window off the screen: its window is kept, since showing it
    // again costs a fraction of a new one (the functions panel under Wine: 7 ms against 21).
    if (!RunningUnderWine())
        return;
    // With the window as the timer's context: nothing runs if it is gone first.
    QTimer::singleShot(0, &window, [&window] {
        if (!window.isVisible() && window.testAttribute(Qt::WA_WState_Created))
            NativeWindowOf::Destroy(window);
    });
#endif
}

void HideAtOnce(QWidget& window) {
    MarkHiddenWithoutWaiting(window);
    window.hide();
    DestroyOnceHidden(window);
}

std::optional<QMargins> FrameMarginsUnderWine([[maybe_unused]] const QWidget& window) {
#ifdef Q_OS_WIN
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
#else
    return std::nullopt;
#endif
}

bool ActivationTakenByHiddenWindow() {
#ifdef Q_OS_WIN
    const HWND active = GetForegroundWindow();
    return active && GetWindowThreadProcessId(active, nullptr) == GetCurrentThreadId() &&
           !IsWindowVisible(active);
#else
    return false;
#endif
}

} // namespace velloran
