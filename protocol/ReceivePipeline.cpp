// SPDX-License-Identifier: GPL-3.0-or-later
#include "ReceivePipeline.h"

#include "UnitProtocol.h"

namespace velloran {

bool ReceivePipeline::receiveBurst(UdpSocket& socket, std::size_t maxCount) {
    if (free.empty() && storage.size() < Bursts) {
        storage.push_back(std::make_unique<DatagramBurst>(MaxBurst, ReceiveBufferSize));
        free.push_back(storage.back().get());
    }
    if (free.empty())
        return false;
    DatagramBurst* burst = free.front();
    receiveInto(socket, *burst, maxCount);
    if (burst->empty()) {
        burst->clear(); // the other thread took them first, or every one was too long
        return false;
    }
    free.pop_front();
    ready.push_back(burst);
    return true;
}

} // namespace velloran
