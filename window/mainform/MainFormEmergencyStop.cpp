// SPDX-License-Identifier: GPL-3.0-or-later
// The emergency stop of one locomotive: Escape, and a button of the game controller. The unit
// stops the selected locomotive at once and leaves the others and the track power as they are;
// its answer (the same frame as a response) reaches the system-response handling, which shows
// speed 0 (HaltLocomotive).
#include "UMainForm.h"

namespace velloran {

void TMainForm::EmergencyStopLocomotive() {
    if (!CS2_IP_Got() || !AddrValid())
        return;
    SendFrame(BuildEmergencyStop(AddrHi(), AddrLo()));
}

} // namespace velloran
