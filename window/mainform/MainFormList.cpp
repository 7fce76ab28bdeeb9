// SPDX-License-Identifier: GPL-3.0-or-later
// The main window and the unit's list of locomotives: the picker (F2), the choice of a listed
// locomotive as a user makes it, and what the list says of the selected one.
#include "UMainForm.h"

#include "LocomotiveList.h"
#include "LocomotivePicker.h"
#include "LocomotiveSession.h"

namespace velloran {

LocomotivePicker& TMainForm::EnsurePicker() {
    if (!m_picker)
        m_picker = new LocomotivePicker(*this);
    return *m_picker;
}

void TMainForm::OpenLocomotivePicker() {
    EnsurePicker().Open();
}

void TMainForm::SelectLocomotive(int protocol, int address) {
    rgProtocol->SetItemIndex(protocol);
    FocusControl(edAddr);
    edAddr->setText(QString::number(address));
    m_rules->moveFocus(true, false);
}

const Locomotive* TMainForm::ListedLocomotive() const {
    return AddrValid() ? m_session->Find(m_throttle.Protocol(), Addr()) : nullptr;
}

void TMainForm::ChooseListedLocomotive(int index, int protocol, int address) {
    m_session->NoteChosen(index);
    SelectLocomotive(protocol, address);
}

void TMainForm::ChooseListedNeighbour(int step) {
    const int index = m_session->Neighbour(ListedLocomotive(), step);
    if (index < 0 || !m_session->Fetched())
        return;
    if (m_picker) {
        m_picker->Choose(index); // closes the picker if it is open
        return;
    }
    const Locomotive& loco = *m_session->At(index);
    ChooseListedLocomotive(index, loco.protocol, loco.address);
}

void TMainForm::OfferListedFunctions() {
    if (!AddrValid())
        return;
    const int maxFunction = DecoderProtocols[m_throttle.Protocol()].maxFunction;
    Check(m_throttle.OfferListed(maxFunction, ListedBeyond(ListedLocomotive(), maxFunction)));
}

} // namespace velloran
