// SPDX-License-Identifier: GPL-3.0-or-later
// The functions panel "Fonctions": a window of its own beside the main window that shows the
// selected locomotive's functions as the unit's list gives them, each with its icon, number,
// name and state and a mark for a momentary or timed one, in number order, in entries large
// enough for a finger.
//
// It is a view: it keeps no state of the functions. Everything it shows comes from its source
// at each Refresh(), and a press or click on an entry goes to the source, which acts as a click
// on the function's box does. It never takes the keyboard's focus or the activation from the
// main window, so the keys and the game controller go on working there.
#pragma once

#include "ListedFunctions.h"

#include <QAbstractButton>
#include <QColor>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <array>
#include <functional>
#include <vector>

class QGridLayout;
class QLabel;
class QScreen;
class QScrollArea;

namespace velloran {

// What the panel shows and where its input goes.
struct FunctionsPanelSource {
    // The selected locomotive as the unit's list names it; nullptr when no locomotive is
    // selected or the list does not name it.
    std::function<const Locomotive*()> listed;
    // A locomotive is selected.
    std::function<bool()> selected;
    // This session has the unit's list.
    std::function<bool()> listKnown;
    // The functions that can be switched now, and those that are on.
    std::function<FunctionMask()> offered;
    std::function<FunctionMask()> on;
    // As a function box's mouse handlers: a press on entry n (true when it acted at the press:
    // a momentary or timed function; its release follows), the release of that press, and a
    // click (press and release on the entry) of one that did not act at the press.
    std::function<bool(int)> pressed;
    std::function<void(int)> released;
    std::function<void(int)> clicked;
    // A key that reaches the panel (a window manager may give it the focus): as in the main
    // window, so its own key (F3) closes it and Escape is the emergency stop there too.
    std::function<void(const QKeyEvent&)> keyDown;
    std::function<void(const QKeyEvent&)> keyUp;
    // The icon of a function's kind (a null pixmap when the kind has none: its number shows).
    std::function<QPixmap(int kind, int pixels, const QColor& color, qreal dpr)> icon;
};

// What an entry says: "F17, Sifflet du chef de train, momentanée, éteinte".
QString FunctionEntryName(int function, const LocomotiveFunction* listed, bool on);

class FunctionEntry : public QAbstractButton {
public:
    FunctionEntry(int function, QWidget* parent);

    int Function() const { return m_function; }
    // What the entry shows; the name is empty for a function the list does not name.
    void Show(const LocomotiveFunction* listed, bool offered, bool on, QPixmap icon);
    bool On() const { return m_on; }

    std::function<bool(int)> OnPressed;
    std::function<void(int)> OnReleased;
    std::function<void(int)> OnClicked;

    QSize sizeHint() const override;
    // Ends a press that acted (the panel hidden or its pointer gone elsewhere).
    void EndPress();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // The first line (number and name), and the name's part of it.
    QRect FirstLine() const;
    QRect NameBox() const;
    QString Name() const;
    // The tooltip: the whole name when the entry shows it cut short, else none.
    void ShowWholeNameInTip();

    int m_function;
    bool m_listed = false;
    bool m_on = false;
    bool m_pressActed = false; // the press acted; its release goes to OnReleased
    LocomotiveFunction m_kind{};
    QPixmap m_icon;
};

class FunctionsPanel : public QWidget {
public:
    // The side of an entry's icon, in pixels (before the screen's scale).
    static constexpr int IconPixels = 32;

    explicit FunctionsPanel(FunctionsPanelSource source, QWidget* parent = nullptr);

    // Reads the source again and shows what it says (cheap; nothing while hidden).
    void Refresh();
    // Function n changed its state: its entry alone shows it anew (nothing while hidden).
    void RefreshEntry(int function);
    // Shows the panel beside the window next to it (or closes it when open), wholly on the
    // window's screen (PlacePanel); while it shows, it follows the window to another screen and
    // is placed anew when that screen's available area changes.
    void Toggle(QWidget* beside);
    // The entries' columns: 2, or 1 on a screen narrower than two.
    int Columns() const { return m_columns; }
    // The panel's size (without its frame) with two columns or one.
    static QSize SizeFor(int columns);

    // For tests: entry n, and the line over the entries.
    FunctionEntry* Entry(int function) const {
        return m_entries[static_cast<std::size_t>(function)];
    }
    QString Heading() const;
    QString Hint() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void Place(FunctionMask shown);
    void ShowEntry(int function, const Locomotive* loco, FunctionMask offered, FunctionMask on);
    QPixmap IconOf(const LocomotiveFunction& function);
    // The window the panel goes beside, the signals that place it anew, and the placing.
    void Follow(QWidget* beside);
    void WatchScreen(QScreen* screen);
    QMargins FrameMargins();
    void PlaceBeside();

    FunctionsPanelSource m_source;
    QPointer<QWidget> m_beside;
    QMetaObject::Connection m_besideMoved;
    QMetaObject::Connection m_screenChanged;
    int m_columns = 2;
    // The last release of a key, to tell a repeat X gave unmarked from a new press.
    struct {
        int key = 0;
        quint64 timestamp = 0;
    } m_lastRelease;
    QLabel* m_heading;
    QLabel* m_hint;
    QScrollArea* m_scroll;
    QWidget* m_grid;
    QGridLayout* m_layout;
    std::array<FunctionEntry*, FunctionCount> m_entries{};
    FunctionMask m_placed = ~FunctionMask{0}; // the entries in the grid (none placed yet)
    // Icons by kind and colour, made when first shown.
    struct CachedIcon {
        int kind;
        QRgb color;
        QPixmap pixmap;
    };
    std::vector<CachedIcon> m_icons;
};

} // namespace velloran
