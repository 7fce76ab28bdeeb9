// SPDX-License-Identifier: GPL-3.0-or-later
#include "ToolkitRules.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOptionSlider>
#include <algorithm>
#include <utility>

namespace velloran {

// ---------------------------------------------------------------------------------------------
// Keys and mouse presses

FormRules::FormRules(QWidget* form) : QObject(form), m_form(form) {
    m_clock.start();
    m_releaseTimer.setSingleShot(true);
    m_releaseTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_releaseTimer, &QTimer::timeout, this, [this] { runDueReleases(); });
    qApp->installEventFilter(this);
}

FormRules::~FormRules() {
    qApp->removeEventFilter(this);
}

int FormRules::indexOf(const QWidget* control) const {
    for (std::size_t i = 0; i < m_order.size(); ++i) {
        const QWidget* c = m_order[i].control;
        if (c == control || (control && c->isAncestorOf(control)))
            return static_cast<int>(i);
    }
    return -1;
}

void FormRules::moveFocus(bool forward, bool ignoreTabStops) {
    const int n = static_cast<int>(m_order.size());
    if (n == 0)
        return;
    int start = indexOf(QApplication::focusWidget());
    if (start < 0)
        start = forward ? -1 : n;
    for (int step = 1; step <= n; ++step) {
        const int i = ((start + (forward ? step : -step)) % n + n) % n;
        const TabEntry& entry = m_order[static_cast<std::size_t>(i)];
        QWidget* target = entry.control;
        if (auto* group = dynamic_cast<TRadioGroup*>(target))
            target = group->FocusItem();
        if (!target || (!ignoreTabStops && !entry.tabStop) || !target->isEnabled() ||
            !target->isVisible())
            continue;
        FocusControl(target, forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        return;
    }
}

namespace {
int keyIdOf(const QKeyEvent& event) {
    return event.nativeScanCode() != 0 ? static_cast<int>(event.nativeScanCode()) : event.key();
}
} // namespace

bool FormRules::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        // Rule 5: Qt has already moved the focus to the pressed button (its leave and enter
        // handlers have run); if it ended elsewhere, the press is dropped.
        auto* button = qobject_cast<QAbstractButton*>(watched);
        if (button && button->window() == m_form && (button->focusPolicy() & Qt::ClickFocus) &&
            QApplication::focusWidget() != button)
            return true;
        return false;
    }
    case QEvent::KeyPress: {
        auto* target = qobject_cast<QWidget*>(watched);
        if (!target || target->window() != m_form)
            return false;
        // A key Qt passes on to the parents is seen again there: only its first receiver counts,
        // also when the focus has gone meanwhile (an error box the key opened took it).
        auto* key = static_cast<QKeyEvent*>(event);
        QWidget* focus = QApplication::focusWidget();
        if (!focus && key == m_lastPress.event && m_lastPress.target &&
            target->isAncestorOf(m_lastPress.target) && keyIdOf(*key) == m_lastPress.key)
            return false;
        if (focus ? target != focus : target != m_form)
            return false;
        m_lastPress = {key, target, keyIdOf(*key)};
        return keyPressed(target, *key);
    }
    case QEvent::KeyRelease: {
        // A press after a release (a repeat's too) is a press of its own.
        m_lastPress = {};
        auto* target = qobject_cast<QWidget*>(watched);
        auto* key = static_cast<QKeyEvent*>(event);
        if (!target || target->window() != m_form || key->isAutoRepeat())
            return false;
        QWidget* focus = QApplication::focusWidget();
        if (focus ? target != focus : target != m_form)
            return false;
        keyReleased(*key);
        return false;
    }
    default:
        return false;
    }
}

bool FormRules::keyPressed(QWidget* target, QKeyEvent& event) {
    bool repeat = event.isAutoRepeat();
    const int id = keyIdOf(event);
    const auto release = std::find_if(m_releases.begin(), m_releases.end(),
                                      [id](const Release& r) { return r.key == id; });
    if (release != m_releases.end()) {
        // Qt marks a repeat when the press had come with its release; this one came after it.
        if (!repeat && event.timestamp() != 0 && event.timestamp() == release->event->timestamp())
            repeat = true;
        // The repeat's release: the key was not let go. Otherwise a real release, then a new
        // press: the release acts first.
        Release r = std::move(*release);
        m_releases.erase(release);
        scheduleReleases();
        if (!repeat)
            runRelease(r);
    }
    if (repeat && !event.isAutoRepeat()) {
        QKeyEvent marked(event.type(), event.key(), event.modifiers(), event.nativeScanCode(),
                         event.nativeVirtualKey(), event.nativeModifiers(), event.text(), true,
                         static_cast<quint16>(event.count()));
        marked.setTimestamp(event.timestamp());
        return handleKey(target, marked);
    }
    return handleKey(target, event);
}

void FormRules::keyReleased(const QKeyEvent& event) {
    auto copy = std::make_unique<QKeyEvent>(event.type(), event.key(), event.modifiers(),
                                            event.nativeScanCode(), event.nativeVirtualKey(),
                                            event.nativeModifiers(), event.text(), false,
                                            static_cast<quint16>(event.count()));
    copy->setTimestamp(event.timestamp());
    m_releases.push_back({keyIdOf(event), std::move(copy), m_clock.elapsed() + ReleaseWaitMs});
    scheduleReleases();
}

void FormRules::scheduleReleases() {
    if (m_releases.empty()) {
        m_releaseTimer.stop();
        return;
    }
    // Each release waits its own time, whatever other keys do meanwhile (all wait as long, so
    // the first one is due first).
    m_releaseTimer.start(
        static_cast<int>(std::max<qint64>(0, m_releases.front().due - m_clock.elapsed())));
}

void FormRules::runRelease(Release& release) {
    if (onKeyUp)
        Guard([&] { onKeyUp(*release.event); });
}

void FormRules::runDueReleases() {
    // Those due now, in order; a release that comes meanwhile waits for its own time.
    std::vector<Release> due;
    while (!m_releases.empty() && m_releases.front().due <= m_clock.elapsed()) {
        due.push_back(std::move(m_releases.front()));
        m_releases.erase(m_releases.begin());
    }
    scheduleReleases();
    for (Release& r : due)
        runRelease(r);
}

namespace {
bool isArrow(int key) {
    return key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down;
}
} // namespace

bool FormRules::handleKey(QWidget* target, QKeyEvent& event) {
    const int key = event.key();
    const Qt::KeyboardModifiers mods = event.modifiers();
    const bool plain = !(mods & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier));

    // Rule 6: the window's own keys, taken before the key preview.
    if ((key == Qt::Key_Tab || key == Qt::Key_Backtab) &&
        !(mods & (Qt::ControlModifier | Qt::AltModifier))) {
        const bool forward = key == Qt::Key_Tab && !(mods & Qt::ShiftModifier);
        Guard([&] { moveFocus(forward, false); });
        return true;
    }
    // Keypad arrows (Num Lock off) are keypad keys, not the window's.
    if (isArrow(key) && !(mods & Qt::KeypadModifier) && !qobject_cast<QLineEdit*>(target) &&
        !qobject_cast<QSlider*>(target)) {
        const bool forward = key == Qt::Key_Right || key == Qt::Key_Down;
        if (auto* group = dynamic_cast<TRadioGroup*>(target->parentWidget())) {
            // Within the group the focus moves to the next item and selects it.
            const int n = group->ItemCount();
            const int i = ((group->IndexOf(target) + (forward ? 1 : -1)) % n + n) % n;
            Guard([&] {
                FocusControl(group->Item(i), Qt::TabFocusReason);
                group->SetItemIndex(i);
            });
        } else {
            Guard([&] { moveFocus(forward, true); });
        }
        return true;
    }
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && plain) {
        if (auto* button = dynamic_cast<TButton*>(target)) {
            Guard(button->OnClick);
            return true;
        }
    }

    // Key preview: the window's key-down handler sees the key before the control.
    if (onKeyDown && !(event.isAutoRepeat() && m_previewDepth > 0)) {
        ++m_previewDepth;
        Guard([&] { onKeyDown(event); });
        --m_previewDepth;
    }

    // An arrow key the window left alone goes only to a control that takes arrows: Qt's
    // buttons, check boxes and radio items would move the focus (and check a radio item) by
    // themselves, outside the form's order; the window's own controls do nothing with it.
    if (isArrow(key) && !qobject_cast<QLineEdit*>(target) && !qobject_cast<QSlider*>(target))
        return true;

    // The characters go to the control's key-press handler, which may refuse them. Delete is
    // a key, not a character (X11 gives it the text U+007F).
    if (auto* edit = dynamic_cast<TEdit*>(target); edit && edit->OnKeyPress) {
        const QString text = event.text();
        for (const QChar ch : text) {
            if (ch.unicode() == 0x7F)
                continue;
            int code = ch.unicode();
            if (!Guard([&] { edit->OnKeyPress(code); }) || code == 0)
                return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// Controls

TEdit::TEdit(QWidget* parent) : QLineEdit(parent) {}

void TEdit::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    EventBoundary::current().editFocusIn(this, event->reason());
}

void TEdit::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    EventBoundary::current().editFocusOut(this, event->reason());
}

TCheckBox::TCheckBox(const QString& caption, QWidget* parent) : QCheckBox(caption, parent) {
    connect(this, &QCheckBox::clicked, this, [this] { Guard(OnClick); });
}

void TCheckBox::SetChecked(bool checked) {
    if (isChecked() == checked)
        return;
    {
        const QSignalBlocker blocker(this);
        setChecked(checked);
    }
    if (OnClick)
        OnClick();
}

void TCheckBox::ShowChecked(bool checked) {
    if (isChecked() == checked)
        return;
    const QSignalBlocker blocker(this);
    setChecked(checked);
}

void TCheckBox::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && OnMouseDown && !m_held) {
        m_held = true;
        bool took = false;
        if (!Guard([&] { took = OnMouseDown(); })) {
            // It failed (the error has been shown): the press is over, no click follows.
            m_held = false;
            event->accept();
            return;
        }
        if (took) {
            event->accept();
            return;
        }
        m_held = false;
    }
    QCheckBox::mousePressEvent(event);
}

void TCheckBox::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && m_held) {
        m_held = false;
        event->accept();
        Guard(OnMouseUp);
        return;
    }
    QCheckBox::mouseReleaseEvent(event);
}

TButton::TButton(const QString& caption, QWidget* parent) : QPushButton(caption, parent) {
    setAutoDefault(false);
    connect(this, &QPushButton::clicked, this, [this] { Guard(OnClick); });
}

TRadioGroup::TRadioGroup(const QString& caption, const QStringList& items, QWidget* parent)
    : QGroupBox(caption, parent) {
    for (int i = 0; i < items.size(); ++i) {
        auto* item = new QRadioButton(items[i], this);
        item->setAutoExclusive(true);
        m_items.push_back(item);
        connect(item, &QRadioButton::clicked, this, [this, i] {
            // A click on the checked item does nothing.
            if (i == m_index)
                return;
            m_index = i;
            Guard(OnClick);
        });
    }
    if (!m_items.empty()) {
        m_index = 0;
        m_items[0]->setChecked(true);
    }
}

int TRadioGroup::IndexOf(const QWidget* item) const {
    for (std::size_t i = 0; i < m_items.size(); ++i)
        if (m_items[i] == item)
            return static_cast<int>(i);
    return -1;
}

QRadioButton* TRadioGroup::FocusItem() const {
    if (m_index >= 0)
        return m_items[static_cast<std::size_t>(m_index)];
    return m_items.empty() ? nullptr : m_items.front();
}

void TRadioGroup::SetItemIndex(int index) {
    if (index == m_index || index < 0 || index >= ItemCount())
        return;
    m_index = index;
    {
        const QSignalBlocker blocker(Item(index));
        Item(index)->setChecked(true);
    }
    if (OnClick)
        OnClick();
}

namespace {
// The track bar's look: a groove without fill, as the control the window was drawn for shows it
// on every platform, and the thumb's length along the groove when set; everything else as the
// application's style draws it. (Some styles fill the groove from the minimum to the thumb; with
// the minimum at the top that fill would show speed 0 as a full bar.)
class TrackBarStyle : public QProxyStyle {
public:
    explicit TrackBarStyle(int length) : m_length(length) {}
    int pixelMetric(PixelMetric metric, const QStyleOption* option,
                    const QWidget* widget) const override {
        if (metric == PM_SliderLength && m_length > 0)
            return m_length;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                            QPainter* painter, const QWidget* widget) const override {
        const auto* slider = qstyleoption_cast<const QStyleOptionSlider*>(option);
        if (control != CC_Slider || !slider || !(slider->subControls & SC_SliderGroove)) {
            QProxyStyle::drawComplexControl(control, option, painter, widget);
            return;
        }
        // A fill runs from the minimum's end to the thumb. The groove is drawn in two halves,
        // split at the thumb's middle: the maximum's half as it is, and the minimum's half from
        // the mirror image (the other end as the minimum, the thumb at the same place), whose
        // fill lies in the other half. The thumb then covers the seam.
        const QRect handle = subControlRect(CC_Slider, slider, SC_SliderHandle, widget);
        const QRect whole = slider->rect;
        const bool vertical = slider->orientation == Qt::Vertical;
        const QPoint middle = handle.center();
        const QRect startHalf =
            vertical
                ? QRect(whole.left(), whole.top(), whole.width(), middle.y() - whole.top() + 1)
                : QRect(whole.left(), whole.top(), middle.x() - whole.left() + 1, whole.height());
        const QRect endHalf =
            vertical
                ? QRect(whole.left(), middle.y() + 1, whole.width(), whole.bottom() - middle.y())
                : QRect(middle.x() + 1, whole.top(), whole.right() - middle.x(), whole.height());
        // Not upside down: the minimum at the start (top or left).
        const QRect minimumHalf = slider->upsideDown ? endHalf : startHalf;
        const QRect maximumHalf = slider->upsideDown ? startHalf : endHalf;

        QStyleOptionSlider groove(*slider);
        groove.subControls = SC_SliderGroove;
        groove.activeSubControls = SC_None;
        QStyleOptionSlider mirrored(groove);
        mirrored.upsideDown = !slider->upsideDown;
        mirrored.sliderPosition = slider->minimum + slider->maximum - slider->sliderPosition;
        mirrored.sliderValue = slider->minimum + slider->maximum - slider->sliderValue;

        painter->save();
        painter->setClipRect(maximumHalf, Qt::IntersectClip);
        QProxyStyle::drawComplexControl(control, &groove, painter, widget);
        painter->restore();
        painter->save();
        painter->setClipRect(minimumHalf, Qt::IntersectClip);
        QProxyStyle::drawComplexControl(control, &mirrored, painter, widget);
        painter->restore();

        QStyleOptionSlider rest(*slider);
        rest.subControls &= ~SC_SliderGroove;
        QProxyStyle::drawComplexControl(control, &rest, painter, widget);
    }

private:
    int m_length;
};

// The style lives as long as the application, which outlives every window.
QStyle* trackBarStyle(int thumbLength) {
    auto* style = new TrackBarStyle(thumbLength);
    style->setParent(qApp);
    return style;
}
} // namespace

TTrackBar::TTrackBar(QWidget* parent) : QSlider(Qt::Vertical, parent) {
    setStyle(trackBarStyle(0));
    // The minimum at the top.
    setInvertedAppearance(true);
    setInvertedControls(true);
    // One notification per scroll action, the position already moved.
    connect(this, &QSlider::actionTriggered, this, [this] { notify(); });
    // The end of a drag: thumb released, then end of tracking.
    connect(this, &QSlider::sliderReleased, this, [this] {
        notify();
        notify();
    });
}

void TTrackBar::SetThumbLength(int pixels) {
    setStyle(trackBarStyle(pixels));
}

void TTrackBar::notify() {
    // A repeat of a press can only fire now when the release went to a modal box: it ends.
    if (EventBoundary::current().errorBoxOpen()) {
        setRepeatAction(SliderNoAction);
        return;
    }
    if (!Guard(OnChange)) {
        // The change failed (its error has been shown): what the input started ends with it.
        m_failed = true;
        setRepeatAction(SliderNoAction);
        if (isSliderDown()) {
            // A drag ends here too: the box took its release (and no end of tracking follows).
            const QSignalBlocker blocker(this);
            setSliderDown(false);
        }
    }
}

void TTrackBar::SetPosition(int position) {
    position = std::clamp(position, minimum(), maximum());
    if (position == sliderPosition())
        return;
    {
        const QSignalBlocker blocker(this);
        setValue(position);
    }
    if (OnChange)
        OnChange();
}

void TTrackBar::ShowPosition(int position) {
    position = std::clamp(position, minimum(), maximum());
    if (position == sliderPosition())
        return;
    const QSignalBlocker blocker(this);
    setValue(position);
}

void TTrackBar::mousePressEvent(QMouseEvent* event) {
    // QSlider pages once (the change handler runs and may pump events) and only then starts its
    // page repeat. A release handled inside that pump came too early to stop the repeat: it is
    // stopped here, and the click ends as a click with a release after it does.
    const int press = ++m_presses;
    m_released = false;
    m_failed = false;
    QSlider::mousePressEvent(event);
    if (press != m_presses)
        return; // a later press was handled inside, and has ended this one
    const bool grooveClick = event->button() == Qt::LeftButton && !isSliderDown();
    if (std::exchange(m_failed, false)) {
        // Its send failed and the error box has taken the release: no repeat starts.
        setRepeatAction(SliderNoAction);
        return;
    }
    if (!m_released) {
        m_grooveClick = grooveClick;
        return;
    }
    setRepeatAction(SliderNoAction);
    if (grooveClick)
        notify(); // end of tracking
}

void TTrackBar::mouseReleaseEvent(QMouseEvent* event) {
    const bool grooveClick = std::exchange(m_grooveClick, false);
    m_released = true;
    QSlider::mouseReleaseEvent(event);
    // However it came, a release ends every repeat of the press.
    if (!event->buttons())
        setRepeatAction(SliderNoAction);
    if (grooveClick)
        notify(); // end of tracking
}

void TTrackBar::keyPressEvent(QKeyEvent* event) {
    // Left goes up, towards 0, as Up does; Right goes down as Down does. (Qt's inverted
    // controls turn Left and Right the other way.)
    if (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right) {
        triggerAction(event->key() == Qt::Key_Left ? SliderSingleStepSub : SliderSingleStepAdd);
        event->accept();
        return;
    }
    QSlider::keyPressEvent(event);
}

void TTrackBar::keyReleaseEvent(QKeyEvent* event) {
    QSlider::keyReleaseEvent(event);
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
        if (!event->isAutoRepeat())
            notify(); // end of tracking
        break;
    default:
        break;
    }
}

TImage::TImage(QWidget* parent) : QWidget(parent) {}

void TImage::Draw(const std::function<void(QPainter&)>& paint) {
    if (m_canvas.isNull()) {
        m_canvas = QImage(size(), QImage::Format_RGB32);
        m_canvas.fill(Qt::white);
    }
    {
        QPainter painter(&m_canvas);
        paint(painter);
    }
    update();
}

void TImage::paintEvent(QPaintEvent*) {
    if (m_canvas.isNull())
        return;
    QPainter painter(this);
    painter.drawImage(0, 0, m_canvas);
}

} // namespace velloran
