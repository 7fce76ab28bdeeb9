// SPDX-License-Identifier: GPL-3.0-or-later
#include "LocomotivePicker.h"

#include "Boundary.h"
#include "LocomotiveSession.h"
#include "NativeWindows.h"
#include "UMainForm.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

namespace velloran {

// Shows the unit's locomotives in a window of its own, narrows them by name and hands a drivable
// one to the main form. The session holds the list and its signals refill the model, which keeps a
// pointer to that list, a search key for each locomotive and the list positions that pass the
// filter. A row of the view is therefore not a list index, and locomotiveAt() translates it before
// a choice. The search field can keep the focus throughout, since arrow keys typed there are
// passed on to the view. A choice hides the window and activates the form before the form is told
// of it.
QString SearchKey(const QString& text) {
    // Decomposing splits an accented letter into its base and its marks, and the loop drops the
    // marks: "Été" becomes "Ete" and, folded, "ete". The names and the typed text both go through
    // here, so accents and case do not matter on either side.
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    QString out;
    out.reserve(decomposed.size());
    for (const QChar ch : decomposed) {
        switch (ch.category()) {
        case QChar::Mark_NonSpacing:
        case QChar::Mark_SpacingCombining:
        case QChar::Mark_Enclosing:
            break;
        default:
            out.append(ch);
        }
    }
    return out.toCaseFolded();
}

QString ProtocolText(const Locomotive& locomotive) {
    // The protocol indexes the table, so one outside it falls back to the type as the unit writes
    // it.
    if (locomotive.protocol >= 0 && locomotive.protocol < ProtocolCount)
        return QString::fromLatin1(DecoderProtocols[locomotive.protocol].name);
    return QString::fromUtf8(locomotive.type);
}

QString WhyNotChoosable(const Locomotive& locomotive) {
    // Tested before drivable() because the message further down reads the protocol's table entry,
    // which does not exist for such a number.
    if (locomotive.protocol < 0 || locomotive.protocol >= ProtocolCount)
        return QStringLiteral("Ce programme ne pilote pas le protocole %1.")
            .arg(QString::fromUtf8(locomotive.type));
    if (locomotive.drivable())
        return {};
    const DecoderProtocol& protocol = DecoderProtocols[locomotive.protocol];
    return QStringLiteral("L'UID 0x%1 est hors de la plage des adresses %2 (%3 à %4).")
        .arg(locomotive.uid, 0, 16)
        .arg(QString::fromLatin1(protocol.name))
        .arg(protocol.minAddress)
        .arg(protocol.maxAddress);
}

// ---------------------------------------------------------------------------------------------
// The lines

LocomotiveListModel::LocomotiveListModel(QObject* parent) : QAbstractTableModel(parent) {}

// Keeps the pointer, not a copy: the list must outlive its use here, and a change in its contents
// must be announced by another call, even with the same pointer. The reset brackets the change so
// that the view drops its old rows.
void LocomotiveListModel::setLocomotives(const LocomotiveList* list) {
    beginResetModel();
    m_list = list;
    m_keys.clear();
    if (m_list) {
        m_keys.reserve(m_list->size());
        for (const Locomotive& loco : *m_list)
            m_keys.push_back(SearchKey(loco.name));
    }
    // The filter outlives a new list, so a search already typed applies to the lines just read.
    refilter();
    endResetModel();
}

void LocomotiveListModel::setFilter(const QString& text) {
    const QString key = SearchKey(text);
    // The keys are compared, not the texts: changing "e" to "É" resets nothing and the highlight
    // stays where it is.
    if (key == m_filter)
        return;
    beginResetModel();
    m_filter = key;
    refilter();
    endResetModel();
}

// Rebuilds the row table in list order. With the filter "br" and the names "Ae 6/6", "BR 01" and
// "Br 50", m_rows becomes 1, 2. Without a list there are no keys, hence no rows. The callers must
// have begun a model reset.
void LocomotiveListModel::refilter() {
    m_rows.clear();
    for (std::size_t i = 0; i < m_keys.size(); ++i) {
        if (m_filter.isEmpty() || m_keys[i].contains(m_filter))
            m_rows.push_back(static_cast<int>(i));
    }
}

int LocomotiveListModel::locomotiveAt(int row) const {
    // Also catches an invalid index, whose row is -1.
    if (row < 0 || row >= static_cast<int>(m_rows.size()))
        return -1;
    return m_rows[static_cast<std::size_t>(row)];
}

int LocomotiveListModel::rowCount(const QModelIndex& parent) const {
    // A valid parent is a line, and lines have no children; the tree view asks this for them too.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int LocomotiveListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant LocomotiveListModel::data(const QModelIndex& index, int role) const {
    const int i = locomotiveAt(index.row());
    if (i < 0 || !m_list)
        return {};
    const Locomotive& loco = (*m_list)[static_cast<std::size_t>(i)];
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case Name:
            return loco.name;
        case Protocol:
            return ProtocolText(loco);
        case Address:
            // An address is shown only where it can be driven; the tooltip gives the reason for
            // the gap.
            return loco.drivable() ? QVariant(loco.address) : QVariant();
        default:
            return {};
        }
    case Qt::TextAlignmentRole:
        if (index.column() == Address)
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    case Qt::ToolTipRole:
        if (!loco.drivable())
            return WhyNotChoosable(loco);
        return {};
    default:
        return {};
    }
}

QVariant LocomotiveListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case Name:
        return QStringLiteral("Nom");
    case Protocol:
        return QStringLiteral("Protocole");
    case Address:
        return QStringLiteral("Adresse");
    default:
        return {};
    }
}

Qt::ItemFlags LocomotiveListModel::flags(const QModelIndex& index) const {
    const int i = locomotiveAt(index.row());
    // A locomotive that cannot be driven is listed but disabled. HighlightFirst() can still make
    // its row the current one, so Choose() tests drivable() again.
    if (i < 0 || !m_list || !(*m_list)[static_cast<std::size_t>(i)].drivable())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

// ---------------------------------------------------------------------------------------------
// The window

LocomotivePicker::LocomotivePicker(TMainForm& form)
    : QWidget(&form, Qt::Window), m_form(form), m_session(form.Session()), m_model(this) {
    setObjectName(QStringLiteral("LocomotivePicker"));
    setWindowTitle(QStringLiteral("Locomotives de la centrale"));
    // Closing only hides the window, so that it can be opened again with its search text and list.
    setAttribute(Qt::WA_DeleteOnClose, false);
    resize(420, 380);

    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("edSearch"));
    m_search->setPlaceholderText(QStringLiteral("Chercher par le nom"));
    m_search->setAccessibleName(QStringLiteral("Chercher une locomotive par son nom"));
    m_search->setClearButtonEnabled(true);

    m_view = new QTreeView(this);
    m_view->setObjectName(QStringLiteral("lvLocomotives"));
    m_view->setAccessibleName(QStringLiteral("Locomotives de la centrale"));
    m_view->setModel(&m_model);
    m_view->setRootIsDecorated(false);
    // Lets the view take one line's height for all instead of measuring each line of a long list.
    m_view->setUniformRowHeights(true);
    m_view->setAllColumnsShowFocus(true);
    m_view->setItemsExpandable(false);
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab passes over the list; from the keyboard it is moved through the search field.
    m_view->setFocusPolicy(Qt::ClickFocus);
    // Fixed widths for the short columns: sizing them to their contents would measure every
    // line of a long list.
    QHeaderView* header = m_view->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(LocomotiveListModel::Name, QHeaderView::Stretch);
    const QFontMetrics metrics(m_view->font());
    for (const auto& [column, widest] :
         {std::pair{LocomotiveListModel::Protocol, QStringLiteral("Protocole")},
          std::pair{LocomotiveListModel::Address, QStringLiteral("Adresse")}}) {
        header->setSectionResizeMode(column, QHeaderView::Fixed);
        header->resizeSection(column, metrics.horizontalAdvance(widest) + 24);
    }

    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("lbListStatus"));
    // Its lines hold names as the unit writes them: text, never markup.
    m_status->setTextFormat(Qt::PlainText);
    m_status->setWordWrap(true);
    m_status->setAccessibleName(QStringLiteral("État de la liste"));

    m_refresh = new QPushButton(QStringLiteral("Actualiser"), this);
    m_refresh->setObjectName(QStringLiteral("buRefresh"));
    m_refresh->setAccessibleName(QStringLiteral("Relire la liste de la centrale"));
    m_refresh->setAutoDefault(false);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_status, 1);
    buttons->addWidget(m_refresh, 0, Qt::AlignTop);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_search);
    layout->addWidget(m_view, 1);
    layout->addLayout(buttons);
    setTabOrder(m_search, m_view);
    setTabOrder(m_view, m_refresh);

    connect(m_search, &QLineEdit::textChanged, this,
            [this] { Guard([this] { FilterChanged(); }); });
    connect(m_view, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        Guard([this, index] { Choose(m_model.locomotiveAt(index.row())); });
    });
    connect(m_refresh, &QPushButton::clicked, this, [this] { Guard([this] { Refresh(); }); });
    connect(&m_session, &LocomotiveSession::listChanged, this,
            [this] { Guard([this] { ListChanged(); }); });
    connect(&m_session, &LocomotiveSession::fetchEnded, this,
            [this](const QString& error) { Guard([this, &error] { FetchEnded(error); }); });
    // Both widgets are watched, so Enter and Escape do the same in either, before the widget
    // itself sees them.
    m_search->installEventFilter(this);
    m_view->installEventFilter(this);
    // The session may have its list already, and no signal will come for that one.
    ListChanged();
}

LocomotivePicker::~LocomotivePicker() = default;

void LocomotivePicker::Open() {
    // The search of last time stays in force but is selected, so the first letter typed replaces
    // it.
    m_search->selectAll();
    show();
    raise();
    activateWindow();
    m_search->setFocus(Qt::OtherFocusReason);
    // A list already read is shown again without asking the unit, and a reading under way is not
    // started twice.
    if (!m_session.Fetched() && !m_session.Fetching())
        Fetch();
}

void LocomotivePicker::Refresh() {
    Fetch();
}

void LocomotivePicker::Fetch() {
    // Only to the unit whose address is known, on its command port.
    if (!m_form.CS2_IP_Got() || m_session.Host().isEmpty()) {
        ShowStatus(QStringLiteral("L'adresse de la centrale n'est pas connue."));
        return;
    }
    // Set before the fetch starts, so that what the fetch reports replaces this line and not the
    // reverse.
    ShowStatus(QStringLiteral("Lecture de la liste…"));
    m_session.Fetch(m_form.listPort());
}

void LocomotivePicker::ListChanged() {
    m_model.setLocomotives(&m_session.Locomotives());
    HighlightFirst();
    if (m_session.Fetched())
        ShowCount();
    else if (m_session.Host().isEmpty())
        ShowStatus(QStringLiteral("L'adresse de la centrale n'est pas connue."));
    else
        // Another unit: its list is read at the next opening or by "Actualiser".
        ShowStatus(QStringLiteral("La liste de la centrale %1 n'est pas encore lue.")
                       .arg(m_session.Host()));
}

void LocomotivePicker::FetchEnded(const QString& error) {
    // A fault keeps the list of before, if any, and says what went wrong.
    if (!error.isEmpty())
        ShowStatus(error);
    // Runs after a failed reading as well as after a good one; it may be unset.
    if (OnListShown)
        OnListShown();
}

void LocomotivePicker::ShowStatus(const QString& text) {
    m_status->setText(text);
}

void LocomotivePicker::ShowCount() {
    // Counts the whole list, whatever the filter hides.
    const int n = static_cast<int>(m_session.Locomotives().size());
    ShowStatus(n == 1 ? QStringLiteral("1 locomotive") : QStringLiteral("%1 locomotives").arg(n));
}

void LocomotivePicker::FilterChanged() {
    m_model.setFilter(m_search->text());
    // The model's reset leaves the view without a current line, so the first match is highlighted
    // anew. With no match nothing is highlighted.
    HighlightFirst();
}

void LocomotivePicker::HighlightFirst() {
    if (m_model.rowCount() > 0) {
        const QModelIndex first = m_model.index(0, 0);
        m_view->selectionModel()->setCurrentIndex(first, QItemSelectionModel::ClearAndSelect |
                                                             QItemSelectionModel::Rows);
        m_view->scrollTo(first);
    }
}

int LocomotivePicker::Highlighted() const {
    const QModelIndex current = m_view->currentIndex();
    // Without a current line the first one counts; when no line is shown the result is -1.
    return m_model.locomotiveAt(current.isValid() ? current.row() : 0);
}

// True only when the choice went to the main form. A locomotive that cannot be driven or a missing
// address leaves the window open with the reason in the status line.
bool LocomotivePicker::Choose(int locomotive) {
    const Locomotive* loco = m_session.At(locomotive);
    if (!loco)
        return false;
    if (!loco->drivable()) {
        ShowStatus(QStringLiteral("« %1 » ne peut pas être choisie : %2")
                       .arg(loco->name, WhyNotChoosable(*loco)));
        return false;
    }
    if (!m_form.CS2_IP_Got()) {
        ShowStatus(QStringLiteral("L'adresse de la centrale n'est pas connue."));
        return false;
    }
    // Copied before Close(), because loco points into the session's list and hiding and activating
    // windows can set off other code that replaces it.
    const int protocol = loco->protocol;
    const int address = loco->address;
    Close();
    m_form.ChooseListedLocomotive(locomotive, protocol, address);
    return true;
}

void LocomotivePicker::Close() {
    HideAtOnce(*this);
    // The main window is active again before a choice runs: its focus moves are what select
    // the locomotive. The platform's word on that may come late, or, under Wine with a unit
    // that sends nothing, only with the next event that wakes the program; so the main window
    // is made Qt's active window at once, and the platform's own activation finds it so.
    m_form.raise();
    m_form.activateWindow();
    // Skipped when the platform's activation has already taken effect.
    if (!m_form.isActiveWindow()) {
        QT_WARNING_PUSH
        QT_WARNING_DISABLE_DEPRECATED
        QApplication::setActiveWindow(&m_form);
        QT_WARNING_POP
    }
}

bool LocomotivePicker::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress || (watched != m_search && watched != m_view))
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    switch (key->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        if (watched == m_search) {
            // The arrows move the highlight while the search field keeps the focus.
            if (!m_view->currentIndex().isValid() && m_model.rowCount() > 0)
                HighlightFirst();
            // The event comes back through this filter with the view as its target, takes the
            // return false below and so reaches the view's own key handling.
            QApplication::sendEvent(m_view, key);
            // Swallowed here, so that the search field does not act on the key as well.
            return true;
        }
        return false;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        Guard([this] { Choose(Highlighted()); });
        // Taken even when the choice is refused, so that neither widget adds a reaction of its own
        // to Enter.
        return true;
    case Qt::Key_Escape:
        Guard([this] { Close(); });
        return true;
    default:
        return false;
    }
}

void LocomotivePicker::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The keyboard stays here while the window is open, unless the user gives it to another
    // window: never to a hidden one of this program's own.
    if (event->type() == QEvent::ActivationChange && isVisible() && !isActiveWindow() &&
        ActivationTakenByHiddenWindow())
        activateWindow();
}

void LocomotivePicker::closeEvent(QCloseEvent* event) {
    // The window's close button closes without choosing, as Escape does; the main window is
    // made active again once this window is gone. Qt hides it once this returns: without the
    // wait of a hide, as Close() does.
    QWidget::closeEvent(event);
    // A refused close leaves the window visible, so it must not be marked hidden.
    if (event->isAccepted())
        MarkHiddenWithoutWaiting(*this);
    // Runs from the event loop, once Qt has hidden the window. The test skips it when the close
    // was refused or the window has been opened again meanwhile; otherwise Close() would hide it.
    // With this as context, the call is dropped if the picker is destroyed first.
    QTimer::singleShot(0, this, [this] {
        if (!isVisible())
            Guard([this] { Close(); });
    });
}

} // namespace velloran
