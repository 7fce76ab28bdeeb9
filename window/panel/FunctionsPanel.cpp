// SPDX-License-Identifier: GPL-3.0-or-later
#include "FunctionsPanel.h"

#include "FunctionKinds.h"
#include "NativeWindows.h"
#include "PanelPlacement.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>
#include <optional>
#include <utility>

namespace velloran {

namespace {
// The entries' size: a fingertip's press fits inside one with room around it.
constexpr int EntryWidth = 236;
constexpr int EntryHeight = 56;
constexpr int EntrySpacing = 4;
// The entries the panel shows without scrolling, in two columns or in one.
constexpr int EntriesShown = 16;
// The colour of an entry that is on.
const QColor OnFill(255, 207, 92);
const QColor OnBorder(176, 124, 0);

// The fonts of an entry's number and name, on its first line, and where its icon goes.
QFont NumberFont(const QFont& base) {
    QFont bold = base;
    bold.setPixelSize(15);
    bold.setBold(true);
    return bold;
}
QFont NameFont(const QFont& base) {
    QFont plain = base;
    plain.setPixelSize(14);
    return plain;
}
QRect IconBox(int entryHeight) {
    return {10, (entryHeight - FunctionsPanel::IconPixels) / 2, FunctionsPanel::IconPixels,
            FunctionsPanel::IconPixels};
}
} // namespace

QString FunctionEntryName(int function, const LocomotiveFunction* listed, bool on) {
    QStringList parts{QStringLiteral("F%1").arg(function)};
    if (listed) {
        const QString name = FunctionKindName(listed->kind);
        if (!name.isEmpty())
            parts << name;
        const QString act = FunctionActText(*listed);
        if (!act.isEmpty())
            parts << act;
    }
    parts << (on ? QStringLiteral("allumée") : QStringLiteral("éteinte"));
    return parts.join(QStringLiteral(", "));
}

// ---------------------------------------------------------------------------------------------
// An entry

FunctionEntry::FunctionEntry(int function, QWidget* parent)
    : QAbstractButton(parent), m_function(function) {
    setObjectName(QStringLiteral("fnF%1").arg(function, 2, 10, QLatin1Char('0')));
    // The main window keeps the keyboard.
    setFocusPolicy(Qt::NoFocus);
    setMinimumSize(EntryWidth, EntryHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    QObject::connect(this, &QAbstractButton::clicked, this, [this] {
        if (OnClicked)
            OnClicked(m_function);
    });
}

QSize FunctionEntry::sizeHint() const {
    return {EntryWidth, EntryHeight};
}

QRect FunctionEntry::FirstLine() const {
    const int left = IconBox(height()).right() + 10;
    return {left, 6, width() - left - 8, height() / 2 - 6};
}

QRect FunctionEntry::NameBox() const {
    const QString number = QStringLiteral("F%1").arg(m_function);
    const int numberWidth = QFontMetrics(NumberFont(font())).horizontalAdvance(number) + 8;
    return FirstLine().adjusted(numberWidth, 0, 0, 0);
}

QString FunctionEntry::Name() const {
    return m_listed ? FunctionKindName(m_kind.kind) : QString();
}

void FunctionEntry::ShowWholeNameInTip() {
    // The name cut short on the entry shows whole in its tooltip; a name that fits needs none.
    const QString name = Name();
    const bool elided = QFontMetrics(NameFont(font())).horizontalAdvance(name) > NameBox().width();
    const QString tip = elided ? name : QString();
    if (toolTip() != tip)
        setToolTip(tip);
}

void FunctionEntry::resizeEvent(QResizeEvent* event) {
    QAbstractButton::resizeEvent(event);
    ShowWholeNameInTip();
}

void FunctionEntry::Show(const LocomotiveFunction* listed, bool offered, bool on, QPixmap icon) {
    const bool changed =
        m_listed != (listed != nullptr) || m_on != on || isEnabled() != offered ||
        (listed && (listed->kind != m_kind.kind || listed->momentary != m_kind.momentary ||
                    listed->duration != m_kind.duration)) ||
        icon.cacheKey() != m_icon.cacheKey();
    m_listed = listed != nullptr;
    m_kind = listed ? *listed : LocomotiveFunction{};
    m_on = on;
    m_icon = std::move(icon);
    if (!offered)
        EndPress();
    setEnabled(offered);
    const QString name = FunctionEntryName(m_function, listed, on);
    if (accessibleName() != name)
        setAccessibleName(name);
    if (changed) {
        ShowWholeNameInTip();
        update();
    }
}

void FunctionEntry::EndPress() {
    if (!std::exchange(m_pressActed, false))
        return;
    update();
    if (OnReleased)
        OnReleased(m_function);
}

void FunctionEntry::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && isEnabled() && OnPressed && OnPressed(m_function)) {
        // A momentary or timed function acts at the press, as on its box.
        m_pressActed = true;
        update();
        event->accept();
        return;
    }
    QAbstractButton::mousePressEvent(event);
}

void FunctionEntry::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && m_pressActed) {
        event->accept();
        EndPress();
        return;
    }
    QAbstractButton::mouseReleaseEvent(event);
}

void FunctionEntry::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette& pal = palette();
    const bool enabled = isEnabled();
    const bool down = isDown() || m_pressActed;
    const QRectF frame = QRectF(rect()).adjusted(2.5, 2.5, -2.5, -2.5);
    QColor fill = m_on ? OnFill : pal.color(QPalette::Base);
    QColor border = m_on ? OnBorder : pal.color(QPalette::Mid);
    if (!enabled) {
        fill = pal.color(QPalette::Disabled, QPalette::Window);
        border = pal.color(QPalette::Disabled, QPalette::Mid);
    } else if (down) {
        fill = fill.darker(115);
    }
    painter.setPen(QPen(border, m_on ? 2.0 : 1.0));
    painter.setBrush(fill);
    painter.drawRoundedRect(frame, 6, 6);

    const QColor text = enabled ? (m_on ? QColor(Qt::black) : pal.color(QPalette::Text))
                                : pal.color(QPalette::Disabled, QPalette::Text);
    // The icon, or the kind's number where its kind has none.
    const QRect iconBox = IconBox(height());
    if (!m_icon.isNull()) {
        if (!enabled)
            painter.setOpacity(0.4);
        painter.drawPixmap(iconBox, m_icon);
        painter.setOpacity(1.0);
    } else if (m_listed && m_kind.kind != 0) {
        painter.setPen(QPen(text, 1.0));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(QRectF(iconBox).adjusted(1.5, 1.5, -1.5, -1.5));
        QFont small = font();
        small.setPixelSize(12);
        painter.setFont(small);
        painter.drawText(iconBox, Qt::AlignCenter, QString::number(m_kind.kind));
    }

    // Number and name on the first line, the kind of press and the state on the second.
    const QRect first = FirstLine();
    const QRect second(first.left(), height() / 2, first.width(), height() / 2 - 6);
    painter.setPen(text);
    painter.setFont(NumberFont(font()));
    painter.drawText(first, Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("F%1").arg(m_function));
    const QFont plain = NameFont(font());
    painter.setFont(plain);
    const QRect nameBox = NameBox();
    painter.drawText(nameBox, Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(plain).elidedText(Name(), Qt::ElideRight, nameBox.width()));
    QFont note = font();
    note.setPixelSize(12);
    painter.setFont(note);
    QStringList line;
    if (m_listed) {
        const QString act = FunctionActText(m_kind);
        if (!act.isEmpty())
            line << act;
    }
    line << (m_on ? QStringLiteral("allumée") : QStringLiteral("éteinte"));
    painter.drawText(second, Qt::AlignLeft | Qt::AlignVCenter, line.join(QStringLiteral(" · ")));
}

// ---------------------------------------------------------------------------------------------
// The panel

FunctionsPanel::FunctionsPanel(FunctionsPanelSource source, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowDoesNotAcceptFocus), m_source(std::move(source)) {
    setObjectName(QStringLiteral("FunctionsPanel"));
    setWindowTitle(QStringLiteral("Fonctions"));
    setAccessibleName(QStringLiteral("Fonctions de la locomotive"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(6);
    m_heading = new QLabel(this);
    m_heading->setObjectName(QStringLiteral("lbFunctionsHeading"));
    QFont headingFont = font();
    headingFont.setPixelSize(16);
    headingFont.setBold(true);
    m_heading->setFont(headingFont);
    m_heading->setTextFormat(Qt::PlainText);
    column->addWidget(m_heading);
    m_hint = new QLabel(this);
    m_hint->setObjectName(QStringLiteral("lbFunctionsHint"));
    m_hint->setWordWrap(true);
    m_hint->setTextFormat(Qt::PlainText);
    column->addWidget(m_hint);

    m_scroll = new QScrollArea(this);
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_grid = new QWidget(m_scroll);
    m_layout = new QGridLayout(m_grid);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(4);
    for (int n = 0; n < FunctionCount; ++n) {
        auto* entry = new FunctionEntry(n, m_grid);
        entry->OnPressed = [this](int f) { return m_source.pressed && m_source.pressed(f); };
        entry->OnReleased = [this](int f) {
            if (m_source.released)
                m_source.released(f);
        };
        entry->OnClicked = [this](int f) {
            if (m_source.clicked)
                m_source.clicked(f);
        };
        entry->hide();
        m_entries[static_cast<std::size_t>(n)] = entry;
    }
    m_scroll->setWidget(m_grid);
    column->addWidget(m_scroll, 1);
    resize(SizeFor(m_columns));
}

QSize FunctionsPanel::SizeFor(int columns) {
    // The entries and their spacing, the margins, a scroll bar's width, the heading and the hint.
    const int rows = (EntriesShown + columns - 1) / columns;
    return {columns * (EntryWidth + EntrySpacing) + 16 + 20,
            rows * (EntryHeight + EntrySpacing) + 90};
}

QString FunctionsPanel::Heading() const {
    return m_heading->text();
}

QString FunctionsPanel::Hint() const {
    return m_hint->isHidden() ? QString() : m_hint->text();
}

QPixmap FunctionsPanel::IconOf(const LocomotiveFunction& function) {
    if (!m_source.icon || function.kind == 0)
        return {};
    const QColor color = palette().color(QPalette::Text);
    for (const CachedIcon& cached : m_icons) {
        if (cached.kind == function.kind && cached.color == color.rgba())
            return cached.pixmap;
    }
    QPixmap pixmap = m_source.icon(function.kind, IconPixels, color, devicePixelRatioF());
    m_icons.push_back({function.kind, color.rgba(), pixmap});
    return pixmap;
}

void FunctionsPanel::Place(FunctionMask shown) {
    if (shown == m_placed)
        return;
    m_placed = shown;
    int index = 0;
    for (FunctionEntry* entry : m_entries) {
        m_layout->removeWidget(entry);
        if (!(shown & FunctionBit(entry->Function()))) {
            entry->EndPress();
            entry->hide();
            continue;
        }
        m_layout->addWidget(entry, index / m_columns, index % m_columns);
        entry->show();
        ++index;
    }
    m_layout->setRowStretch(m_layout->rowCount(), 1);
}

void FunctionsPanel::ShowEntry(int function, const Locomotive* loco, FunctionMask offered,
                               FunctionMask on) {
    const LocomotiveFunction* listed =
        loco ? &loco->functions[static_cast<std::size_t>(function)] : nullptr;
    m_entries[static_cast<std::size_t>(function)]->Show(listed, HasFunction(offered, function),
                                                        HasFunction(on, function),
                                                        listed ? IconOf(*listed) : QPixmap());
}

void FunctionsPanel::RefreshEntry(int function) {
    if (!isVisible() || !HasFunction(m_placed, function))
        return;
    ShowEntry(function, m_source.listed ? m_source.listed() : nullptr,
              m_source.offered ? m_source.offered() : 0, m_source.on ? m_source.on() : 0);
}

void FunctionsPanel::Refresh() {
    if (!isVisible())
        return;
    const Locomotive* loco = m_source.listed ? m_source.listed() : nullptr;
    const bool selected = m_source.selected && m_source.selected();
    const bool listKnown = m_source.listKnown && m_source.listKnown();
    const FunctionMask offered = m_source.offered ? m_source.offered() : 0;
    const FunctionMask on = m_source.on ? m_source.on() : 0;

    // As the list gives them; without it, the functions offered, by their number.
    const FunctionMask shown = loco ? ListedFunctions(loco) : (selected ? offered : 0);
    Place(shown);
    for (int n = 0; n < FunctionCount; ++n) {
        if (HasFunction(shown, n))
            ShowEntry(n, loco, offered, on);
    }

    QString heading;
    QString hint;
    if (loco) {
        heading = loco->name;
    } else if (selected) {
        heading = QStringLiteral("Fonctions par leur numéro");
        hint = listKnown ? QStringLiteral("La liste de la centrale ne nomme pas cette locomotive.")
                         : QStringLiteral("F2 lit la liste des locomotives de la centrale : "
                                          "chaque fonction y a son nom.");
    } else {
        heading = QStringLiteral("Aucune locomotive choisie");
        if (!listKnown)
            hint = QStringLiteral("F2 lit la liste des locomotives de la centrale : chaque "
                                  "fonction y a son nom.");
    }
    if (m_heading->text() != heading)
        m_heading->setText(heading);
    if (m_hint->text() != hint)
        m_hint->setText(hint);
    m_hint->setVisible(!hint.isEmpty());
}

void FunctionsPanel::Toggle(QWidget* beside) {
    if (isVisible()) {
        HideAtOnce(*this);
        return;
    }
    Follow(beside);
    PlaceBeside();
    const bool besideActive = beside && beside->isActiveWindow();
    show();
    raise();
    // The window keeps the activation (on a platform that gives it to every window shown).
    if (besideActive)
        beside->activateWindow();
    Refresh();
}

void FunctionsPanel::Follow(QWidget* beside) {
    if (beside == m_beside)
        return;
    QObject::disconnect(m_besideMoved);
    m_beside = beside;
    QWindow* window = beside ? beside->windowHandle() : nullptr;
    if (!window)
        return;
    // The window taken to another screen: the panel goes with it.
    m_besideMoved =
        QObject::connect(window, &QWindow::screenChanged, this, [this](QScreen* screen) {
            WatchScreen(screen);
            if (isVisible())
                PlaceBeside();
        });
    WatchScreen(window->screen());
}

void FunctionsPanel::WatchScreen(QScreen* screen) {
    QObject::disconnect(m_screenChanged);
    if (!screen)
        return;
    // The screen's area changed (another resolution, a task bar added or moved): placed anew.
    m_screenChanged = QObject::connect(screen, &QScreen::availableGeometryChanged, this, [this] {
        if (isVisible())
            PlaceBeside();
    });
}

QMargins FunctionsPanel::FrameMargins() {
    // Its own frame: on Windows its native window has it as soon as it is made (a resizable
    // window's border is not the fixed main window's); where a window manager adds it, only once
    // it has shown, and the main window's stands in before.
    if (!testAttribute(Qt::WA_WState_Created))
        create();
    // Under Wine the whole native window shows, the borders that Windows keeps invisible too.
    if (const std::optional<QMargins> shown = FrameMarginsUnderWine(*this))
        return *shown;
    const QWidget* framed = frameGeometry().size() != size() ? this : m_beside.data();
    if (!framed)
        return {};
    const QRect frame = framed->frameGeometry();
    const QRect inner = framed->geometry();
    return {inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
            frame.bottom() - inner.bottom()};
}

void FunctionsPanel::PlaceBeside() {
    QScreen* screen = m_beside ? m_beside->screen() : nullptr;
    if (!screen)
        return;
    const QMargins margins = FrameMargins();
    const PanelPlace place = PlacePanel(screen->availableGeometry(), m_beside->frameGeometry(),
                                        {SizeFor(2).grownBy(margins), SizeFor(1).grownBy(margins)});
    if (place.columns != m_columns) {
        m_columns = place.columns;
        m_placed = ~FunctionMask{0}; // laid out anew at the next Refresh
    }
    // By its client area: the frame Qt knows may be less than what shows (under Wine).
    setGeometry(place.frame.marginsRemoved(margins));
    Refresh();
}

void FunctionsPanel::keyPressEvent(QKeyEvent* event) {
    // Every key as in the main window: F3 closes the panel, Escape is the emergency stop.
    if (!m_source.keyDown)
        return;
    // A press of the same time as the release of the same key just before is the keyboard's
    // repeat, as X gives it when Qt has not marked it: a held key acts once.
    if (!event->isAutoRepeat() && event->timestamp() != 0 && event->key() == m_lastRelease.key &&
        event->timestamp() == m_lastRelease.timestamp) {
        QKeyEvent marked(event->type(), event->key(), event->modifiers(), event->nativeScanCode(),
                         event->nativeVirtualKey(), event->nativeModifiers(), event->text(), true,
                         static_cast<quint16>(event->count()));
        marked.setTimestamp(event->timestamp());
        m_source.keyDown(marked);
        return;
    }
    m_source.keyDown(*event);
}

void FunctionsPanel::keyReleaseEvent(QKeyEvent* event) {
    if (event->isAutoRepeat())
        return;
    m_lastRelease = {event->key(), event->timestamp()};
    if (m_source.keyUp)
        m_source.keyUp(*event);
}

void FunctionsPanel::hideEvent(QHideEvent* event) {
    // A press on an entry ends with the panel.
    for (FunctionEntry* entry : m_entries)
        entry->EndPress();
    QWidget::hideEvent(event);
}

void FunctionsPanel::closeEvent(QCloseEvent* event) {
    // The window's close button closes it as F3 does (Qt hides it once this returns).
    QWidget::closeEvent(event);
    if (event->isAccepted()) {
        MarkHiddenWithoutWaiting(*this);
        DestroyOnceHidden(*this);
    }
}

void FunctionsPanel::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        m_icons.clear();
}

} // namespace velloran
