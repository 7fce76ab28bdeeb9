// SPDX-License-Identifier: GPL-3.0-or-later
#include "CanFrame.h"

#include <QTest>

using namespace velloran;

// Checks the 13-byte frames from both sides: the builders must put each value in its own bytes,
// and the readers must recover the address, the size rule and the matching template from such
// bytes. Qt Test runs each function ending in _data first, then its partner once per row, with
// QFETCH taking the columns by name. The metatype declared here lets a whole frame be a column.
// Expected frames are written as hex text, so a failed comparison shows the bytes. No application
// object exists while these tests run.
Q_DECLARE_METATYPE(velloran::CanFrame)

class TestCanFrame : public QObject {
    Q_OBJECT
private slots:
    void built_data();
    void built();
    void emergencyStop_data();
    void emergencyStop();
    void fixedBytesAsInTemplate();
    void readsOnlyThirteenBytes_data();
    void readsOnlyThirteenBytes();
    void uidLowHalf();
    void templateOf();
};

// Fills the frame from index 0 in list order. The length is not compared with the frame's size
// here, so a caller passes exactly thirteen values.
static CanFrame frameOf(std::initializer_list<int> bytes) {
    CanFrame f;
    std::size_t i = 0;
    for (int b : bytes)
        f[i++] = static_cast<std::uint8_t>(b);
    return f;
}

void TestCanFrame::built_data() {
    QTest::addColumn<CanFrame>("frame");
    QTest::addColumn<QString>("hex");
    QTest::newRow("stop") << FrameStop << "00 00 03 00 05 00 00 00 00 00 00 00 00";
    QTest::newRow("go") << FrameGo << "00 00 03 00 05 00 00 00 00 01 00 00 00";
    // The speed is split over bytes 9 and 10, high byte first: 1000 is 0x03E8, giving 03 E8.
    QTest::newRow("speed 1000") << BuildSpeedSet(0xC0, 0x03, 1000)
                                << "00 08 03 00 06 00 00 C0 03 03 E8 00 00";
    QTest::newRow("speed 0") << BuildSpeedSet(0x40, 0x03, 0)
                             << "00 08 03 00 06 00 00 40 03 00 00 00 00";
    QTest::newRow("speed 750") << BuildSpeedSet(0x00, 0x03, 750)
                               << "00 08 03 00 06 00 00 00 03 02 EE 00 00";
    // A query has the same command byte as the set frame; the length in byte 4, 4 instead of 6,
    // tells them apart.
    QTest::newRow("speed query") << BuildSpeedQuery(0xC0, 0x03)
                                 << "00 08 03 00 04 00 00 C0 03 00 00 00 00";
    QTest::newRow("direction query")
        << BuildDirectionQuery(0xFF, 0xFF) << "00 0A 03 00 04 00 00 FF FF 00 00 00 00";
    QTest::newRow("direction reverse")
        << BuildDirectionSet(0x00, 0x19, 3) << "00 0A 03 00 05 00 00 00 19 03 00 00 00";
    QTest::newRow("function query F31")
        << BuildFunctionQuery(0x40, 0x01, 31) << "00 0C 03 00 05 00 00 40 01 1F 00 00 00";
    QTest::newRow("F28 on") << BuildFunctionSet(0xC0, 0x03, 28, true)
                            << "00 0C 03 00 06 00 00 C0 03 1C 01 00 00";
    // Function 0 switched off leaves bytes 9 and 10 zero, so only the length 6 separates it from a
    // query of F0, which has length 5.
    QTest::newRow("F0 off") << BuildFunctionSet(0xC0, 0x03, 0, false)
                            << "00 0C 03 00 06 00 00 C0 03 00 00 00 00";
}

void TestCanFrame::built() {
    QFETCH(CanFrame, frame);
    QFETCH(QString, hex);
    QCOMPARE(QString::fromStdString(frame.hex()), hex);
    QCOMPARE(frame.size(), std::size_t{13});
}

void TestCanFrame::emergencyStop_data() {
    // The system command, sub-command 0x03, DLC 5, the locomotive's UID in bytes 5..8.
    QTest::addColumn<int>("protocol");
    QTest::addColumn<int>("address");
    QTest::addColumn<QString>("hex");
    QTest::newRow("MM2 1") << ProtocolMM2 << 1 << "00 00 03 00 05 00 00 00 01 03 00 00 00";
    QTest::newRow("MM2 255") << ProtocolMM2 << 255 << "00 00 03 00 05 00 00 00 FF 03 00 00 00";
    // A DCC address is added to 0xC000: 3 gives C0 03, and 16383 (0x3FFF) fills all the bits,
    // giving FF FF.
    QTest::newRow("DCC 3") << ProtocolDCC << 3 << "00 00 03 00 05 00 00 C0 03 03 00 00 00";
    QTest::newRow("DCC 16383") << ProtocolDCC << 16383 << "00 00 03 00 05 00 00 FF FF 03 00 00 00";
    QTest::newRow("mfx 1") << ProtocolMfx << 1 << "00 00 03 00 05 00 00 40 01 03 00 00 00";
    // 300 is 0x012C; added to 0x4000 for mfx it gives 41 2C, so the address reaches into the high
    // byte.
    QTest::newRow("mfx 300") << ProtocolMfx << 300 << "00 00 03 00 05 00 00 41 2C 03 00 00 00";
}

void TestCanFrame::emergencyStop() {
    QFETCH(int, protocol);
    QFETCH(int, address);
    QFETCH(QString, hex);
    const std::uint16_t uid = UidOf(protocol, address);
    // Copied before building, so the last comparison shows whether the builder wrote into the
    // shared template.
    const CanFrame before = FrameEmergencyStop;
    const CanFrame f = BuildEmergencyStop(static_cast<std::uint8_t>(uid >> 8),
                                          static_cast<std::uint8_t>(uid & 0xFF));
    QCOMPARE(QString::fromStdString(f.hex()), hex);
    // Holds because bytes 5 and 6 stay zero, leaving only the 16-bit half in the full UID.
    QCOMPARE(f.uid(), std::uint32_t{uid});
    QCOMPARE(TemplateName(f), "FrameEmergencyStop");
    QCOMPARE(FrameEmergencyStop, before);
}

void TestCanFrame::fixedBytesAsInTemplate() {
    // Whatever the values, the bytes no builder writes stay as in the template, and the
    // templates themselves are never changed.
    const CanFrame before = FrameFunctionSet;
    // 255 and 256 lie on either side of the carry into byte 9: 00 FF, then 01 00.
    for (int speed : {0, 1, 255, 256, 1000}) {
        const CanFrame f = BuildSpeedSet(0xAB, 0xCD, speed);
        // Left out are bytes 7 and 8 (the address) and 9 and 10 (the speed), which the builder
        // writes.
        for (std::size_t i : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 11u, 12u})
            QCOMPARE(f[i], FrameSpeedSet[i]);
        QCOMPARE(f[9] * 256 + f[10], speed);
    }
    (void)BuildFunctionSet(1, 2, 3, true);
    QCOMPARE(FrameFunctionSet, before);
}

void TestCanFrame::readsOnlyThirteenBytes_data() {
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("frame");
    QTest::newRow("0") << 0 << false;
    QTest::newRow("12") << 12 << false;
    QTest::newRow("13") << 13 << true;
    QTest::newRow("14") << 14 << false;
    QTest::newRow("8192") << 8192 << false;
}

void TestCanFrame::readsOnlyThirteenBytes() {
    QFETCH(int, size);
    QFETCH(bool, frame);
    // The same filler at each size means that only the length can decide the result.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size), 0x42);
    QCOMPARE(CanFrame::fromDatagram(bytes.data(), bytes.size()).has_value(), frame);
}

void TestCanFrame::uidLowHalf() {
    // Bytes 5 and 6 are non-zero here, unlike in built frames, so a reader that mixed up the two
    // halves would be noticed.
    const CanFrame f = frameOf({0, 0x09, 3, 0, 6, 0x12, 0x34, 0xC0, 0x03, 1, 0xF4, 0, 0});
    QCOMPARE(f.uidLow(), std::uint16_t{0xC003});
    QCOMPARE(f.uid(), 0x1234C003u);
}

void TestCanFrame::templateOf() {
    // The address, function number and state differ from the template's, yet the frame must still
    // match it.
    QCOMPARE(TemplateName(BuildFunctionSet(1, 2, 31, true)), "FrameFunctionSet");
    QCOMPARE(TemplateName(FrameGo), "FrameGo");
    QCOMPARE(TemplateName(BuildSpeedQuery(0xC0, 3)), "FrameSpeedQuery");
    // A query with a value byte written is no frame the program builds.
    CanFrame odd = BuildSpeedQuery(0xC0, 3);
    // Byte 9 lies beyond the four data bytes a query declares, so it has to stay zero for a match.
    odd[9] = 1;
    QVERIFY(TemplateOf(odd) == nullptr);
    // A stop frame addressed to a locomotive is not a stop frame.
    CanFrame stop = FrameStop;
    stop[8] = 3;
    QVERIFY(TemplateOf(stop) == nullptr);
    // The end of a locomotive's cycle (sub-command 0x04) is no frame the program builds.
    CanFrame cycleEnd = BuildEmergencyStop(0xC0, 3);
    cycleEnd[9] = 0x04;
    QVERIFY(TemplateOf(cycleEnd) == nullptr);
}

QTEST_APPLESS_MAIN(TestCanFrame)
#include "tst_canframe.moc"
