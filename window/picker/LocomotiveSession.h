// SPDX-License-Identifier: GPL-3.0-or-later
// The unit's list of locomotives as this session knows it: the list, the unit it came from, the
// fetch that reads it, and the lookup of a locomotive by its protocol and UID. The main window
// owns it; the picker shows it, the window's tooltips and the game controller read it.
//
// The list belongs to its unit: a change of the unit's address drops it and cancels a fetch on
// its way, so nothing of the old unit is shown, chosen or driven afterwards.
#pragma once

#include "LocomotiveList.h"

#include <QObject>
#include <QString>
#include <cstdint>

namespace velloran {

class LocomotiveListFetch;

class LocomotiveSession : public QObject {
    Q_OBJECT
public:
    explicit LocomotiveSession(QObject* parent = nullptr);
    ~LocomotiveSession() override;

    // The unit the list belongs to (its dotted-decimal address, empty while none is known).
    const QString& Host() const { return m_host; }
    // A change of the unit's address: another host drops the list and cancels a running fetch
    // (listChanged then, also when there was none); the same host keeps both.
    void SetHost(const QString& host);

    // The list of this session (empty before the first successful fetch from this host).
    const LocomotiveList& Locomotives() const { return m_list; }
    bool Fetched() const { return m_fetched; }
    bool Fetching() const;
    // Reads the list from Host() on port; fetchEnded comes once it has ended (with an empty
    // text and the new list in place, or with the French line of its fault and the list of
    // before kept). A fetch already on its way is cancelled first. The TCP connection is made
    // here, never before.
    void Fetch(std::uint16_t port);
    // Installs a list as a fetch would (the benchmark and the tests of the window).
    void SetLocomotives(LocomotiveList list);

    // The locomotive of the list at index, nullptr outside the list.
    const Locomotive* At(int index) const;
    int IndexOf(const Locomotive* locomotive) const; // -1 when not of this list
    // Notes the locomotive chosen last (by the picker or the game controller): of two with the
    // same protocol and UID, the lookup names that one.
    void NoteChosen(int index) { m_lastChosen = index; }
    // The listed locomotive with the protocol and UID of the selection: the one chosen last when
    // it matches, else the first that does; nullptr when none does.
    const Locomotive* Find(int protocol, std::uint16_t uid) const;
    // The next (step 1) or previous (step -1) drivable locomotive after from (nullptr: before
    // the first), wrapping; -1 when there is none.
    int Neighbour(const Locomotive* from, int step) const;

    // A protocol the program drives and an address inside its range.
    static bool Choosable(const Locomotive& locomotive);

signals:
    // The list was replaced or dropped, or its unit changed.
    void listChanged();
    // A fetch has ended: error is empty when the new list is in place.
    void fetchEnded(const QString& error);

private:
    QString m_host;
    LocomotiveList m_list;
    bool m_fetched = false;
    int m_lastChosen = -1;
    LocomotiveListFetch* m_fetch = nullptr; // made at the first fetch
};

} // namespace velloran
