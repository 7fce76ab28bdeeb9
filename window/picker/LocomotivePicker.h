// SPDX-License-Identifier: GPL-3.0-or-later
// The locomotive picker: a window of its own, "Locomotives de la centrale", that lists the
// central unit's locomotives by name and selects the chosen one in the main window through the
// main window's own handlers, as a user who selects the protocol, types the address and leaves
// the field.
//
// It is a view of the main window's LocomotiveSession: the list is read from the unit only when
// the user asks (an opening without a list, "Actualiser") and kept while the unit stays the same.
// Its faults are shown as one French line in the window itself.
#pragma once

#include "LocomotiveList.h"

#include <QAbstractTableModel>
#include <QString>
#include <QWidget>
#include <functional>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QTreeView;

namespace velloran {

class LocomotiveSession;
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
// Why a locomotive cannot be chosen: a protocol the program does not drive, or an address
// outside its protocol's range; empty for one that can.
QString WhyNotChoosable(const Locomotive& locomotive);

class LocomotivePicker : public QWidget {
public:
    // A window of its own over the main window (not shown yet, nothing fetched), showing the
    // main window's session list.
    explicit LocomotivePicker(TMainForm& form);
    ~LocomotivePicker() override;

    // F2: shows the window with the search field focused; fetches the list when there is none
    // yet (and none is coming).
    void Open();
    // "Actualiser": reads the list from the unit again.
    void Refresh();

    // Chooses the locomotive of the session's list at index: closes the window and selects it
    // in the main window at once. False, with the reason shown, for a greyed one.
    bool Choose(int locomotive);
    // The highlighted line's locomotive (the first line when nothing was moved), or -1.
    int Highlighted() const;

    // Runs once a fetch has ended and its list or fault is shown (tests, the benchmark).
    std::function<void()> OnListShown;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void Fetch();
    void ListChanged();
    void FetchEnded(const QString& error);
    void ShowStatus(const QString& text);
    void ShowCount();
    void FilterChanged();
    void HighlightFirst();
    void Close();

    TMainForm& m_form;
    LocomotiveSession& m_session;
    LocomotiveListModel m_model;
    QLineEdit* m_search;
    QTreeView* m_view;
    QLabel* m_status;
    QPushButton* m_refresh;
};

} // namespace velloran
