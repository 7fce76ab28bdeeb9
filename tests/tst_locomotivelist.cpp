// SPDX-License-Identifier: GPL-3.0-or-later
// The unit's locomotive list without a socket: the stream of frames read out of a connection's
// bytes (split anywhere, other frames in between), its CRC, the capped inflate, and the reader
// of the text. The streams are built here as the unit sends them.
#include "ConfigStream.h"
#include "ConfigStreamWriter.h"
#include "LocomotiveList.h"

#include <QElapsedTimer>
#include <QTest>
#include <array>
#include <tuple>

using namespace velloran;

namespace {

// Each frame is 13 bytes and they are joined with nothing between them, as on the connection. The
// reader must find the frame borders by counting alone.
QByteArray bytesOf(const std::vector<CanFrame>& frames) {
    QByteArray out;
    for (const CanFrame& f : frames)
        out.append(reinterpret_cast<const char*>(f.data()), static_cast<qsizetype>(f.size()));
    return out;
}

// Frames the unit copies into the connection: a status reply, a ping, another device's frame.
const CanFrame StatusReply{{0x00, 0x01, 0x47, 0x11, 0x06, 0, 0, 0, 0, 0x0B, 0x01, 0, 0}};
// In a frame, bytes 0 to 3 are the identifier (bytes 2 and 3 the sender's hash), byte 4 is the DLC
// and bytes 5 to 12 the data. The tests below change single bytes by these positions.
const CanFrame PingReply{
    {0x00, 0x31, 0x47, 0x11, 0x08, 0x43, 0x53, 0x32, 0x00, 0x04, 0x03, 0xFF, 0xFF}};
const CanFrame SpeedReport{{0x00, 0x09, 0x47, 0x11, 0x06, 0, 0, 0xC0, 0x03, 0x01, 0xF4, 0, 0}};

constexpr std::uint16_t UnitHash = 0x4711; // not ours (03 00): never checked

const char SmallList[] = "[lokomotive]\n"
                         "version\n"
                         " .minor=3\n"
                         "lokomotive\n"
                         " .name=BR 53 Vapeur\n"
                         " .uid=0x400a\n"
                         " .adresse=0xa\n"
                         " .typ=mfx\n"
                         " .funktionen\n"
                         " ..nr=0\n"
                         " ..typ=1\n"
                         " .funktionen\n"
                         " ..nr=3\n"
                         " ..typ=138\n"
                         "lokomotive\n"
                         " .name=Köf III\n"
                         " .uid=0xc003\n"
                         " .typ=dcc\n";

// The whole answer to a request: acknowledgement, then the stream of payload.
std::vector<CanFrame> answer(const QByteArray& payload, bool dlc7 = false) {
    // The order matters to the tests that change frames by index: 0 is the acknowledgement, 1 the
    // header with length and CRC, 2 and up the data frames of 8 bytes.
    std::vector<CanFrame> frames{BuildConfigAcknowledgement(LocomotivesFile, UnitHash)};
    for (const CanFrame& f : BuildConfigStream(payload, UnitHash, dlc7))
        frames.push_back(f);
    return frames;
}

// Feeds bytes in pieces of chunk bytes (0: all at once).
void feedInChunks(ConfigStreamReader& reader, const QByteArray& bytes, int chunk) {
    if (chunk <= 0) {
        reader.feed(bytes);
        return;
    }
    // mid() stops at the end of the bytes, so the last piece may be shorter. With chunk 12 or 14
    // the border moves by one byte against the 13-byte frames at each step, so the cuts fall at
    // changing places within a frame.
    for (qsizetype i = 0; i < bytes.size(); i += chunk)
        reader.feed(bytes.mid(i, chunk));
}

// A deflate stream of n zero bytes, much longer than what it claims.
QByteArray zeros(int n) {
    // These are plain zero bytes. inflate_data() compresses them and then writes the false size in
    // front.
    return QByteArray(n, '\0');
}

// A list of n locomotives, each with a few functions, as a large unit's list is written.
QByteArray bigList(int n) {
    QByteArray text = "[lokomotive]\nversion\n .minor=3\nsession\n .id=39590\n";
    for (int i = 0; i < n; ++i) {
        // The same number picks the type word and the entry of DecoderProtocols, so the table's
        // order has to be MM2, DCC, mfx for a uid to fit its type. Addresses run from 1 to 250 and
        // start again, which keeps them within the 255 that MM2 allows.
        const int protocol = i % 3;
        const char* type = protocol == 0 ? "mm2_prg" : protocol == 1 ? "dcc" : "mfx";
        const int address = 1 + i % 250;
        const std::uint32_t uid =
            DecoderProtocols[protocol].uidBase + static_cast<unsigned>(address);
        text += "lokomotive\n .name=Locomotive é n° " + QByteArray::number(i) + "\n";
        text += " .uid=0x" + QByteArray::number(uid, 16) + "\n";
        text += " .mfxuid=0x7fe45a" + QByteArray::number(i % 4096, 16) + "\n";
        text += " .adresse=0x" + QByteArray::number(address, 16) + "\n";
        text += " .icon=Lokomotive Nummer " + QByteArray::number(i) + "\n";
        text += " .typ=" + QByteArray(type) + "\n .sid=0x" + QByteArray::number(address, 16) + "\n";
        text += " .symbol=2\n .av=60\n .bv=40\n .volume=100\n .velocity=0\n .richtung=0\n"
                " .tachomax=320\n .vmax=255\n .vmin=13\n .xprot=0\n .mfxtyp=0\n"
                " .progmask=0x2\n";
        // Twelve functions, F0 to F11. Every third has a plain kind (F0 gets 1, F3 gets 4), the
        // others 138 to 141, which is 128 for momentary plus kind 10 to 13. F4 and F9 also get a
        // duration and the odd ones a state, so the blocks differ in length.
        for (int fn = 0; fn < 12; ++fn) {
            text += " .funktionen\n ..nr=" + QByteArray::number(fn) + "\n";
            text += " ..typ=" + QByteArray::number(fn % 3 == 0 ? 1 + fn : 128 + 10 + fn % 4) + "\n";
            if (fn % 5 == 4)
                text += " ..dauer=2\n";
            if (fn % 2)
                text += " ..wert=1\n";
        }
    }
    return text;
}

} // namespace

// Qt Test runs each private slot as a test. A slot ending in _data is not a test itself: it fills
// the table for the slot of the same name, which then runs once for each row and reads its columns
// with QFETCH by name and type.
class TestLocomotiveList : public QObject {
    Q_OBJECT

private slots:
    void crc_data();
    void crc();
    void request();
    void streams_data();
    void streams();
    void faults_data();
    void faults();
    void inflate_data();
    void inflate();
    void parse_data();
    void parse();
    void fields();
    void newerForm();
    void protocols_data();
    void protocols();
    void bigListIsQuick();
};

void TestLocomotiveList::crc_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("crc");
    // The usual check value of CRC-16 CCITT (start 0xFFFF, no reflection, no final XOR).
    QTest::newRow("check value") << QByteArray("123456789") << 0x29B1;
    // With no bytes the start value comes back unchanged. The two rows of zeros show that zero
    // bytes still change the CRC, because it starts at 0xFFFF and not at 0. That is why the
    // padding of a stream cannot be left out of the sum.
    QTest::newRow("nothing") << QByteArray() << 0xFFFF;
    QTest::newRow("one zero byte") << QByteArray(1, '\0') << 0xE1F0;
    QTest::newRow("eight zero bytes") << QByteArray(8, '\0') << 0x313E;
}

void TestLocomotiveList::crc() {
    QFETCH(QByteArray, bytes);
    QFETCH(int, crc);
    QCOMPARE(Crc16Ccitt(bytes), crc);
    // Carried on from the CRC of the first part, it is the CRC of the whole.
    const qsizetype half = bytes.size() / 2;
    // The nine digits are split into 4 and 5 bytes. A single byte is split into 0 and 1, so the
    // first call returns the start value and the second does all the work. constData() gives a
    // valid pointer for an empty array too.
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.constData());
    QCOMPARE(Crc16Ccitt(p + half, static_cast<std::size_t>(bytes.size() - half),
                        Crc16Ccitt(p, static_cast<std::size_t>(half))),
             crc);
}

void TestLocomotiveList::request() {
    // Byte 1 is the command shifted left by one, with the response bit lowest: 0x20 becomes 0x40,
    // a request. 03 00 is our own hash, and the data is the name loks filled with zeros to 8
    // bytes.
    const CanFrame f = BuildConfigRequest(LocomotivesFile);
    QCOMPARE(QByteArray::fromStdString(f.hex()),
             QByteArray("00 40 03 00 08 6C 6F 6B 73 00 00 00 00"));
}

void TestLocomotiveList::streams_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("chunk");
    QTest::addColumn<QByteArray>("payload");

    // A payload is the size of the text in four bytes, highest first, followed by the zlib stream.
    // The frames carry it as it is, so the reader's payload() must give back exactly these bytes.
    const QByteArray payload = DeflatePayload(SmallList);
    const QByteArray plain = bytesOf(answer(payload));
    // 0 feeds the whole answer at once and 1 gives each byte alone. 13 cuts exactly at the frames,
    // 12 and 14 next to them, and 100 gives seven frames and 9 bytes of the next. The result must
    // be the same for each.
    for (int chunk : {0, 1, 5, 12, 13, 14, 100}) {
        QTest::addRow("plain, chunks of %d", chunk) << plain << chunk << payload;
    }

    // Other frames before the acknowledgement, between it and the header, between data frames.
    std::vector<CanFrame> frames = answer(payload);
    // The loop adds a foreign frame after the frames 0, 3, 6 and so on, in turn a status reply and
    // a speed report. The one after index 0 falls between the acknowledgement and the header, the
    // one after index 3 between two data frames.
    std::vector<CanFrame> mixed{StatusReply, PingReply};
    for (std::size_t i = 0; i < frames.size(); ++i) {
        mixed.push_back(frames[i]);
        if (i % 3 == 0)
            mixed.push_back(i % 2 ? SpeedReport : StatusReply);
    }
    for (int chunk : {0, 7, 13})
        QTest::addRow("interleaved, chunks of %d", chunk) << bytesOf(mixed) << chunk << payload;

    QTest::newRow("DLC 7 header") << bytesOf(answer(payload, true)) << 3 << payload;

    // A header's bytes beyond its DLC are not always zero.
    frames = answer(payload);
    // The header has DLC 6: four bytes of length at 5 to 8 and two of CRC at 9 and 10. Bytes 11
    // and 12 are outside it, so the reader must take neither into the length nor the CRC.
    frames[1][11] = 0xAB;
    frames[1][12] = 0xCD;
    QTest::newRow("junk beyond the header's DLC") << bytesOf(frames) << 0 << payload;

    // Frames of command 0x21 before our acknowledgement belong to another stream.
    std::vector<CanFrame> before = BuildConfigStream(DeflatePayload("other"), 0x1234);
    for (const CanFrame& f : answer(payload))
        before.push_back(f);
    QTest::newRow("another stream before the acknowledgement") << bytesOf(before) << 0 << payload;

    // A length that is a multiple of 8 has no padding; the last frame ends the stream exactly.
    // (Stored, not compressed: each byte more makes the payload one byte longer.)
    QByteArray eight = DeflatePayload(SmallList, 0);
    // Level 0 stores the text, so the size grows by one for each x and at most seven more bytes
    // reach a multiple of 8. With a size of 445, for example, three would do (448). The added x
    // stand after the last line end, as one more line that the parser has to pass over.
    for (int more = 1; eight.size() % 8 != 0 && more < 8; ++more)
        eight = DeflatePayload(QByteArray(SmallList) + QByteArray(more, 'x'), 0);
    QCOMPARE(eight.size() % 8, 0);
    QTest::newRow("no padding") << bytesOf(answer(eight)) << 1 << eight;

    // Bytes after the stream are not looked at.
    QTest::newRow("traffic after the end")
        << bytesOf(answer(payload)) + bytesOf({StatusReply, PingReply}) + "xyz" << 0 << payload;
}

void TestLocomotiveList::streams() {
    QFETCH(QByteArray, bytes);
    QFETCH(int, chunk);
    QFETCH(QByteArray, payload);

    ConfigStreamReader reader;
    // No result of feed() is looked at: everything is read from the reader's state afterwards. In
    // the rows with mixed traffic this shows that foreign frames are passed over and leave no
    // fault.
    feedInChunks(reader, bytes, chunk);
    QVERIFY(reader.acknowledged());
    QVERIFY(reader.complete());
    QCOMPARE(reader.fault(), ConfigStreamReader::Fault::None);
    // The last data frame may hold padding, which must be gone from the payload. Comparing with
    // the bytes that went in proves that the reader cuts it back to the length in the header.
    QCOMPARE(reader.payload(), payload);
    QCOMPARE(reader.length(), static_cast<std::uint32_t>(payload.size()));
    // Acknowledgement, header and data frames: nothing else moved it on.
    QCOMPARE(reader.progress(), static_cast<std::size_t>(2 + (payload.size() + 7) / 8));

    // The payload goes on through the inflate and the parser, so each row covers the whole way.
    // startsWith() and not equality, because the row without padding has some x after the list.
    QByteArray text;
    QCOMPARE(InflatePayload(reader.payload(), text), InflateResult::Ok);
    QVERIFY(text.startsWith(SmallList));
    LocomotiveList list;
    QCOMPARE(ParseLocomotiveList(text, list), QString());
    QCOMPARE(list.size(), std::size_t{2});
}

void TestLocomotiveList::faults_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("fault");
    QTest::addColumn<bool>("complete");

    const QByteArray payload = DeflatePayload(SmallList);
    using Fault = ConfigStreamReader::Fault;

    std::vector<CanFrame> frames = answer(payload);
    // Byte 10 is the low byte of the CRC in the header. The data is whole, so the fault can show
    // only when the last data frame has been added to the sum.
    frames[1][10] ^= 0x01;
    QTest::newRow("CRC of the header wrong") << bytesOf(frames) << int(Fault::CrcMismatch) << false;

    frames = answer(payload);
    // Index 5 is the fourth data frame and byte 7 its third data byte, so the changed byte is the
    // 27th of the payload (3 × 8 + 3). The header's CRC is still that of the unchanged data.
    frames[5][7] ^= 0x40;
    QTest::newRow("one data byte changed") << bytesOf(frames) << int(Fault::CrcMismatch) << false;

    // The padding counts for the CRC too.
    QByteArray odd = payload;
    // A payload that fills its last frame has no padding to change, so one byte is dropped to make
    // room. It then no longer inflates, which does not matter: the reader checks only the CRC, and
    // answer() works that out from the shortened bytes.
    if (odd.size() % 8 == 0)
        odd.chop(1);
    frames = answer(odd);
    frames.back()[12] = 0x01;
    QTest::newRow("padding not zero") << bytesOf(frames) << int(Fault::CrcMismatch) << false;

    frames = answer(payload);
    frames[1][5] = 0x00;
    frames[1][6] = 0x10;
    frames[1][7] = 0x00;
    frames[1][8] = 0x01; // 1 MiB + 1
    // Only the acknowledgement and the header are left, so the fault has to come from the length
    // alone. 00 10 00 01 is 1,048,577, one more than allowed.
    frames.resize(2);
    QTest::newRow("length above 1 MiB") << bytesOf(frames) << int(Fault::TooLong) << false;
    frames[1][5] = 0xFF; // refused at once, whatever the frames to come
    QTest::newRow("length of 4 GiB") << bytesOf(frames) << int(Fault::TooLong) << false;

    // Exactly 1 MiB is allowed: the header alone is no fault (the data has not come).
    frames[1][5] = 0x00;
    // The length is now 00 10 00 00, which is 1,048,576 and still allowed. Together with the row
    // of 1,048,577 this fixes the limit to the byte.
    frames[1][8] = 0x00;
    QTest::newRow("length of 1 MiB, no data yet") << bytesOf(frames) << int(Fault::None) << false;

    // The first data frame announces 16 MiB + 1 bytes of text: refused before the rest comes.
    QByteArray huge = payload;
    huge[0] = 0x01;
    huge[1] = 0x00;
    huge[2] = 0x00;
    huge[3] = 0x01;
    frames = answer(huge);
    // Acknowledgement, header and first data frame. The size in the first four payload bytes is 01
    // 00 00 01, or 16,777,217. Since the stream is far from its end, the reader must judge that
    // number before it can check the CRC.
    frames.resize(3);
    QTest::newRow("uncompressed size above 16 MiB")
        << bytesOf(frames) << int(Fault::TooLarge) << false;

    // Cut off after a few data frames: neither complete nor a fault (the connection decides).
    frames = answer(payload);
    // Five frames are the acknowledgement, the header and three data frames, so 24 bytes of
    // payload have come.
    frames.resize(5);
    QTest::newRow("cut mid-stream") << bytesOf(frames) << int(Fault::None) << false;

    // No acknowledgement: the stream that follows is not ours.
    frames = answer(payload);
    frames.erase(frames.begin());
    QTest::newRow("no acknowledgement") << bytesOf(frames) << int(Fault::None) << false;

    // The acknowledgement of another file.
    frames = answer(payload);
    frames[0] = BuildConfigAcknowledgement("lokinfo", UnitHash);
    QTest::newRow("acknowledgement of another file")
        << bytesOf(frames) << int(Fault::None) << false;

    // A response bit on the stream's frames makes them other frames.
    frames = answer(payload);
    // The loop starts at 1 because the acknowledgement must stay valid: the reader is then waiting
    // for a stream, and only the response bit, the lowest of byte 1, keeps it from taking these
    // frames.
    for (std::size_t i = 1; i < frames.size(); ++i)
        frames[i][1] |= 0x01;
    QTest::newRow("stream frames as responses") << bytesOf(frames) << int(Fault::None) << false;

    // One byte short of the last frame.
    QTest::newRow("last frame one byte short")
        << bytesOf(answer(payload)).chopped(1) << int(Fault::None) << false;
}

void TestLocomotiveList::faults() {
    QFETCH(QByteArray, bytes);
    QFETCH(int, fault);
    QFETCH(bool, complete);
    // A new reader for each way of cutting, as a reader keeps its state from one feed() to the
    // next. The fault must not depend on where the bytes were split. Every row here expects the
    // stream not to be complete; the complete ones are in streams().
    for (int chunk : {0, 1, 13}) {
        ConfigStreamReader reader;
        feedInChunks(reader, bytes, chunk);
        QCOMPARE(int(reader.fault()), fault);
        QCOMPARE(reader.complete(), complete);
        // Never more than the data frames could have carried.
        QVERIFY(static_cast<std::size_t>(reader.payload().size()) <= (MaxConfigLength + 7) / 8 * 8);
    }
}

void TestLocomotiveList::inflate_data() {
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<int>("result");
    QTest::addColumn<QByteArray>("text");

    const QByteArray good = DeflatePayload(SmallList);
    QTest::newRow("a list") << good << int(InflateResult::Ok) << QByteArray(SmallList);
    QTest::newRow("nothing") << DeflatePayload("") << int(InflateResult::Ok) << QByteArray();
    QTest::newRow("stored, level 0")
        << DeflatePayload(SmallList, 0) << int(InflateResult::Ok) << QByteArray(SmallList);

    // The payload is taken by value, so good stays as it is for the next rows. Only the four size
    // bytes change, highest first, and the zlib stream behind them stays whole: what fails is the
    // claim and not the data.
    auto withSize = [](QByteArray p, std::uint32_t size) {
        p[0] = static_cast<char>(size >> 24);
        p[1] = static_cast<char>(size >> 16);
        p[2] = static_cast<char>(size >> 8);
        p[3] = static_cast<char>(size);
        return p;
    };
    // This counts bytes and not characters, as the declared size does: the ö in the second name
    // counts as two.
    const auto n = static_cast<std::uint32_t>(qstrlen(SmallList));
    // The stream gives one byte more than declared. In the next row it ends one byte early. Both
    // are refused, so the size has to match exactly and is not just an upper limit.
    QTest::newRow("declared one byte less")
        << withSize(good, n - 1) << int(InflateResult::Broken) << QByteArray();
    QTest::newRow("declared one byte more")
        << withSize(good, n + 1) << int(InflateResult::Broken) << QByteArray();
    // The data behind the claim is still the small list, so the refusal rests on the declared
    // number alone. Too large is kept apart from broken.
    QTest::newRow("declared 16 MiB + 1") << withSize(good, MaxConfigUncompressed + 1)
                                         << int(InflateResult::TooLarge) << QByteArray();
    QTest::newRow("declared 4 GiB")
        << withSize(good, 0xFFFFFFFF) << int(InflateResult::TooLarge) << QByteArray();
    // A bomb: 64 MiB of zeros compress to about 64 KiB; it claims 100 bytes.
    QTest::newRow("bomb") << withSize(DeflatePayload(zeros(64 << 20), 9), 100)
                          << int(InflateResult::Broken) << QByteArray();
    // Five bytes take away the four-byte checksum at the end of the zlib stream and the last byte
    // of the compressed data, so the stream does not reach its end.
    QTest::newRow("cut short") << good.left(good.size() - 5) << int(InflateResult::Broken)
                               << QByteArray();
    QByteArray flipped = good;
    // Bytes 0 to 3 are the size and 4 and 5 the zlib header, so byte 6 is the first of the
    // compressed data. The header stays valid and the damage shows only while inflating.
    flipped[6] = static_cast<char>(flipped[6] ^ 0x55);
    // The length 11 has to be given, because the text would otherwise end at its first zero byte.
    // The declared 7 is the length of the word that follows.
    QTest::newRow("not zlib") << withSize(QByteArray("\0\0\0\0garbage", 11), 7)
                              << int(InflateResult::Broken) << QByteArray();
    QTest::newRow("damaged") << flipped << int(InflateResult::Broken) << QByteArray();
    // Four zero bytes declare an empty text, but no zlib stream follows. That is broken, while the
    // empty text in the row called nothing has its stream and is accepted.
    QTest::newRow("only the size")
        << QByteArray(4, '\0') << int(InflateResult::Broken) << QByteArray();
    QTest::newRow("shorter than the size")
        << QByteArray(3, '\0') << int(InflateResult::Broken) << QByteArray();
}

void TestLocomotiveList::inflate() {
    QFETCH(QByteArray, payload);
    QFETCH(int, result);
    QFETCH(QByteArray, text);
    // The output starts with old content. The rows that fail expect it empty, so a refused payload
    // must leave neither the old text nor a part of the new one.
    QByteArray out = "left over";
    QCOMPARE(int(InflatePayload(payload, out)), result);
    QCOMPARE(out, text);
}

void TestLocomotiveList::parse_data() {
    // An empty error means the text was read. The messages are compared word for word, so changing
    // one in the parser means changing it here. Each row with an error expects 0 locomotives.
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("count");

    const QString notAList = QStringLiteral("La réponse de la centrale n'est pas une liste de "
                                            "locomotives.");
    QTest::newRow("small list") << QByteArray(SmallList) << QString() << 2;
    QByteArray crlf = SmallList;
    crlf.replace("\n", "\r\n");
    QTest::newRow("CR LF lines") << crlf << QString() << 2;
    // The mark and the blank lines, one of them with spaces, may come before the header. Any other
    // line there makes the text something else than a list, as the row with the header not first
    // shows.
    QTest::newRow("byte-order mark and blank lines first")
        << "\xEF\xBB\xBF\n  \n" + QByteArray(SmallList) << QString() << 2;
    QTest::newRow("no final line end") << QByteArray(SmallList).chopped(1) << QString() << 2;
    QTest::newRow("a locomotive with nothing")
        << QByteArray("[lokomotive]\nlokomotive\n") << QString() << 1;

    QTest::newRow("empty text") << QByteArray() << notAList << 0;
    QTest::newRow("another file") << QByteArray("[gleisbild]\nversion\n .major=1\n") << notAList
                                  << 0;
    QTest::newRow("html") << QByteArray("<html><body>404</body></html>\n") << notAList << 0;
    // The length is given because the first byte is zero and would end the text at once, which
    // would only repeat the row with the empty text.
    QTest::newRow("binary") << QByteArray("\x00\x01\x02\x03", 4) << notAList << 0;
    QTest::newRow("header not first") << "version\n" + QByteArray(SmallList) << notAList << 0;

    QTest::newRow("no locomotive")
        << QByteArray("[lokomotive]\nversion\n .minor=3\nsession\n .id=1\n")
        << QStringLiteral("La liste de la centrale ne contient aucune locomotive.") << 0;
    QTest::newRow("only the header") << QByteArray("[lokomotive]\n")
                                     << QStringLiteral("La liste de la centrale ne contient aucune "
                                                       "locomotive.")
                                     << 0;

    QByteArray longLine = SmallList;
    longLine += " .icon=" + QByteArray(MaxLineLength, 'x') + "\n";
    QTest::newRow("line too long")
        << longLine << QStringLiteral("La liste de la centrale a une ligne trop longue (ligne 19).")
        << 0;
    QByteArray longest = SmallList;
    // 7 bytes of key and MaxLineLength - 7 of value make exactly MaxLineLength. The line end is
    // not counted, and a line of just this length is still read.
    longest += " .icon=" + QByteArray(MaxLineLength - 7, 'x') + "\n";
    QTest::newRow("longest line allowed") << longest << QString() << 2;

    QByteArray latin1 = SmallList;
    // The literal is in two parts because f is a hexadecimal digit: written together, it would be
    // taken as part of the escape. The single byte F6 is ö in Latin-1 but no valid UTF-8.
    latin1.replace("Köf", "K\xF6"
                          "f");
    QTest::newRow("Latin-1, not UTF-8")
        << latin1
        << QStringLiteral("La liste de la centrale n'est pas un texte UTF-8 valide (ligne 16).")
        << 0;
    QByteArray overlong = SmallList;
    // C0 AF is the slash (0x2F) written in two bytes where one is enough, which UTF-8 forbids.
    overlong.replace("Vapeur", "Vape\xC0\xAF");
    QTest::newRow("overlong UTF-8")
        << overlong
        << QStringLiteral("La liste de la centrale n'est pas un texte UTF-8 valide (ligne 5).")
        << 0;
    QByteArray surrogate = SmallList;
    // ED A0 80 would be U+D800, half of a UTF-16 pair and not a character of its own.
    surrogate.replace("Vapeur", "Vape\xED\xA0\x80");
    QTest::newRow("UTF-8 surrogate")
        << surrogate
        << QStringLiteral("La liste de la centrale n'est pas un texte UTF-8 valide (ligne 5).")
        << 0;
    QByteArray cut = SmallList;
    // C3 opens a character of two bytes, but the space before III follows, which cannot continue
    // it.
    cut.replace("Köf", "K\xC3");
    QTest::newRow("UTF-8 cut") << cut
                               << QStringLiteral("La liste de la centrale n'est pas un texte "
                                                 "UTF-8 valide (ligne 16).")
                               << 0;

    QByteArray many = "[lokomotive]\n";
    // A bare lokomotive line already counts as one, so the text can stay small. The row holds the
    // text as it is at this point, and the line added afterwards is only in the next row, one
    // above the limit.
    for (std::size_t i = 0; i < MaxLocomotives; ++i)
        many += "lokomotive\n";
    QTest::newRow("as many locomotives as taken") << many << QString() << 10000;
    many += "lokomotive\n";
    QTest::newRow("too many locomotives")
        << many << QStringLiteral("La liste de la centrale a trop de locomotives (plus de 10000).")
        << 0;
}

void TestLocomotiveList::parse() {
    QFETCH(QByteArray, text);
    QFETCH(QString, error);
    QFETCH(int, count);
    LocomotiveList list{Locomotive{}}; // what was there before goes
    // The row with the line too long has two whole locomotives before the bad line and still
    // expects none, so a failure must not leave a part of the list behind.
    QCOMPARE(ParseLocomotiveList(text, list), error);
    QCOMPARE(static_cast<int>(list.size()), count);
}

void TestLocomotiveList::fields() {
    // Each block of this text has a gap or an oddity: an unknown key, a missing number or kind,
    // hexadecimal beside decimal, and a locomotive key (vmax) after the functions. The second
    // locomotive is indented with tabs and has no address line. None of this may be an error.
    const QByteArray text = "[lokomotive]\n"
                            "version\n"
                            " .minor=3\n"
                            "lokomotive\n"
                            " .name=Élégante 231 · Côte d'Azur\n"
                            " .uid=0x4005\n"
                            " .adresse=0x5\n"
                            " .typ=mfx\n"
                            " .richtung=1\n"
                            " .unbekannt=irgendwas\n"
                            " .funktionen\n" // no ..nr: function 0
                            " ..typ=1\n"
                            " ..wert=1\n"
                            " .funktionen\n"
                            " ..nr=1\n" // no ..typ: kind 0
                            " .funktionen\n"
                            " ..nr=0x2\n"
                            " ..typ=0x8A\n" // momentary horn
                            " ..fs=3\n"
                            " .funktionen\n"
                            " ..nr=5\n"
                            " ..typ=11\n"
                            " ..dauer=3\n" // goes off by itself after 3 s: timed
                            " .funktionen\n"
                            " ..nr=31\n"
                            " ..typ=81\n"
                            " .funktionen\n"
                            " ..nr=32\n" // beyond F31: left out
                            " ..typ=7\n"
                            " .vmax=255\n"
                            "lokomotive\n"
                            "\t.name=Zweite\n"
                            "\t.uid=12\n"
                            "\t.typ=mm2_dil8\n"
                            "\t.funktionen\n"
                            "\t..nr=4\n"
                            "\t..typ=bad\n";
    LocomotiveList list;
    QCOMPARE(ParseLocomotiveList(text, list), QString());
    QCOMPARE(list.size(), std::size_t{2});
    const Locomotive& a = list[0];
    QCOMPARE(a.name, QStringLiteral("Élégante 231 · Côte d'Azur"));
    QCOMPARE(a.uid, 0x4005u);
    QCOMPARE(a.type, QByteArray("mfx"));
    QCOMPARE(a.protocol, ProtocolMfx);
    // The address follows from the uid: 0x4005 less the mfx base 0x4000 is 5.
    QCOMPARE(a.address, 5);
    QVERIFY(a.drivable());
    QCOMPARE(a.functions[0].kind, 1);
    QVERIFY(!a.functions[0].momentary);
    QCOMPARE(a.functions[1].kind, 0);
    // 0x8A is 138, which is 128 + 10. The 128 marks a momentary function and is taken off, leaving
    // kind 10.
    QCOMPARE(a.functions[2].kind, 10);
    QVERIFY(a.functions[2].momentary);
    QCOMPARE(a.functions[2].duration, 0);
    QCOMPARE(a.functions[5].kind, 11);
    QVERIFY(!a.functions[5].momentary);
    QCOMPARE(a.functions[5].duration, 3);
    // F5 is not momentary, but its duration of 3 s ends it by itself, so it does not count as one
    // that toggles. F0 has neither and does.
    QVERIFY(!a.functions[5].toggles());
    QVERIFY(a.functions[0].toggles());
    QCOMPARE(a.functions[31].kind, 81);
    // Numbers that the text leaves out keep kind 0. F31 above is the last one kept, and the kind 7
    // given for number 32 must not turn up in another place.
    for (int fn : {3, 4, 6, 30})
        QCOMPARE(a.functions[static_cast<std::size_t>(fn)].kind, 0);

    const Locomotive& b = list[1];
    QCOMPARE(b.name, QStringLiteral("Zweite"));
    QCOMPARE(b.protocol, ProtocolMM2);
    // The uid is written in decimal here and there is no address line. MM2 uids have no base to
    // take off, so 12 is the address as well.
    QCOMPARE(b.address, 12);
    QCOMPARE(b.functions[4].kind, 0); // a number that is none reads as 0
}

// The newer units' form: F16 to F31 in .funktionen_2 blocks (numbered from 16, or from 0),
// unused slots, sparse numbers, states, and fields of their own, in and out of the functions.
void TestLocomotiveList::newerForm() {
    const QByteArray text = "[lokomotive]\n"
                            "version\n"
                            " .minor=3\n"
                            "lokomotive\n"
                            " .name=Neue\n"
                            " .vorname=Alte\n"
                            " .uid=0x4007\n"
                            " .typ=mfx\n"
                            " .inTraktion=0xffffffff\n"
                            " .funktionen\n"
                            " ..nr=0\n"
                            " ..typ=1\n"
                            " ..typ2=1\n"
                            " ..wert=1\n"
                            " .funktionen\n"
                            " ..nr=1\n" // unused
                            " .funktionen\n"
                            " ..nr=9\n" // sparse
                            " ..typ=138\n"
                            " ..dauer2=2\n"
                            " .funktionen_2\n"
                            " ..nr=16\n"
                            " ..typ=140\n"
                            " .funktionen_2\n"
                            " ..nr=17\n" // unused
                            " ..wert=0\n"
                            " .funktionen_2\n"
                            " ..nr=29\n"
                            " ..typ=43\n"
                            " ..dauer=5\n"
                            " .blocks\n"
                            " ..nr=3\n" // not a function
                            " ..typ=7\n"
                            "lokomotive\n"
                            " .name=Relative\n"
                            " .uid=0x10\n"
                            " .typ=mm_prg\n"
                            " .funktionen_2\n" // no ..nr: F16
                            " ..typ=10\n"
                            " .funktionen_2\n"
                            " ..nr=15\n"
                            " ..typ=12\n"
                            " .funktionen_2\n"
                            " ..nr=16\n" // out of the block's 16
                            " ..typ=5\n";
    LocomotiveList list;
    QCOMPARE(ParseLocomotiveList(text, list), QString());
    QCOMPARE(list.size(), std::size_t{2});
    const Locomotive& a = list[0];
    // The key vorname comes after name and ends in the same letters. Keys have to be compared
    // whole, or it would replace the name.
    QCOMPARE(a.name, QStringLiteral("Neue"));
    QCOMPARE(a.address, 7);
    // Number, kind, momentary and duration. F3 is there because the foreign block called blocks
    // gives number 3 with kind 7, which must not reach the functions. F9 has only dauer2, which is
    // not its duration. F16 is 140, so 128 + 12.
    const std::array<std::tuple<int, int, bool, int>, 7> expected{{
        {0, 1, false, 0},
        {1, 0, false, 0},
        {3, 0, false, 0},
        {9, 10, true, 0},
        {16, 12, true, 0},
        {17, 0, false, 0},
        {29, 43, false, 5},
    }};
    for (const auto& [n, kind, momentary, duration] : expected) {
        const LocomotiveFunction& f = a.functions[static_cast<std::size_t>(n)];
        QCOMPARE(f.kind, kind);
        QCOMPARE(f.momentary, momentary);
        QCOMPARE(f.duration, duration);
    }
    const Locomotive& b = list[1];
    QCOMPARE(b.protocol, ProtocolMM2);
    QVERIFY(b.drivable());
    // F16 is written twice: first kind 10 from the block without a number (0 + 16), then kind 5
    // from the block numbered 16, which is taken as it stands.
    QCOMPARE(b.functions[16].kind, 5); // the later block of the same number
    // Number 15 in such a block counts from F16, so 15 + 16 is F31. F0 below stays empty, as none
    // of these blocks may fall on the lower sixteen.
    QCOMPARE(b.functions[31].kind, 12);
    QCOMPARE(b.functions[0].kind, 0);
}

// The address is the uid less the base of its protocol: 0 for MM2, 0x4000 for mfx, 0xC000 for DCC.
// If the result is outside the protocol's range, the address is 0 and the locomotive cannot be
// driven.
void TestLocomotiveList::protocols_data() {
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<QByteArray>("uid");
    QTest::addColumn<int>("protocol");
    QTest::addColumn<int>("address");

    QTest::addColumn<bool>("drivable");

    QTest::newRow("mm2_prg") << QByteArray("mm2_prg") << QByteArray("0x18") << ProtocolMM2 << 24
                             << true;
    QTest::newRow("mm2_dil8") << QByteArray("mm2_dil8") << QByteArray("78") << ProtocolMM2 << 78
                              << true;
    QTest::newRow("mm_prg, the newer units' word")
        << QByteArray("mm_prg") << QByteArray("0x4f") << ProtocolMM2 << 79 << true;
    QTest::newRow("mm2 highest") << QByteArray("mm2_prg") << QByteArray("255") << ProtocolMM2 << 255
                                 << true;
    // Outside the range: the protocol stays known (the picker says why it is greyed).
    QTest::newRow("mm2 above its range")
        << QByteArray("mm2_prg") << QByteArray("256") << ProtocolMM2 << 0 << false;
    QTest::newRow("mm2 uid 0") << QByteArray("mm2_prg") << QByteArray("0") << ProtocolMM2 << 0
                               << false;
    QTest::newRow("dcc") << QByteArray("dcc") << QByteArray("0xc003") << ProtocolDCC << 3 << true;
    // 0xFFFF less 0xC000 is 16383, the highest address this range can give.
    QTest::newRow("dcc highest") << QByteArray("dcc") << QByteArray("0xFFFF") << ProtocolDCC
                                 << 16383 << true;
    QTest::newRow("dcc below its base")
        << QByteArray("dcc") << QByteArray("3") << ProtocolDCC << 0 << false;
    // The base less itself is 0, which is no address, so the range begins one above the base.
    QTest::newRow("dcc base itself")
        << QByteArray("dcc") << QByteArray("0xc000") << ProtocolDCC << 0 << false;
    QTest::newRow("mfx") << QByteArray("mfx") << QByteArray("0x4010") << ProtocolMfx << 16 << true;
    QTest::newRow("mfx in the DCC range")
        << QByteArray("mfx") << QByteArray("0xc003") << ProtocolMfx << 0 << false;
    // Cut to 32 bits this would be 0x4010, a valid mfx uid with address 16. The number must be
    // refused as too big and not shortened.
    QTest::newRow("mfx above 32 bits")
        << QByteArray("mfx") << QByteArray("0x100004010") << ProtocolMfx << 0 << false;
    QTest::newRow("sx1") << QByteArray("sx1") << QByteArray("0x0805") << -1 << 0 << false;
    // The type is compared with its case, so this one is as unknown as sx1 and gets protocol -1.
    QTest::newRow("mm2 upper case") << QByteArray("MM2_PRG") << QByteArray("3") << -1 << 0 << false;
    QTest::newRow("no type") << QByteArray() << QByteArray("3") << -1 << 0 << false;
}

void TestLocomotiveList::protocols() {
    QFETCH(QByteArray, type);
    QFETCH(QByteArray, uid);
    QFETCH(int, protocol);
    QFETCH(int, address);
    QFETCH(bool, drivable);
    // No address line is written, so the address can only come from the uid. An empty type leaves
    // out its line altogether.
    QByteArray text = "[lokomotive]\nlokomotive\n .name=x\n .uid=" + uid + "\n";
    if (!type.isEmpty())
        text += " .typ=" + type + "\n";
    LocomotiveList list;
    QCOMPARE(ParseLocomotiveList(text, list), QString());
    QCOMPARE(list.size(), std::size_t{1});
    QCOMPARE(list[0].protocol, protocol);
    QCOMPARE(list[0].address, address);
    QCOMPARE(list[0].drivable(), drivable);
    // The word is kept as it was sent even if no protocol is known for it.
    QCOMPARE(list[0].type, type);
}

// A 1,000-locomotive list (about 0.75 MB of text): the whole way from the last frame to the
// list stays far below a frame of the screen. Printed for the record; the bound is loose so a
// busy machine passes.
void TestLocomotiveList::bigListIsQuick() {
    const QByteArray text = bigList(1000);
    // Guards the measurement: if bigList() changes, the time would no longer stand for a list of
    // the stated size.
    QVERIFY(text.size() > 700'000 && text.size() < 800'000);
    const QByteArray payload = DeflatePayload(text);
    const QByteArray bytes = bytesOf(answer(payload));

    QElapsedTimer timer;
    // Compressing and building the frames is the unit's part of the work and is done before the
    // clock starts. The clock then runs on without a restart, so the time of each step is the
    // difference between two readings.
    timer.start();
    ConfigStreamReader reader;
    reader.feed(bytes);
    const qint64 readNs = timer.nsecsElapsed();
    QVERIFY(reader.complete());
    QByteArray inflated;
    QCOMPARE(InflatePayload(reader.payload(), inflated), InflateResult::Ok);
    const qint64 inflateNs = timer.nsecsElapsed();
    LocomotiveList list;
    QCOMPARE(ParseLocomotiveList(inflated, list), QString());
    const qint64 totalNs = timer.nsecsElapsed();
    QCOMPARE(list.size(), std::size_t{1000});
    // The last name shows that the order is kept and that its accented characters came through all
    // the steps.
    QCOMPARE(list[999].name, QStringLiteral("Locomotive é n° 999"));
    qInfo("1000 locomotives, %lld bytes of text, %lld compressed, %zu frames: read %.2f ms, "
          "inflate %.2f ms, parse %.2f ms",
          static_cast<long long>(text.size()), static_cast<long long>(payload.size()),
          reader.framesSeen(), readNs / 1e6, (inflateNs - readNs) / 1e6,
          (totalNs - inflateNs) / 1e6);
    // The limit is half a second for all three steps together.
    QVERIFY2(totalNs < 500'000'000, "far too slow");
}

// Runs the tests with a core application only, so no display is needed. The moc file is included
// below because the class with Q_OBJECT is declared in a source file and not in a header.
QTEST_GUILESS_MAIN(TestLocomotiveList)
#include "tst_locomotivelist.moc"
