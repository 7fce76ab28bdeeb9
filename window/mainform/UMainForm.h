// SPDX-License-Identifier: GPL-3.0-or-later
// The main window: every control and both UDP endpoints, and every handler. The state it shows
// is the throttle's (Throttle): each handler hands the input or the report to it, and the
// controls show what it says changed.
#pragma once

#include "Guide.h"
#include "ListedFunctions.h"
#include "Throttle.h"
#include "ToolkitRules.h"
#include "UdpLink.h"

#include <QLabel>
#include <QTimer>
#include <QWidget>
#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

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

class TMainForm : public QWidget, private Throttle::Port, private Throttle::View {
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

    // The controls' table: each control's object name, the name a screen reader gives it, its
    // place in the tab order (none, with a tab stop, without) and the maker of its tooltip.
    struct ControlRow {
        enum class Tab { None, Stop, NoStop };
        QWidget* control;
        const char* objectName;
        const char* accessibleName; // nullptr: none
        Tab tab;
        QStringList (*tip)(); // nullptr: made with the locomotive's (ShowLocomotiveTips)
    };
    std::vector<ControlRow> ControlRows() const;
    // A click on the track bar's groove moves it this far.
    static constexpr int SpeedPageStep = 2;

    // --- State: the throttle's ---------------------------------------------------------
    bool CS2_IP_Got() const { return m_throttle.UnitKnown(); }
    const QString& CS2_IP() const { return m_throttle.Unit(); }
    std::uint16_t Addr() const { return m_throttle.Addr(); }
    std::uint8_t AddrHi() const { return m_throttle.AddrHi(); }
    std::uint8_t AddrLo() const { return m_throttle.AddrLo(); }
    bool AddrValid() const { return m_throttle.AddrValid(); }
    std::int32_t tbSpeedOldPosition() const { return m_throttle.OldPosition(); }
    // What the controls show: the functions offered (bit n: box n is enabled), each function's
    // state (bit n: box n is checked), the track power (the lamp), the direction (the buttons'
    // arrows), and the protocol of the locomotive last accepted.
    FunctionMask FunctionsOffered() const { return m_throttle.Offered(); }
    bool FunctionOffered(int function) const { return m_throttle.FunctionOffered(function); }
    bool FunctionOn(int function) const { return m_throttle.FunctionOn(function); }
    FunctionMask FunctionsOn() const { return m_throttle.On(); }
    LampState lampState() const { return m_throttle.Power(); }
    std::uint8_t DirectionShown() const { return m_throttle.DirectionShown(); }
    int AcceptedProtocol() const { return m_throttle.Protocol(); }
    const Throttle& throttle() const { return m_throttle; }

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
    // Escape and the game controller's button: the unit's emergency stop of the last accepted
    // locomotive alone, selected or not (window/MainFormEmergencyStop.cpp); nothing before the
    // first acceptance.
    void EmergencyStopLocomotive();
    // A locomotive has been accepted: AddrHi and AddrLo name it (00 00 before the first, and no
    // protocol's UID is 0).
    bool LocomotiveAccepted() const { return m_throttle.EverAccepted(); }

    // --- Operations -----------------------------------------------------------------------
    void EnableCommandControls(bool value);
    void FocusPowerButton();
    void ResetAddress();
    void AcceptAddress(int maxFunction);
    void SendSpeed(int speed);
    // F2: the window of the unit's locomotives (made at the first call; the list fetched when
    // the session has none of this unit).
    void OpenLocomotivePicker();
    // The picker, made at the first call (not opened).
    LocomotivePicker& EnsurePicker();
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
    using FunctionAct = Throttle::Act;
    FunctionAct ActOf(int function) const;
    // The input that pressed a function: each switches it with the frames it sends for a
    // toggle (a key two, a click and a controller's button one).
    using FunctionInput = Throttle::Input;
    // A press on function n's key, box or controller button, its box enabled: toggles it; a
    // momentary function is switched on until ReleaseFunction (or the window's deactivation,
    // or another locomotive); a timed one on until its duration has passed (or it is pressed
    // again, or another locomotive is chosen). Nothing for a disabled box.
    void PressFunction(int function, FunctionInput input);
    // The release of what pressed function n: a momentary function held by this input goes off.
    void ReleaseFunction(int function, FunctionInput input);
    // A mouse press on function n's box or panel entry: a momentary or timed function acts at
    // the press (true: its release follows); a toggle waits for the click (false).
    bool PressFunctionByMouse(int function);
    // Whether function n is held on by a press (momentary) or by its timer (timed).
    bool FunctionHeld(int function) const { return m_throttle.Held(function); }
    // The unit's list changed (fetched, or dropped with its unit) while a locomotive is
    // selected: a function above the protocol's range that the list no longer names is no
    // longer offered (nothing sent; its state stays), one it names now is offered and queried.
    void OfferListedFunctions();

    // --- The functions panel (FunctionsPanelGlue.cpp) ---------------------------------------
    // F3: the panel "Fonctions" beside the window, opened or closed (made at the first call).
    void ToggleFunctionsPanel();
    // The panel shows the window's functions anew (their list, which are offered, each one's
    // state), or one function's entry; nothing while it is closed.
    void RefreshFunctionsPanel();
    void RefreshFunctionsPanel(int function);
    // The panel, once F3 has opened it: a view of the window's functions.
    FunctionsPanel* Panel() const { return m_panel; }

    // F1: the user's guide in the system's viewer, in French where the user's language is
    // French; nothing when no guide is found.
    void OpenGuide();
    // Where OpenGuide looks (tests point it elsewhere).
    GuidePlaces GuideFiles = ProgramGuidePlaces();
    // Keypad plus and minus: the track bar KeypadSpeedStep positions up (faster) or down
    // (slower), to its end when it is closer than that.
    void StepSpeed(bool faster);
    // Moves the track bar by positions (negative: faster), clamped to its range, through its
    // change rule (the game controller).
    void ChangeSpeedBy(int positions);
    // The report boundary: hands one received datagram to UDPServerUDPRead inside a report
    // scope, as the listener does for each datagram (and counts it). An error the handler raises
    // is dropped there, and one line on stderr names it and the datagram; false then.
    bool HandleReport(const std::uint8_t* bytes, std::size_t size, const QString& sender) noexcept;
    // Sends to the central unit, then handles every pending event.
    void SendFrame(const CanFrame& frame);
    // Sends without handling events (GO and STOP).
    void SendFramePlain(const CanFrame& frame);
    // An entry point of the throttle returned false: a send failed, and its error (kept by
    // Write) is raised here, ending the handler as the failed send would.
    void Check(bool sent);

    // Runs each time a report of the track power has been shown, with the state shown; other
    // inputs (a game controller's light) follow the lamp with it.
    std::function<void(LampState)> OnStateShown;
    // The unit's list of this session: the list, its unit, its fetch, the lookup by address.
    LocomotiveSession& Session() const { return *m_session; }
    // The locomotive picker, once F2 has opened it: a view of Session().
    LocomotivePicker* Picker() const { return m_picker; }

    // --- For tests, benchmarks and fuzzing ------------------------------------------------
    // The ports actually in use (tests bind port 0).
    std::uint16_t listenPort() const { return UDPServer->localPort(); }
    std::uint16_t commandPort() const { return m_config.commandPort; }
    // Where the commands go from now on: port 0 makes every send fail, as a lost route or a
    // firewall does, and the old port makes them work again.
    void setCommandPort(std::uint16_t port) { m_config.commandPort = port; }
    std::uint16_t listPort() const { return m_config.listPort; }
    std::uint16_t senderPort() const { return UDPClient->localPort(); }
    FormRules* rules() const { return m_rules; }
    // Datagrams given to the report handler and frames sent so far: a test waits on them until
    // every exchange with the central unit has been carried out on both sides.
    std::size_t datagramsHandled() const { return m_datagramsHandled; }
    std::size_t framesSent() const { return m_framesSent; }
    const OwnCommands& ownCommands() const { return m_throttle.Commands(); }
    // The throttle itself: tests and benchmarks set the unit and the locomotive through it.
    Throttle& Model() { return m_throttle; }

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // The window's controls, built from one table (MainFormControls.cpp).
    void CreateControls();
    // Every control's tooltip (MainFormTips.cpp).
    void ShowTips();
    // The controls that drive the selected locomotive: on only while its address is accepted.
    std::array<QWidget*, 5> DrivingControls() const;
    // The driving controls and every function box off.
    void DisableDriving();
    // The unit in use changes (or is forgotten): the holds end while it is still known. The
    // error of a failed off, for the caller to raise once its other steps have run.
    std::exception_ptr UnitChanging(const QString& next);
    // The error kept for an entry point of the throttle that returned false (nullptr when it
    // returned true).
    std::exception_ptr Failure(bool sent);
    // The program ends: the holds' offs go out.
    void EndForExit() noexcept;

    // What the throttle needs of the window (Throttle::Port).
    std::int64_t NowMs() override;
    bool Write(const CanFrame& frame, const QString& unit) override;
    void Pump() override;
    void WakeAt(std::int64_t dueMs) override;
    // What the window shows of the throttle (Throttle::View).
    void FunctionShown(int function) override;
    void OfferedShown(FunctionMask changed) override;
    void SpeedShown(int speed, bool reported) override;
    void PositionShown() override;
    void DirectionShown() override;
    void PowerShown() override;
    void Selected() override;

    LinkConfig m_config;
    Throttle m_throttle{*this};
    std::exception_ptr m_sendError; // the failed send's error, until Check raises it
    QTimer m_tick;                  // the throttle's next due time
    std::int64_t m_tickDue = 0;
    FormRules* m_rules = nullptr;
    Announcer* m_announcer = nullptr;       // a child of the window; only where Qt can announce
    LocomotiveSession* m_session = nullptr; // a child of the window
    FunctionsPanel* m_panel = nullptr;      // a child of the window, made by F3
    LocomotivePicker* m_picker = nullptr;   // a child of the window, made by F2
    std::size_t m_datagramsHandled = 0;
    std::size_t m_framesSent = 0;
    // The two endpoints (named as the window's other members are).
    std::unique_ptr<::velloran::UDPServer> UDPServer;
    std::unique_ptr<::velloran::UDPClient> UDPClient;
};

} // namespace velloran
