// SPDX-License-Identifier: GPL-3.0-or-later
// The receive path that the UDP listener's thread and the thread owning the listener share
// (UDPServer): the bursts of received datagrams between the two threads and the state of the
// hand-off.
//
// A burst is in one state at a time:
//   free         empty, in `free`; the next receive of either thread may fill it. The bursts
//                are made when first needed (at most Bursts): a listener that gets no traffic
//                costs nothing.
//   read ahead   filled while the owner's thread was busy (or told by the socket while it was
//                idle), waiting in `ready`, oldest first, for the owner's thread.
//   handed over  taken by the owner's thread (`handled`), which gives its datagrams to the
//                handler one at a time, up to `handledSize`. While no other burst is ready
//                behind it, what arrives still joins it, and its handling goes on with that.
//   handled      every datagram of it given to the handler: cleared and free again.
// At most one hand-off (a posted event, or the owner's thread handling a burst) is scheduled at
// a time. Both threads receive only under the mutex (receiveBurst, readAhead), so the bursts keep
// the order of arrival. Everything here is guarded by the mutex, except what is atomic: the stop
// flag, which the owner reads between two datagrams, and the counts that the other thread reads
// without the mutex.
#pragma once

#include "UdpSocket.h"

#include <QString>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace velloran {

struct ReceivePipeline {
    // The most datagrams handed over in one go, and the most bursts received ahead.
    static constexpr std::size_t MaxBurst = 256;
    static constexpr std::size_t Bursts = 4;

    std::mutex mutex;
    std::condition_variable freed;
    std::atomic<bool> stopping{false};
    bool scheduled = false; // a hand-off is posted or running; at most one at a time
    // How often the owner's thread has looked at the socket: told by it, beginning a burst, or
    // taking what arrived at a burst's end (the listener reads it without the mutex: "the owner
    // is taking them").
    std::atomic<std::size_t> ownerLooks{0};
    std::vector<std::unique_ptr<DatagramBurst>> storage;
    std::deque<DatagramBurst*> free;
    std::deque<DatagramBurst*> ready;
    DatagramBurst* handled = nullptr; // the burst being handled, if any
    // How many datagrams of the burst being handled are there to handle: the owner reads them
    // without the mutex, up to this count, which a receive into the burst raises after it.
    std::atomic<std::size_t> handledSize{0};
    std::atomic<std::size_t> received{0};
    bool noticesPaused = false; // the owner's thread only: the watch is paused
    // The owner's thread only: the last sender and its text, kept from burst to burst, so a
    // datagram from the same sender as the one before costs no conversion.
    std::uint32_t lastAddress = 0;
    QString lastSender;

    // Under the mutex, by either thread: receives what has arrived into a free burst and puts it
    // behind the ready ones; false when every burst is taken or nothing was kept.
    bool receiveBurst(UdpSocket& socket, std::size_t maxCount = SIZE_MAX);
    void receiveInto(UdpSocket& socket, DatagramBurst& burst, std::size_t maxCount = SIZE_MAX) {
        received += socket.receiveWaiting(burst, maxCount);
        if (&burst == handled)
            handledSize.store(burst.size(), std::memory_order_release);
    }
    // Under the mutex, while a hand-off is pending or running: what arrives joins the burst
    // being handled while none is ready behind it, else the newest ready one, else a free one
    // behind them (anyRoom() tells whether there is one).
    void readAhead(UdpSocket& socket) {
        if (DatagramBurst* last = newest(); last != nullptr && last->room() > 0)
            receiveInto(socket, *last);
        else
            receiveBurst(socket);
    }
    bool anyFree() const { return !free.empty() || storage.size() < Bursts; }
    DatagramBurst* newest() const { return !ready.empty() ? ready.back() : handled; }
    bool anyRoom() const { return (newest() != nullptr && newest()->room() > 0) || anyFree(); }
};

} // namespace velloran
