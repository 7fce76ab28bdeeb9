// SPDX-License-Identifier: GPL-3.0-or-later
#include "LocomotiveSession.h"

#include "LocomotiveListFetch.h"

namespace velloran {

// Keeps one locomotive list tied to the host it was read from, and answers lookups on it by index,
// by pointer, and by protocol and UID. A successful fetch goes through SetLocomotives, like a list
// installed directly, so both reset the same state and emit listChanged. Returned pointers and
// indexes refer to the current m_list and must not be kept past that signal.
LocomotiveSession::LocomotiveSession(QObject* parent) : QObject(parent) {
    setObjectName(QStringLiteral("LocomotiveSession"));
}

LocomotiveSession::~LocomotiveSession() = default;

void LocomotiveSession::SetHost(const QString& host) {
    if (host == m_host)
        return;
    m_host = host;
    if (m_fetch)
        m_fetch->cancel();
    m_list.clear();
    m_fetched = false;
    m_lastChosen = -1;
    emit listChanged();
}

bool LocomotiveSession::Fetching() const {
    return m_fetch && m_fetch->running();
}

void LocomotiveSession::Fetch(std::uint16_t port) {
    if (!m_fetch)
        m_fetch = new LocomotiveListFetch(this);
    // The fetch is cancelled on a change of host, and ends with this object: the result is
    // always of the host it was asked of.
    m_fetch->start(m_host, port, [this](const LocomotiveListFetch::Result& result) {
        // On success listChanged is emitted before fetchEnded; on failure the old list stays and
        // only fetchEnded comes.
        if (result.ok)
            SetLocomotives(result.locomotives);
        emit fetchEnded(result.ok ? QString() : result.error);
    });
}

void LocomotiveSession::SetLocomotives(LocomotiveList list) {
    m_list = std::move(list);
    m_fetched = true;
    // The noted index counted into the replaced list and could name an unrelated locomotive in
    // this one.
    m_lastChosen = -1;
    emit listChanged();
}

const Locomotive* LocomotiveSession::At(int index) const {
    if (index < 0 || index >= static_cast<int>(m_list.size()))
        return nullptr;
    return &m_list[static_cast<std::size_t>(index)];
}

int LocomotiveSession::IndexOf(const Locomotive* locomotive) const {
    if (locomotive == nullptr || m_list.empty() || locomotive < m_list.data() ||
        locomotive >= m_list.data() + m_list.size())
        return -1;
    return static_cast<int>(locomotive - m_list.data());
}

bool LocomotiveSession::Choosable(const Locomotive& locomotive) {
    return locomotive.drivable() && AddressValid(locomotive.protocol, locomotive.address);
}

const Locomotive* LocomotiveSession::Find(int protocol, std::uint16_t uid) const {
    auto matches = [&](const Locomotive& loco) {
        return Choosable(loco) && loco.protocol == protocol &&
               UidOf(loco.protocol, loco.address) == uid;
    };
    // With nothing noted, At(-1) gives nullptr and the first match in list order decides.
    if (const Locomotive* last = At(m_lastChosen); last && matches(*last))
        return last;
    for (const Locomotive& loco : m_list)
        if (matches(loco))
            return &loco;
    return nullptr;
}

int LocomotiveSession::Neighbour(const Locomotive* from, int step) const {
    if (m_list.empty() || (step != 1 && step != -1))
        return -1;
    const int n = static_cast<int>(m_list.size());
    int start = IndexOf(from);
    if (start < 0 && step < 0)
        start = n; // before the selection: the first (next) or the last (previous)
    for (int k = 1; k <= n; ++k) {
        // The added n keeps the remainder from going negative: with n = 3, start = 0 and step =
        // -1, -1 becomes 2. The last turn, k = n, comes back to the starting locomotive itself, so
        // a sole choosable one is its own neighbour.
        const int i = ((start + step * k) % n + n) % n;
        if (Choosable(m_list[static_cast<std::size_t>(i)]))
            return i;
    }
    return -1;
}

} // namespace velloran
