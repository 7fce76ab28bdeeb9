// SPDX-License-Identifier: GPL-3.0-or-later
// The event rules the window's behaviour is written against, reproduced on Qt:
//  1. a check box set from code runs its click handler at once, exactly when the state changes;
//  2. the track bar runs its change handler for every scroll notification of the user and for
//     every change of position made by code (clamped to its range); a press on its groove
//     repeats only until its release, also one handled inside the change handler;
//  3. selecting another item of the radio group, from code or by a click, runs its click handler;
//  4. focus moves run the leave handler of the control left, then the enter handler of the
//     control entered; a handler that moves the focus itself wins; switching programs runs none;
//  5. a mouse press on a button, check box or radio item is dropped when the focus move it caused
//     ended somewhere else;
//  6. the window takes Tab, Shift+Tab, the arrow keys and Enter on a push button before the key
//     preview handler, which sees every other key before the focused control (the keyboard's
//     repeats only when it is not still busy with the key), and a release handler;
//  7. an edit field entered other than by the mouse selects its text; when its leave handler
//     fails it takes the focus back and the error is shown;
//  8. Enter clicks the focused push button; handlers called from code run whatever the state;
//  9. the status lamp draws on a white 16 x 16 surface made by its first drawing;
// 10. pumping events also delivers the datagrams that have arrived (the socket tells the
//     window's thread through its event loop; a hand-off the listener posted runs there too).
// Handlers are plain std::function members; Qt signals only enter them through Guard()
// (Boundary.h, with the focus moves and the event pump).
#pragma once

#include "Boundary.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QImage>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

class QPainter;

namespace velloran {

// The owner of the window's key and mouse rules (6 and 5): an application event filter.
class FormRules : public QObject {
public:
    struct TabEntry {
        QWidget* control;
        bool tabStop;
    };

    explicit FormRules(QWidget* form);
    ~FormRules() override;

    // The form's controls in tab order.
    void setTabOrder(std::vector<TabEntry> order) { m_order = std::move(order); }
    // The key preview handler. A repeat of the keyboard that comes while it is still running
    // (queued up meanwhile, then handled inside its pump) is not shown to it: a held key acts
    // at the pace the window keeps up with, and nothing of it is left over after the release.
    std::function<void(QKeyEvent&)> onKeyDown;
    // The release of a key (not the keyboard's repeats), whatever control has the focus. It
    // runs ReleaseWaitMs after the release came: X gives each repeat as a release and a press of
    // the same time, and when that press comes a moment after the release, both are a repeat.
    std::function<void(QKeyEvent&)> onKeyUp;
    static constexpr int ReleaseWaitMs = 40;
    // Key releases that wait to be known as real ones (tests wait until none does).
    bool releasesWaiting() const { return !m_releases.empty(); }

    // Moves the focus as Tab (forward) or Shift+Tab does; as the arrow keys do with
    // ignoreTabStops.
    void moveFocus(bool forward, bool ignoreTabStops);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool handleKey(QWidget* target, QKeyEvent& event);
    bool keyPressed(QWidget* target, QKeyEvent& event);
    void keyReleased(const QKeyEvent& event);
    struct Release;
    void scheduleReleases();
    void runRelease(Release& release);
    void runDueReleases();
    int indexOf(const QWidget* control) const;

    QWidget* m_form;
    std::vector<TabEntry> m_order;
    int m_previewDepth = 0; // > 0 while the key preview handler runs
    // The key press handled last, while Qt may still pass it on to the parents.
    struct LastPress {
        const QKeyEvent* event = nullptr;
        QPointer<QWidget> target;
        int key = 0;
    };
    LastPress m_lastPress;
    // Releases not yet passed on, in order: a press of the same key and time makes a repeat.
    struct Release {
        int key; // the native scan code, else Qt's key
        std::unique_ptr<QKeyEvent> event;
        qint64 due; // on m_clock
    };
    std::vector<Release> m_releases;
    QTimer m_releaseTimer;
    QElapsedTimer m_clock;
};

class TEdit : public QLineEdit {
public:
    explicit TEdit(QWidget* parent);
    Handler OnEnter;
    Handler OnExit;
    // Each typed character; set key to 0 to refuse it.
    std::function<void(int& key)> OnKeyPress;

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
};

class TCheckBox : public QCheckBox {
public:
    TCheckBox(const QString& caption, QWidget* parent);
    Handler OnClick;
    int Tag = 0;
    // Rule 1: runs OnClick inside the assignment exactly when the state changes.
    void SetChecked(bool checked);
    // Shows a state kept elsewhere: runs nothing.
    void ShowChecked(bool checked);
    // A box that acts at the press of the mouse button: OnMouseDown runs at a left press that
    // reached the box; when it returns true the box does not click by itself, and OnMouseUp
    // runs at that button's release (also when the release is handled inside OnMouseDown).
    std::function<bool()> OnMouseDown;
    Handler OnMouseUp;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool m_held = false; // a press OnMouseDown took, not released yet
};

class TButton : public QPushButton {
public:
    TButton(const QString& caption, QWidget* parent);
    Handler OnClick;
};

class TRadioGroup : public QGroupBox {
public:
    // The items are placed by the form.
    TRadioGroup(const QString& caption, const QStringList& items, QWidget* parent);
    Handler OnClick;
    int ItemIndex() const { return m_index; }
    // Rule 3: another item is checked and OnClick runs with the new index set.
    void SetItemIndex(int index);
    QRadioButton* Item(int index) const { return m_items.at(static_cast<std::size_t>(index)); }
    int ItemCount() const { return static_cast<int>(m_items.size()); }
    int IndexOf(const QWidget* item) const;
    // The control that takes the focus for the group: its checked item.
    QRadioButton* FocusItem() const;

private:
    std::vector<QRadioButton*> m_items;
    int m_index = -1;
};

// A vertical track bar, its minimum at the top; its range, steps and ticks are the form's
// (QSlider's setRange, setSingleStep, setPageStep, setTickPosition, setTickInterval).
class TTrackBar : public QSlider {
public:
    explicit TTrackBar(QWidget* parent);
    Handler OnChange;
    int Position() const { return sliderPosition(); }
    // Rule 2: clamps and runs OnChange at once exactly when the position changes.
    void SetPosition(int position);
    // Shows a position kept elsewhere (whose owner applies rule 2): runs nothing.
    void ShowPosition(int position);
    void SetThumbLength(int pixels);
    // A press on the groove pages on by itself now.
    bool Repeating() const { return repeatAction() != SliderNoAction; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    void notify();
    bool m_grooveClick = false; // a press on the groove whose release has not come yet
    int m_presses = 0;          // mouse presses so far
    bool m_released = false;    // a release came since the last press
    bool m_failed = false;      // a change handler of the press raised an error
};

class TImage : public QWidget {
public:
    explicit TImage(QWidget* parent);
    // Rule 9: the first drawing makes a white surface of the control's size.
    void Draw(const std::function<void(QPainter&)>& paint);
    const QImage& Canvas() const { return m_canvas; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_canvas;
};

} // namespace velloran
