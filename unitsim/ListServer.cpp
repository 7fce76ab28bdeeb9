// SPDX-License-Identifier: GPL-3.0-or-later
#include "ListServer.h"

#include "ConfigStream.h"
#include "ConfigStreamWriter.h"
#include "UdpSocket.h"
#include "UnitFrames.h"

#include <QByteArray>

#include <chrono>
#include <vector>

namespace velloran::sim {

namespace {

// Serves the locomotive list over TCP from a thread of its own, one connection at a time, and can
// spoil the answer in a chosen way to exercise the reader. The constructor binds the port and
// starts the thread; each connection is read frame by frame until the request for the list
// arrives, is answered once, and is then held until the peer closes it. The current fault decides
// at which layer the answer goes wrong: the text, the compressed payload, the stream header or the
// sending. Waits on the sockets are short, so that the stop flag set by the destructor is seen.
constexpr int PollMs = 50;                   // a stop is noticed this soon
constexpr std::uint16_t StreamHash = 0x9D6B; // the unit's own, as in its stream (not 03 00)

// Ties a fault to its spelling. The name lookups below all read this one table, so a new fault
// needs a row here: without it ListFaultName reports "none" and ParseListFault rejects the name.
struct FaultName {
    ListFault fault;
    const char* name;
};
constexpr FaultName faultNames[] = {
    {ListFault::None, "none"},           {ListFault::Refuse, "refuse"},
    {ListFault::Silent, "silent"},       {ListFault::Drop, "drop"},
    {ListFault::Stall, "stall"},         {ListFault::Crc, "crc"},
    {ListFault::TooLong, "too-long"},    {ListFault::HugeSize, "huge-size"},
    {ListFault::BadZlib, "bad-zlib"},    {ListFault::Bomb, "bomb"},
    {ListFault::NotAList, "not-a-list"}, {ListFault::LongLine, "long-line"},
    {ListFault::NotUtf8, "not-utf8"},    {ListFault::Empty, "empty"},
    {ListFault::Chatty, "chatty"},       {ListFault::Trickle, "trickle"},
};

// How far apart the faults chatty and trickle send their frames.
constexpr int TrickleMs = 100;

// A status reply of the unit as it copies them into the connection (command 0x00 sub-command
// 0x0B, DLC 6), with the unit's hash.
CanFrame statusFrame() {
    // MakeFrame fills the header and the first four data bytes; the hash and the last two data
    // bytes are then written over it, which completes the DLC of 6.
    CanFrame f = MakeFrame(0x00, true, 6, 0x43533200);
    f[2] = StreamHash >> 8;
    f[3] = StreamHash & 0xFF;
    f[9] = 0x0B;
    f[10] = 0x01;
    return f;
}

// Overwrites the big-endian size in front of the zlib stream and leaves the stream itself alone,
// so the announced size and the real one can disagree. 4096 becomes 00 00 10 00. The payload must
// already hold at least four bytes.
void setSize(QByteArray& payload, std::uint32_t size) {
    payload[0] = static_cast<char>(size >> 24);
    payload[1] = static_cast<char>(size >> 16);
    payload[2] = static_cast<char>(size >> 8);
    payload[3] = static_cast<char>(size);
}

// Joins the frames into one buffer in sending order, 13 bytes each with nothing between them, so
// that a whole answer can go out in a single sendAll.
QByteArray sendable(const std::vector<CanFrame>& frames) {
    QByteArray out;
    out.reserve(static_cast<qsizetype>(frames.size() * FrameSize));
    for (const CanFrame& f : frames)
        out.append(reinterpret_cast<const char*>(f.data()), static_cast<qsizetype>(f.size()));
    return out;
}

// Announces 4 KiB; inflates to 8 MiB (made once: it takes a moment).
const QByteArray& bombPayload() {
    // A function-local static is initialised once even when threads race for it, and later calls
    // return the same bytes.
    static const QByteArray payload = [] {
        // 8 << 20 is 8388608 zero bytes, which deflate to a small fraction of that. The true size
        // is then replaced by 4096, so a reader that trusts the announced size meets far more
        // output than it made room for.
        QByteArray p = DeflatePayload(QByteArray(8 << 20, '\0'), 9);
        setSize(p, 4096);
        return p;
    }();
    return payload;
}

} // namespace

// A fault without a row in the table also comes back as "none", so the result is never null.
const char* ListFaultName(ListFault fault) {
    for (const auto& f : faultNames)
        if (f.fault == fault)
            return f.name;
    return "none";
}

// The match is exact and case-sensitive. "none" is accepted as a name, while an unknown or empty
// one gives nullopt, which lets a caller tell the two apart.
std::optional<ListFault> ParseListFault(const std::string& name) {
    for (const auto& f : faultNames)
        if (name == f.name)
            return f.fault;
    return std::nullopt;
}

// Lists the names in table order with '|' between them, starting "refuse|silent|drop". None is
// left out because it is the absence of a fault, though ParseListFault still takes it.
std::string ListFaultNames() {
    std::string out;
    for (const auto& f : faultNames) {
        if (f.fault == ListFault::None)
            continue;
        // The separator goes in front of every name but the first, so the skipped row leaves no
        // stray '|'.
        if (!out.empty())
            out += '|';
        out += f.name;
    }
    return out;
}

// The entries vary in form to give a parser something to cope with: two share the uid 0x18, some
// have no .adresse, some function blocks lack ..nr and others lack ..typ, and several names hold
// characters outside ASCII. Tidying them into one form would lose those cases.
const std::string& BuiltInLocos() {
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid.
    static const std::string text = "[lokomotive]\n"
                                    "version\n"
                                    " .minor=3\n"
                                    "session\n"
                                    " .id=2207\n"
                                    "lokomotive\n"
                                    " .name=BR 53 Vapeur\n"
                                    " .uid=0x400a\n"
                                    " .mfxuid=0x7fe45a10\n"
                                    " .adresse=0xa\n"
                                    " .icon=BR 53\n"
                                    " .typ=mfx\n"
                                    " .sid=0xa\n"
                                    " .tachomax=80\n"
                                    " .funktionen\n"
                                    " ..nr=0\n"
                                    " ..typ=1\n"
                                    " ..wert=1\n"
                                    " .funktionen\n"
                                    " ..nr=1\n"
                                    " ..typ=23\n"
                                    " .funktionen\n"
                                    " ..nr=2\n"
                                    " ..typ=140\n"
                                    " .funktionen\n"
                                    " ..nr=3\n"
                                    " ..typ=7\n"
                                    " .funktionen\n"
                                    " ..nr=4\n"
                                    " ..typ=26\n"
                                    " .funktionen\n"
                                    " ..nr=5\n"
                                    " ..typ=36\n"
                                    " .funktionen\n"
                                    " ..nr=6\n"
                                    " ..typ=18\n"
                                    " .funktionen\n"
                                    " ..nr=9\n"
                                    " ..typ=43\n"
                                    " ..dauer=2\n"
                                    // The newer units' form above F15: an unused slot, and
                                    // the guard's whistle, momentary (139 = 11 + bit 7).
                                    " .funktionen_2\n"
                                    " ..nr=16\n"
                                    " .funktionen_2\n"
                                    " ..nr=17\n"
                                    " ..typ=139\n"
                                    "lokomotive\n"
                                    " .name=CC 72000 Révisée\n"
                                    " .uid=0x4003\n"
                                    " .adresse=0x3\n"
                                    " .typ=mfx\n"
                                    " .sid=0x3\n"
                                    " .funktionen\n"
                                    " ..nr=0\n"
                                    " ..typ=1\n"
                                    " .funktionen\n"
                                    " ..nr=1\n"
                                    " ..typ=5\n"
                                    " .funktionen\n"
                                    " ..nr=2\n"
                                    " ..typ=138\n"
                                    " .funktionen\n"
                                    " ..nr=3\n"
                                    " ..typ=20\n"
                                    " .funktionen\n"
                                    " ..nr=4\n"
                                    " ..typ=41\n"
                                    " .funktionen\n"
                                    " ..nr=5\n"
                                    " ..typ=42\n"
                                    " .funktionen\n"
                                    " ..nr=15\n"
                                    " ..typ=19\n"
                                    "lokomotive\n"
                                    " .name=Autorail « Panoramique » X 3800\n"
                                    " .uid=0x4011\n"
                                    " .typ=mfx\n"
                                    " .funktionen\n"
                                    " ..typ=1\n"
                                    " .funktionen\n"
                                    " ..nr=1\n"
                                    " ..typ=2\n"
                                    " .funktionen\n"
                                    " ..nr=2\n"
                                    " ..typ=138\n"
                                    " .funktionen\n"
                                    " ..nr=3\n"
                                    " ..typ=13\n"
                                    "lokomotive\n"
                                    " .name=BB 67400 Fret\n"
                                    " .uid=0xc003\n"
                                    " .adresse=0x3\n"
                                    " .typ=dcc\n"
                                    " .funktionen\n"
                                    " ..nr=0\n"
                                    " ..typ=1\n"
                                    " .funktionen\n"
                                    " ..nr=1\n"
                                    " ..typ=5\n"
                                    " .funktionen\n"
                                    " ..nr=2\n"
                                    " ..typ=138\n"
                                    " .funktionen\n"
                                    " ..nr=3\n"
                                    " ..typ=8\n"
                                    " .funktionen\n"
                                    " ..nr=4\n"
                                    " ..typ=4\n"
                                    " .funktionen\n"
                                    " ..nr=28\n"
                                    " ..typ=78\n"
                                    "lokomotive\n"
                                    " .name=Köf II Rangierlok\n"
                                    " .uid=0xc00c\n"
                                    " .adresse=0xc\n"
                                    " .typ=dcc\n"
                                    " .funktionen\n"
                                    " ..nr=0\n"
                                    " ..typ=1\n"
                                    " .funktionen\n"
                                    " ..nr=1\n"
                                    " ..typ=129\n"
                                    " .funktionen\n"
                                    " ..nr=2\n"
                                    " ..typ=9\n"
                                    " ..dauer=1\n"
                                    " .funktionen\n"
                                    " ..nr=3\n"
                                    " ..typ=11\n"
                                    "lokomotive\n"
                                    " .name=Régionale Z 51500\n"
                                    " .uid=0xc37e\n"
                                    " .adresse=0x37e\n"
                                    " .typ=dcc\n"
                                    " .funktionen\n"
                                    " ..nr=0\n"
                                    " ..typ=1\n"
                                    " .funktionen\n"
                                    " ..nr=1\n"
                                    " ..typ=48\n"
                                    " .funktionen\n"
                                    " ..nr=2\n"
                                    " ..typ=138\n"
                                    " .funktionen\n"
                                    " ..nr=3\n"
                                    " ..typ=84\n"
                                    " .funktionen\n"
                                    " ..nr=4\n"
                                    " ..typ=85\n"
                                    // The newer units' form: F16 to F31 in blocks of their own,
                                    // unused slots with a number only, states.
                                    " .funktionen_2\n"
                                    " ..nr=16\n"
                                    " .funktionen_2\n"
                                    " ..nr=20\n"
                                    " ..typ=23\n"
                                    " ..wert=0\n"
                                    "lokomotive\n"
                                    " .name=Crocodile Ce 6/8\n"
                                    " .uid=0x18\n"
                                    " .adresse=0x18\n"
                                    " .typ=mm2_prg\n"
                                    " .funktionen\n"
                                    " ..nr=0\n"
                                    " ..typ=1\n"
                                    " .funktionen\n"
                                    " ..nr=1\n"
                                    " ..typ=6\n"
                                    " .funktionen\n"
                                    " ..nr=2\n"
                                    " ..typ=138\n"
                                    " .funktionen\n"
                                    " ..nr=3\n"
                                    " ..typ=47\n"
                                    "lokomotive\n"
                                    " .name=Voiture-pilote réversible\n"
                                    " .uid=0x18\n"
                                    " .adresse=0x18\n"
                                    " .typ=mm2_dil8\n"
                                    " .funktionen\n"
                                    " ..nr=0\n"
                                    " ..typ=1\n"
                                    " .funktionen\n"
                                    " ..nr=1\n"
                                    " ..typ=3\n"
                                    "lokomotive\n"
                                    " .name=V 200 Diesel\n"
                                    " .uid=0x5\n"
                                    " .typ=mm_prg\n"
                                    " .inTraktion=0xffffffff\n"
                                    " .funktionen\n"
                                    " ..typ=1\n"
                                    " .funktionen\n"
                                    " ..nr=1\n"
                                    " ..typ=10\n"
                                    " .funktionen\n"
                                    " ..nr=4\n"
                                    " ..typ=50\n"
                                    "lokomotive\n"
                                    " .name=Schienenbus VT 98\n"
                                    " .uid=0x805\n"
                                    " .adresse=0x5\n"
                                    " .typ=sx1\n"
                                    " .funktionen\n"
                                    " ..nr=0\n"
                                    " ..typ=1\n";
    return text;
}

ListServer::ListServer(std::uint32_t address, std::uint16_t port, std::string locos,
                       ListFault fault, std::function<void(const std::string&)> log)
    : m_locos(std::move(locos)), m_fault(fault), m_log(std::move(log)) {
    // The port is bound here, in the caller's thread, before any thread exists. The number is then
    // read back from the listener, because a port of 0 leaves the choice to the system.
    m_listener = std::make_unique<TcpListener>(address, port);
    m_port = m_listener->localPort();
    // Inflating the cost of the first answer is avoided by making the payload now. If the fault is
    // switched to Bomb later, the first answer that needs it makes it instead.
    if (fault == ListFault::Bomb)
        bombPayload();
    // Binding first and then letting go yields a real port number to report in m_port. No thread
    // is started in this case, since run() would have no listener to accept on.
    if (fault == ListFault::Refuse) {
        // The port was free a moment ago; now nothing listens there.
        m_listener.reset();
        // this-> is needed: the parameter log hides the method of that name, and its content has
        // already been moved into m_log.
        this->log("list: nothing listens on TCP port " + std::to_string(m_port) +
                  " (fault refuse)");
        return;
    }
    this->log("list: serving on TCP " + DottedIPv4(address) + ':' + std::to_string(m_port) +
              (fault == ListFault::None ? std::string()
                                        : std::string(" (fault ") + ListFaultName(fault) + ")"));
    // Started last, because run() uses the listener and the log as soon as it begins.
    m_thread = std::thread(&ListServer::run, this);
}

// The flag has to be set before the join, or run() would never return. The join in turn has to
// come before the members are destroyed, since the thread uses them; under the fault refuse there
// is no thread to join.
ListServer::~ListServer() {
    m_stopping = true;
    if (m_thread.joinable())
        m_thread.join();
}

void ListServer::log(const std::string& line) {
    if (!m_log)
        return;
    // Most lines are logged from the server's thread, some from inside run()'s catch block, where
    // an escaping exception would leave the thread function and end the program through
    // std::terminate.
    try {
        m_log(line);
    } catch (...) {
        // a failing log must not stop the server
    }
}

// Accepts and serves connections one after another in this thread, so a second client is not
// answered until the first one's connection has ended.
void ListServer::run() {
    while (!m_stopping) {
        // Returns empty when nobody connected within PollMs, which gives the loop its chance to
        // look at m_stopping.
        std::unique_ptr<TcpSocket> connection = m_listener->accept(PollMs);
        if (!connection)
            continue;
        log("list: <- connection");
        // An error on one connection, such as a send to a peer that has gone, ends that connection
        // only; the loop goes on to accept the next.
        try {
            serve(*connection);
        } catch (const std::exception& e) {
            log(std::string("list: !! ") + e.what());
        }
        log("list: -> connection closed");
    }
}

// Collects whole frames from the byte stream, skips those that are not the request, and answers
// the first that is. After that one answer the connection serves no further request.
void ListServer::serve(TcpSocket& connection) {
    std::uint8_t frame[FrameSize];
    std::size_t have = 0;
    while (!m_stopping) {
        if (!connection.waitReadable(PollMs))
            continue;
        // TCP keeps no frame boundaries, so a frame may come in pieces, say 5 bytes and then 8.
        // Asking only for the missing bytes keeps the read from running into the next frame.
        const std::size_t n = connection.receive(frame + have, FrameSize - have);
        if (n == 0) {
            // Zero bytes alone do not mean the end; the state tells a closed connection from one
            // that merely had nothing to deliver.
            if (connection.state() != TcpSocket::State::Connected)
                return; // the peer closed
            continue;
        }
        have += n;
        if (have < FrameSize)
            continue;
        // Reset before the frame is judged, so that an ignored frame does not leave the next one
        // starting at the wrong offset.
        have = 0;
        CanFrame f;
        for (std::size_t i = 0; i < FrameSize; ++i)
            f[i] = frame[i];
        // The name must be exactly "loks": the zero required in f[9] rules out longer names that
        // begin the same way. The three data bytes after it are not looked at.
        const bool request = f.command() == Command::ConfigData && f.dlc() == 8 && f[5] == 'l' &&
                             f[6] == 'o' && f[7] == 'k' && f[8] == 's' && f[9] == 0;
        log(std::string("list: <- ") + (request ? "request for loks" : "frame, ignored") + "  [" +
            f.hex() + "]");
        if (!request)
            continue;
        // Counted before the answer is made, so a request met with silence or a failed send counts
        // too.
        ++m_served;
        answer(connection);
        waitForClose(connection, m_fault == ListFault::Chatty);
        return;
    }
}

void ListServer::answer(TcpSocket& connection) {
    // Copied once, since the fault can be changed from another thread; every step of this answer
    // then follows the same one.
    const ListFault fault = m_fault;
    // Only the answer is withheld. The caller goes on to waitForClose, so the peer sees an open
    // connection on which nothing comes.
    if (fault == ListFault::Silent) {
        log("list: -> nothing (fault silent)");
        return;
    }
    QByteArray text = QByteArray::fromStdString(m_locos);
    // These faults change the text before it is deflated, so size, compression and CRC all come
    // out right and the trouble shows only when the text itself is read.
    switch (fault) {
    case ListFault::NotAList:
        text = "[gleisbild]\nversion\n .major=1\n";
        break;
    case ListFault::LongLine:
        // One line of 65536 characters and a little more, added to the last locomotive of the
        // list.
        text += " .icon=" + QByteArray(64 * 1024, 'x') + "\n";
        break;
    case ListFault::NotUtf8:
        // 0xE0 opens a three-byte UTF-8 sequence, but a space follows where a continuation byte is
        // required, so the text is not valid UTF-8.
        text += "lokomotive\n .name=Locomotive \xE0 vapeur\n .uid=0x4\n .typ=mm2_prg\n";
        break;
    case ListFault::Empty:
        // A proper list header and session without a single lokomotive entry, which is different
        // from an empty text.
        text = "[lokomotive]\nversion\n .minor=3\nsession\n .id=2207\n";
        break;
    default:
        break;
    }
    QByteArray payload;
    if (fault == ListFault::Bomb) {
        payload = bombPayload();
    } else {
        payload = DeflatePayload(text);
    }
    // One more than the limit, in the size field only; the zlib stream behind it still inflates to
    // the ordinary list.
    if (fault == ListFault::HugeSize)
        setSize(payload, MaxConfigUncompressed + 1);
    // Starting at 10 spares the four size bytes and the two-byte zlib header, so the damage, at
    // most 30 bytes, lies inside the compressed data.
    if (fault == ListFault::BadZlib)
        for (qsizetype i = 10; i < payload.size() && i < 40; ++i)
            payload[i] = static_cast<char>(payload[i] ^ 0x5A);

    // Built after the payload has been spoiled, so the CRC matches the spoiled bytes and a reader
    // gets past that check to the fault behind it.
    std::vector<CanFrame> stream = BuildConfigStream(payload, StreamHash);
    // Flips one bit in the low byte of the CRC in the header frame; the data frames stay correct.
    if (fault == ListFault::Crc)
        stream[0][10] ^= 0x01;
    if (fault == ListFault::TooLong) {
        // Written over the big-endian length in the header frame, one above the limit, while the
        // data frames that follow stay as they were.
        const std::uint32_t length = MaxConfigLength + 1;
        stream[0][5] = static_cast<std::uint8_t>(length >> 24);
        stream[0][6] = static_cast<std::uint8_t>(length >> 16);
        stream[0][7] = static_cast<std::uint8_t>(length >> 8);
        stream[0][8] = static_cast<std::uint8_t>(length);
    }
    // The header frame plus half of the data frames: a stream of 101 frames gives 51. It is worked
    // out before the cut, and the place of the status frame depends on it.
    const std::size_t half = 1 + (stream.size() - 1) / 2;
    if (fault == ListFault::Drop || fault == ListFault::Stall || fault == ListFault::Chatty)
        stream.resize(half);

    // The acknowledgement, then the stream, a status frame of the unit in its middle.
    std::vector<CanFrame> frames{BuildConfigAcknowledgement(LocomotivesFile, StreamHash)};
    for (std::size_t i = 0; i < stream.size(); ++i) {
        // With half at 51 the status frame goes in ahead of index 26, which a cut stream still
        // reaches. The index is at least 1, so it never comes before the stream's header.
        if (i == half / 2 + 1)
            frames.push_back(statusFrame());
        frames.push_back(stream[i]);
    }
    if (fault == ListFault::Trickle) {
        // Logged ahead of the sending, which takes long: at 100 ms a frame, 100 frames need about
        // ten seconds.
        log("list: -> acknowledgement and " + std::to_string(stream.size()) +
            " stream frames, one every " + std::to_string(TrickleMs) + " ms (fault trickle)");
        // The result can be ignored, because waitForClose checks the stop flag and the connection
        // state for itself.
        trickle(connection, frames);
        return;
    }
    const QByteArray bytes = sendable(frames);
    connection.sendAll(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                       static_cast<std::size_t>(bytes.size()));
    log("list: -> acknowledgement and " + std::to_string(stream.size()) + " stream frames, " +
        std::to_string(text.size()) + " bytes of text, " + std::to_string(payload.size()) +
        " compressed" +
        (fault == ListFault::None ? std::string()
                                  : std::string(" (fault ") + ListFaultName(fault) + ")"));
    // Drop ends the connection after half the stream. Stall sends the same half but leaves the
    // connection open, so its peer sees no end, only a pause.
    if (fault == ListFault::Drop)
        connection.close();
}

// Keeps the connection until the peer closes it or the server stops, and reads on so that the
// close is noticed.
void ListServer::waitForClose(TcpSocket& connection, bool chatty) {
    // As the unit does: the connection stays until the peer closes it; what comes is dropped.
    // Chatty: the unit's other traffic goes on coming meanwhile.
    std::uint8_t scratch[256];
    while (!m_stopping && connection.state() == TcpSocket::State::Connected) {
        // trickle does the waiting here, up to TrickleMs for each status frame, which is why the
        // check below then waits 0 ms. False means the peer has gone or the server is stopping.
        if (chatty && !trickle(connection, {statusFrame()}))
            return;
        // Reading until nothing is left matters: unread bytes would keep the socket readable and
        // turn this loop into a busy one.
        if (connection.waitReadable(chatty ? 0 : PollMs))
            while (connection.receive(scratch, sizeof scratch) > 0) {
            }
    }
}

// Sends the frames one by one with a wait of up to TrickleMs before each, the first included.
// Returns true once all are sent, false when the peer closed or the server is stopping.
bool ListServer::trickle(TcpSocket& connection, const std::vector<CanFrame>& frames) {
    for (const CanFrame& frame : frames) {
        // The wait watches the connection: a peer that closes ends it at once.
        if (connection.waitReadable(TrickleMs)) {
            std::uint8_t scratch[256];
            // Whatever the peer sent is dropped. Such data also cuts the wait short, so the next
            // frame then leaves early.
            while (connection.receive(scratch, sizeof scratch) > 0) {
            }
            if (connection.state() != TcpSocket::State::Connected)
                return false;
        }
        // Checked after the wait and before the send, so a stop during the wait lets no further
        // frame out.
        if (m_stopping)
            return false;
        connection.sendAll(frame.data(), frame.size());
    }
    return true;
}

} // namespace velloran::sim
