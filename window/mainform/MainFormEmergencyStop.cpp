// SPDX-License-Identifier: GPL-3.0-or-later
// The emergency stop of one locomotive: Escape, and a button of the game controller. The unit
// stops the locomotive last accepted at once, also when none is selected now (the address field
// entered to type the next one, the protocol changed, "Auto" checked again), and leaves the
// others and the track power as they are; its answer (the same frame as a response) reaches the
// system-response handling, which shows speed 0 (HaltLocomotive) where that locomotive's UID is
// still Addr.
#include "UMainForm.h"

namespace velloran {

void TMainForm::EmergencyStopLocomotive() {
    if (!CS2_IP_Got() || !LocomotiveAccepted())
        return;
    SendFrame(BuildEmergencyStop(AddrHi(), AddrLo()));
}

} // namespace velloran
