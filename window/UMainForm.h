// SPDX-License-Identifier: GPL-3.0-or-later
// The main window: every control, the window's state, both UDP endpoints, and all behaviour.
#pragma once

#include "Guide.h"
#include "ListedFunctions.h"
#include "OwnCommands.h"
#include "ToolkitRules.h"
#include "TrackLamp.h"
#include "UdpLink.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QTimer>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>

namespace velloran {

// Where the window listens and where its commands go. Tests use free loopback ports.
struct LinkConfig {
    std::uint32_t listenAddress = 0; // 0.0.0.0: every local interface
    std::uint16_t listenPort = ReportPort;
    std::uint16_t commandPort = CommandPort;
    // The unit's TCP port for its list of locomotives (the same number as its command port).
    std::uint16_t listPort = CommandPort;
};

class Announcer;
class FunctionsPanel;
class LocomotivePicker;
class LocomotiveSession;
struct Locomotive;

class TMainForm : public QWidget {
public:
    // Opens the listener (first) and the sender. Throws SocketError::bindFailed.
    explicit TMainForm(LinkConfig config = {}, QWidget* parent = nullptr);
    ~TMainForm() override;

    // --- Controls -------------------------------------------------------------------------
    QLabel* lbCS2IP;
    TEdit* EdCS2IP;
    TCheckBox* cbCS2IP;
    TImage* imStatus;
    QLabel* lbStatus;
    TRadioGroup* rgProtocol;
    TEdit* edAddr;
    TTrackBar* tbSpeed;
    TEdit* edSpeed;
    TButton* buReverse;
    TButton* buDirectionReverse;
    TButton* buForward;
    std::array<TCheckBox*, 32> cbFxx{};
    TButton* buGO;
    TButton* buStop;

    // --- State ----------------------------------------------------------------------------
    bool CS2_IP_Got = false;
    QString CS2_IP;
    std::uint16_t Addr = 0;
    std::uint8_t AddrHi = 0;
    std::uint8_t AddrLo = 0;
    bool AddrValid = false;
    std::int32_t tbSpeedOldPosition = 0;

    // --- Handlers -------------------------------------------------------------------------
    void FormKeyDown(const QKeyEvent& key);
    // The release of a key (the keyboard's repeats are not releases): ends what its press holds.
    void FormKeyUp(const QKeyEvent& key);
    void UDPServerUDPRead(const std::uint8_t* bytes, std::size_t size, const QString& sender);
    void cbCS2IPClick();
    void EdCS2IPExit();
    void buGOClick();
    void buStopClick();
    void rgProtocolClick();
    void edAddrKeyPress(int& key);
    void edAddrEnter();
    void edAddrExit();
    void tbSpeedChange();
    void edSpeedKeyPress(int& key);
    void edSpeedExit();
    void buReverseClick();
    void buDirectionReverseClick();
    void buForwardClick();
    void cbFxxClick(TCheckBox* sender);

    // --- Operations -----------------------------------------------------------------------
    void EnableCommandControls(bool value);
    void FocusPowerButton();
    void ResetAddress();
    void AcceptAddress(int maxFunction);
    void SendSpeed(int speed);
    // F2: the window of the unit's locomotives (made at the first call; the list fetched when
    // the session has none of this unit).
    void OpenLocomotivePicker();
    // Selects a locomotive as a user does: the protocol as F5..F7 do, the address typed into
    // the emptied address field, and the field left as Tab leaves it.
    void SelectLocomotive(int protocol, int address);
    // The selected locomotive's entry in the unit's list of this session, nullptr when no
    // locomotive is selected or the list does not name it.
    const Locomotive* ListedLocomotive() const;
    // Selects the locomotive of the session's list at index (its protocol and address) and
    // notes it as the one chosen (the picker and the game controller).
    void ChooseListedLocomotive(int index, int protocol, int address);
    // The game controller: the next (step 1) or previous (step -1) choosable locomotive of the
    // session's list after the selected one, wrapping; nothing without a list.
    void ChooseListedNeighbour(int step);
    // The tooltips of the address field and the function boxes: the keys that do the same (each
    // box its key on the keyboard in use) and, when the unit's list names the selected
    // locomotive, its name and what each enabled function does.
    void ShowLocomotiveTips();
    // How a function of the selected locomotive acts, as the unit's list says (a toggle when
    // the list does not name the locomotive).
    enum class FunctionAct { Toggle, Momentary, Timed };
    FunctionAct ActOf(int function) const;
    // The input that pressed a function: each switches it with the frames it sends for a
    // toggle (a key two, a click and a controller's button one).
    enum class FunctionInput { Key, Click, Controller };
    // A press on function n's key, box or controller button, its box enabled: toggles it; a
    // momentary function is switched on until ReleaseFunction (or the window's deactivation,
    // or another locomotive); a timed one on until its duration has passed (or it is pressed
    // again, or another locomotive is chosen). Nothing for a disabled box.
    void PressFunction(int function, FunctionInput input);
    // The release of what pressed function n: a momentary function held by this input goes off.
    void ReleaseFunction(int function, FunctionInput input);
    // Whether function n is held on by a press (momentary) or by its timer (timed).
    bool FunctionHeld(int function) const;
    // --- The functions the unit's list names beyond the protocol's range (ListedFunctions.cpp)
    // For the functions of mask, in number order: enables the box, then queries the function
    // of the selected locomotive (the selection's queries after the protocol's own).
    void QueryListedFunctions(FunctionMask functions);
    // The unit's list changed (fetched, or dropped with its unit) while a locomotive is
    // selected: a box above the protocol's range that the list no longer names is disabled
    // (nothing sent; its mark stays), one it names now comes on and is queried.
    void OfferListedFunctions();

    // --- The functions panel (FunctionsPanelGlue.cpp) ---------------------------------------
    // F3: the panel "Fonctions" beside the window, opened or closed (made at the first call).
    void ToggleFunctionsPanel();
    // The panel shows the window's functions anew (their list, which are offered, each one's
    // state); nothing while it is closed.
    void RefreshFunctionsPanel();
    // The panel, once F3 has opened it: a view of the window's functions.
    FunctionsPanel* Panel = nullptr;

    // F1: the user's guide in the system's viewer, in French where the user's language is
    // French; nothing when no guide is found.
    void OpenGuide();
    // Where OpenGuide looks (tests point it elsewhere).
    GuidePlaces GuideFiles = ProgramGuidePlaces();
    // Keypad plus and minus: the track bar KeypadSpeedStep positions up (faster) or down
    // (slower), to its end when it is closer than that.
    void StepSpeed(bool faster);
    // The report boundary: hands one received datagram to UDPServerUDPRead inside a report
    // scope, as the listener does for each datagram (and counts it). An error the handler raises
    // is dropped there, and one line on stderr names it and the datagram; false then.
    bool HandleReport(const std::uint8_t* bytes, std::size_t size, const QString& sender) noexcept;
    // Sends to the central unit, then handles every pending event.
    void SendFrame(const CanFrame& frame);
    // Sends without handling events (GO and STOP).
    void SendFramePlain(const CanFrame& frame);

    // The track power as the lamp shows it (None before the first report).
    LampState lampState() const { return m_lampState; }
    // Runs each time a report of the track power has been shown, with the state shown; other
    // inputs (a game controller's light) follow the lamp with it.
    std::function<void(LampState)> OnStateShown;
    // The unit's list of this session: the list, its unit, its fetch, the lookup by address.
    LocomotiveSession& Session() const { return *m_session; }
    // The locomotive picker, once F2 has opened it: a view of Session().
    LocomotivePicker* Picker = nullptr;

    // --- For tests, benchmarks and fuzzing ------------------------------------------------
    // The ports actually in use (tests bind port 0).
    std::uint16_t listenPort() const { return UDPServer->localPort(); }
    std::uint16_t commandPort() const { return m_config.commandPort; }
    std::uint16_t listPort() const { return m_config.listPort; }
    std::uint16_t senderPort() const { return UDPClient->localPort(); }
    FormRules* rules() const { return m_rules; }
    // Datagrams given to the report handler and frames sent so far: a test waits on them until
    // every exchange with the central unit has been carried out on both sides.
    std::size_t datagramsHandled() const { return m_datagramsHandled; }
    std::size_t framesSent() const { return m_framesSent; }
    const OwnCommands& ownCommands() const { return m_ownCommands; }
    // Forgets every command that waits for its answer, as a long pause would (the fuzzer's start
    // before each input).
    void ForgetOwnCommands() { m_ownCommands = {}; }

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void ShowState(LampState state);
    void SystemResponse(const CanFrame& frame);
    void SpeedResponse(const CanFrame& frame);
    void DirectionResponse(const CanFrame& frame);
    void FunctionResponse(const CanFrame& frame);
    void HaltLocomotive();
    void CreateControls();
    // Every control's tooltip.
    void ShowTips();
    // The controls that drive the selected locomotive: on only while its address is accepted.
    std::array<QWidget*, 5> DrivingControls() const;
    // The driving controls and every function box off.
    void DisableDriving();

    // A momentary function held on by a press, or a timed one on until its timer ends; the
    // off goes to the locomotive that got the on.
    struct FunctionHold {
        bool active = false;
        bool pressing = false;   // its press is still sending (its release may come meanwhile)
        bool releaseDue = false; // the release came while pressing
        FunctionAct act = FunctionAct::Toggle;
        FunctionInput input = FunctionInput::Key;
        std::uint8_t hi = 0;
        std::uint8_t lo = 0;
        QTimer* timer = nullptr; // timed functions
    };
    // Switches box n to on with the frames of input (a key: the box's rule and the explicit
    // call).
    void SwitchFunction(int function, bool on, FunctionInput input);
    // Ends function n's hold now: off to the locomotive that got the on, with the frames of
    // input.
    void EndHold(int function, FunctionInput input);
    // Ends every hold (momentary ones only when timedToo is false) or those of another
    // locomotive than hi/lo.
    void EndHolds(bool timedToo);
    void EndHoldsOfOthers(std::uint8_t hi, std::uint8_t lo);

    LinkConfig m_config;
    OwnCommands m_ownCommands;
    QElapsedTimer m_clock; // the time of the commands and answers
    std::array<FunctionHold, 32> m_holds{};
    FormRules* m_rules = nullptr;
    LampState m_lampState = LampState::None;
    Announcer* m_announcer = nullptr;       // a child of the window; only where Qt can announce
    LocomotiveSession* m_session = nullptr; // a child of the window
    std::size_t m_datagramsHandled = 0;
    std::size_t m_framesSent = 0;

public:
    // The two endpoints (named as the window's other members are).
    std::unique_ptr<::velloran::UDPServer> UDPServer;
    std::unique_ptr<::velloran::UDPClient> UDPClient;
};

} // namespace velloran
