// SPDX-License-Identifier: GPL-3.0-or-later
// Fetching the central unit's list of locomotives over TCP, without blocking the thread that
// asks: connect to the unit's port 15731, send the request for "loks", read the stream of
// frames (ignoring every other frame the unit copies into the connection), check its CRC,
// inflate it within its limits and read the list. The connection is closed when the stream is
// whole, on the first fault, after IdleTimeout without progress of the stream, or OverallTimeout
// after the connect began, whatever comes: every fetch ends.
#pragma once

#include "LocomotiveList.h"

#include <QObject>
#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace velloran {

class LocomotiveListFetch : public QObject {
    Q_OBJECT
public:
    struct Result {
        bool ok = false;
        LocomotiveList locomotives; // when ok
        QString error;              // when not: one line in French for the picker
    };
    using Done = std::function<void(const Result&)>;

    static constexpr std::chrono::milliseconds IdleTimeout{5000};
    static constexpr std::chrono::milliseconds OverallTimeout{60000};

    explicit LocomotiveListFetch(QObject* parent = nullptr);
    ~LocomotiveListFetch() override;

    // Starts a fetch from host (dotted-decimal IPv4 text, used unchanged) on port. done is
    // called exactly once, later, from this object's thread's event loop (never from inside
    // start()), unless the fetch is cancelled or this object is destroyed first. A fetch that
    // runs already is cancelled first (its done is not called). cancel() and the destructor
    // return at once, also while a whole stream is being inflated and read on its own thread:
    // that thread's late result is dropped.
    void start(const QString& host, std::uint16_t port, Done done);
    void cancel();
    bool running() const;

    // For tests: other limits than IdleTimeout and OverallTimeout.
    void setTimeouts(std::chrono::milliseconds idle, std::chrono::milliseconds overall);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace velloran
