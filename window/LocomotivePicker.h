// SPDX-License-Identifier: GPL-3.0-or-later
// The locomotive picker: a window of its own, "Locomotives de la centrale", that lists the
// central unit's locomotives by name and selects the chosen one in the main window through the
// main window's own handlers, as a user who selects the protocol, types the address and leaves
// the field.
//
// The list is read from the unit only when the user asks (the first opening, "Actualiser") and
// kept for the session. Its faults are shown as one French line in the window itself.
#pragma once

#include "LocomotiveList.h"

#include <QAbstractTableModel>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QTreeView;

namespace velloran {

class LocomotiveListFetch;
class TMainForm;

// The text a name is searched by: decomposed, without its accents, case-folded.
QString SearchKey(const QString& text);

// The listed locomotives that match a search, one line each: name, protocol, address. A
// locomotive the program does not drive is a disabled (greyed) line.
class LocomotiveListModel : public QAbstractTableModel {
public:
    enum Column { Name, Protocol, Address, ColumnCount };

    explicit LocomotiveListModel(QObject* parent = nullptr);

    void setLocomotives(const LocomotiveList* list); // nullptr: none; kept by the caller
    void setFilter(const QString& text);
    // The list's index of a line, or -1.
    int locomotiveAt(int row) const;
    int rowOf(int locomotive) const; // -1 when filtered out

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    void refilter();

    const LocomotiveList* m_list = nullptr;
    std::vector<QString> m_keys; // SearchKey of each name
    QString m_filter;            // as a SearchKey
    std::vector<int> m_rows;     // list indexes of the lines shown
};

// The protocol as the picker shows it ("MM2", "DCC", "mfx", or the list's own word).
QString ProtocolText(const Locomotive& locomotive);

class LocomotivePicker : public QWidget {
public:
    // A window of its own over the main window (not shown yet, nothing fetched).
    explicit LocomotivePicker(TMainForm& form);
    ~LocomotivePicker() override;

    // F2: shows the window with the search field focused; fetches the list when there is none
    // yet (and none is coming).
    void Open();
    // "Actualiser": reads the list from the unit again.
    void Refresh();

    // The list of this session (empty before the first successful fetch).
    const LocomotiveList& Locomotives() const { return m_list; }
    bool Fetched() const { return m_fetched; }
    bool Fetching() const;
    // Installs a list as a fetch would (the benchmark and the tests of the window itself).
    void SetLocomotives(LocomotiveList list);

    // Chooses the locomotive of the list at index: closes the window and selects it in the main
    // window once that is active again. False, with the reason shown, for a greyed one.
    bool Choose(int locomotive);
    // The highlighted line's locomotive (the first line when nothing was moved), or -1.
    int Highlighted() const;
    // The game controller: the next (step 1) or previous (step -1) drivable locomotive of the
    // list after the selected one, wrapping; nothing before the list is fetched.
    void ChooseNeighbour(int step);

    // The listed locomotive that is selected in the main window: the one chosen last when it is
    // still the selection, else the first with the selection's protocol and UID; nullptr when
    // none is.
    const Locomotive* SelectedLocomotive() const;

    // The parts, for tests and the guide's screenshot.
    QLineEdit* SearchField() const { return m_search; }
    QTreeView* View() const { return m_view; }
    QLabel* StatusLine() const { return m_status; }
    QPushButton* RefreshButton() const { return m_refresh; }
    const LocomotiveListModel& Model() const { return m_model; }

    // Runs once a fetch has ended and its list or fault is shown (tests, the benchmark).
    std::function<void()> OnListShown;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void Fetch();
    void ShowStatus(const QString& text);
    void ShowCount();
    void FilterChanged();
    void HighlightFirst();
    void Close();
    void RunPendingChoice();

    TMainForm& m_form;
    LocomotiveList m_list;
    bool m_fetched = false;
    LocomotiveListFetch* m_fetch = nullptr; // made at the first fetch
    LocomotiveListModel m_model;
    QLineEdit* m_search;
    QTreeView* m_view;
    QLabel* m_status;
    QPushButton* m_refresh;
    int m_lastChosen = -1; // the list's index of the locomotive chosen last

    struct Choice {
        int protocol;
        int address;
    };
    std::optional<Choice> m_pending; // waits for the main window to be active again
};

} // namespace velloran
