// SPDX-License-Identifier: GPL-3.0-or-later
#include "FunctionsPanel.h"

#include "FunctionKinds.h"
#include "NativeWindows.h"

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
#include <algorithm>
#include <utility>

namespace velloran {

namespace {
// The entries' size: a fingertip's press fits inside one with room around it.
constexpr int EntryWidth = 236;
constexpr int EntryHeight = 56;
constexpr int Columns = 2;
// The colour of an entry that is on.
const QColor OnFill(255, 207, 92);
const QColor OnBorder(176, 124, 0);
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
    if (changed)
        update();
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
    const QRect iconBox(10, (height() - FunctionsPanel::IconPixels) / 2, FunctionsPanel::IconPixels,
                        FunctionsPanel::IconPixels);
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
    const int left = iconBox.right() + 10;
    const QRect first(left, 6, width() - left - 8, height() / 2 - 6);
    const QRect second(left, height() / 2, width() - left - 8, height() / 2 - 6);
    QFont bold = font();
    bold.setPixelSize(15);
    bold.setBold(true);
    painter.setPen(text);
    painter.setFont(bold);
    const QString number = QStringLiteral("F%1").arg(m_function);
    painter.drawText(first, Qt::AlignLeft | Qt::AlignVCenter, number);
    const int numberWidth = QFontMetrics(bold).horizontalAdvance(number) + 8;
    QFont plain = font();
    plain.setPixelSize(14);
    painter.setFont(plain);
    const QString name = m_listed ? FunctionKindName(m_kind.kind) : QString();
    const QRect nameBox = first.adjusted(numberWidth, 0, 0, 0);
    painter.drawText(nameBox, Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(plain).elidedText(name, Qt::ElideRight, nameBox.width()));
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
    resize(Columns * (EntryWidth + 4) + 16 + 20, 16 * (EntryHeight + 4) / 2 + 90);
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
        m_layout->addWidget(entry, index / Columns, index % Columns);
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
    if (beside) {
        // To the right of the window, or to its left where the screen ends first.
        const QRect window = beside->frameGeometry();
        QRect area = beside->screen() ? beside->screen()->availableGeometry() : QRect();
        QPoint at(window.right() + 8, window.top());
        if (area.isValid()) {
            const int height = std::min(this->height(), area.height() - 40);
            resize(width(), std::max(height, 200));
            if (at.x() + width() > area.right() && window.left() - 8 - width() >= area.left())
                at.setX(window.left() - 8 - width());
            at.setY(std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() - height)));
        }
        move(at);
    }
    const bool besideActive = beside && beside->isActiveWindow();
    show();
    raise();
    // The window keeps the activation (on a platform that gives it to every window shown).
    if (besideActive)
        beside->activateWindow();
    Refresh();
}

void FunctionsPanel::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        HideAtOnce(*this);
        return;
    }
    if (m_source.keyDown)
        m_source.keyDown(*event);
}

void FunctionsPanel::keyReleaseEvent(QKeyEvent* event) {
    if (m_source.keyUp && !event->isAutoRepeat())
        m_source.keyUp(*event);
}

void FunctionsPanel::hideEvent(QHideEvent* event) {
    // A press on an entry ends with the panel.
    for (FunctionEntry* entry : m_entries)
        entry->EndPress();
    QWidget::hideEvent(event);
}

void FunctionsPanel::closeEvent(QCloseEvent* event) {
    // The window's close button closes it as F3 and Escape do (Qt hides it once this returns).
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
