// SPDX-License-Identifier: GPL-3.0-or-later
// The functions panel's side in the main window: what it reads of the window's state, and its
// input, which acts as a click on the function's box does.
#include "FunctionIcons.h"
#include "FunctionsPanel.h"
#include "LocomotiveSession.h"
#include "UMainForm.h"

namespace velloran {

void TMainForm::ToggleFunctionsPanel() {
    if (!m_panel) {
        FunctionsPanelSource source;
        source.listed = [this] { return ListedLocomotive(); };
        source.selected = [this] { return AddrValid(); };
        source.listKnown = [this] { return m_session->Fetched(); };
        source.offered = [this] { return FunctionsOffered(); };
        source.on = [this] { return FunctionsOn(); };
        // As the box's own mouse handlers: a momentary or timed function at the press, a
        // toggle at the click.
        source.pressed = [this](int n) {
            bool acted = false;
            Guard([this, n, &acted] { acted = PressFunctionByMouse(n); });
            return acted;
        };
        source.released = [this](int n) {
            Guard([this, n] { ReleaseFunction(n, FunctionInput::Click); });
        };
        // A click without a press of its own (a screen reader's action): a momentary function
        // is let go at once.
        source.clicked = [this](int n) {
            Guard([this, n] {
                PressFunction(n, FunctionInput::Click);
                ReleaseFunction(n, FunctionInput::Click);
            });
        };
        source.keyDown = [this](const QKeyEvent& key) { Guard([&] { FormKeyDown(key); }); };
        source.keyUp = [this](const QKeyEvent& key) { Guard([&] { FormKeyUp(key); }); };
        // The icons are read when the panel first shows one.
        source.icon = [](int kind, int pixels, const QColor& colour, qreal dpr) {
            return FunctionIconPixmap(kind, pixels, colour, dpr);
        };
        m_panel = new FunctionsPanel(std::move(source), this);
    }
    m_panel->Toggle(this);
}

void TMainForm::RefreshFunctionsPanel() {
    if (m_panel)
        m_panel->Refresh();
}

void TMainForm::RefreshFunctionsPanel(int function) {
    if (m_panel)
        m_panel->RefreshEntry(function);
}

} // namespace velloran
