// SPDX-License-Identifier: GPL-3.0-or-later
// The integer and IPv4 readers used by the address, speed and central-unit fields.
#include "TextReaders.h"

#include <QElapsedTimer>
#include <QTest>
#include <limits>

using velloran::CanonicalIPv4;
using velloran::IsValidIPv4;
using velloran::ReadInteger;
using velloran::ReadIntegerDef;

namespace {
constexpr qint32 kMin = std::numeric_limits<qint32>::min();
constexpr qint32 kMax = std::numeric_limits<qint32>::max();
// Marks a row whose text must not read.
constexpr qint32 kFails = 0x5EADBEEF;
} // namespace

// Each test slot that has a twin ending in _data runs once per row the twin adds, while
// readIntegerDefaultOnlyOnFailure has no twin and runs once. Qt Test finds the slots and their
// twins by name, so renaming one of a pair without the other cuts the test off from its rows.
class TestTextReaders : public QObject {
    Q_OBJECT

private slots:
    void readInteger_data();
    void readInteger();
    void readIntegerDefaultOnlyOnFailure();
    void readIntegerSurvivesHugeTexts_data();
    void readIntegerSurvivesHugeTexts();

    void ipv4_data();
    void ipv4();
    void canonicalFormIsStable_data();
    void canonicalFormIsStable();
    void ipv4SurvivesHugeTexts_data();
    void ipv4SurvivesHugeTexts();
};

// A row lists a text and the number it must read as. Failure shares the qint32 column with real
// results, so no row may expect a genuine reading equal to kFails: readInteger() would then demand
// that the text does not read.
void TestTextReaders::readInteger_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint32>("expected"); // kFails: does not read

    // Decimal, signs and leading blanks.
    QTest::newRow("plain") << "42" << 42;
    QTest::newRow("zero") << "0" << 0;
    // Leading zeros leave the reading decimal here. The octal meaning of a leading zero belongs
    // only to the canonical IPv4 form, where 010 becomes 8.
    QTest::newRow("leading zeros") << "000012" << 12;
    QTest::newRow("plus") << "+7" << 7;
    QTest::newRow("minus") << "-7" << -7;
    QTest::newRow("minus zero") << "-0" << 0;
    QTest::newRow("leading blank") << " 12" << 12;
    QTest::newRow("blanks before sign") << "   -12" << -12;
    QTest::newRow("typed speed 1000") << "1000" << 1000;

    // The signed 32-bit range, at and past both ends.
    QTest::newRow("max") << "2147483647" << kMax;
    // The magnitude 2147483648 reads only with a minus in front, as the min row shows, so the
    // range check has to take the sign into account.
    QTest::newRow("max + 1") << "2147483648" << kFails;
    QTest::newRow("min") << "-2147483648" << kMin;
    QTest::newRow("min - 1") << "-2147483649" << kFails;
    QTest::newRow("max with zeros") << "0000002147483647" << kMax;
    // This value is larger than even an unsigned 64-bit number can hold, so a wider accumulator
    // checked only after the last digit would already have overflowed.
    QTest::newRow("far past max") << "99999999999999999999" << kFails;
    QTest::newRow("2^32 + 5 (wraps to 5 if reduced)") << "4294967301" << kFails;
    QTest::newRow("-0 with zeros") << "-0000" << 0;

    // Hexadecimal with every introducer.
    QTest::newRow("$1F") << "$1F" << 0x1F;
    QTest::newRow("x1F") << "x1F" << 0x1F;
    QTest::newRow("X1F") << "X1F" << 0x1F;
    QTest::newRow("0x1F") << "0x1F" << 0x1F;
    QTest::newRow("0X1f") << "0X1f" << 0x1F;
    QTest::newRow("lower case digits") << "$abcdef" << 0xABCDEF;
    QTest::newRow("+$1F") << "+$1F" << 0x1F;
    QTest::newRow("-0x1F") << "-0x1F" << -0x1F;
    QTest::newRow("blank then hex") << "  $10" << 16;
    QTest::newRow("$7FFFFFFF") << "$7FFFFFFF" << kMax;
    // Hexadecimal is taken as a 32-bit pattern and not as a magnitude: $FFFFFFFF is 4294967295
    // unsigned and reads as -1, whereas a decimal text past 2147483647 fails.
    QTest::newRow("$FFFFFFFF is -1") << "$FFFFFFFF" << -1;
    QTest::newRow("$80000000 is min") << "$80000000" << kMin;
    QTest::newRow("-$1") << "-$1" << -1;
    // The minus applies after the pattern has become a signed value, so $FFFFFFFF gives -1 first
    // and negating that gives 1.
    QTest::newRow("-$FFFFFFFF is 1") << "-$FFFFFFFF" << 1;
    // Two's-complement negation of the minimum wraps onto itself.
    QTest::newRow("-$80000000 wraps to min") << "-$80000000" << kMin;
    // Hexadecimal is limited by significant digits: eight fill the 32 bits and a ninth fails.
    // Zeros in front are not counted, so $000000001F still reads as 31.
    QTest::newRow("9 significant hex digits") << "$100000000" << kFails;
    QTest::newRow("9 hex digits 0x") << "0x123456789" << kFails;
    QTest::newRow("leading hex zeros do not count") << "$000000001F" << 0x1F;
    QTest::newRow("8 digits after zeros") << "0x00000000FFFFFFFF" << -1;
    // Zero significant digits is still a value as long as at least one zero was written. The bare
    // $ further down has no digit at all and fails.
    QTest::newRow("only hex zeros") << "$0000000000000" << 0;

    // Texts that do not read.
    QTest::newRow("empty") << "" << kFails;
    QTest::newRow("blank") << " " << kFails;
    QTest::newRow("plus alone") << "+" << kFails;
    QTest::newRow("minus alone") << "-" << kFails;
    QTest::newRow("blank then minus") << "  -" << kFails;
    QTest::newRow("$ alone") << "$" << kFails;
    QTest::newRow("x alone") << "x" << kFails;
    QTest::newRow("0x alone") << "0x" << kFails; // an introducer with no digit
    QTest::newRow("-0x alone") << "-0x" << kFails;
    QTest::newRow("trailing blank") << "12 " << kFails;
    // Blanks are skipped only at the very start of the text. Once a sign or an introducer has been
    // seen, the next character must continue the number.
    QTest::newRow("blank between sign and digits") << "- 12" << kFails;
    QTest::newRow("blank after hex introducer") << "$ 1F" << kFails;
    QTest::newRow("tab before") << "\t12" << kFails; // only U+0020 is skipped
    QTest::newRow("line break after") << "12\n" << kFails;
    QTest::newRow("no-break space before") << QStringLiteral("\u00A012") << kFails;
    QTest::newRow("two signs") << "+-1" << kFails;
    QTest::newRow("double minus") << "--1" << kFails;
    QTest::newRow("sign after hex introducer") << "$-1" << kFails;
    QTest::newRow("exponent") << "1e3" << kFails;
    QTest::newRow("decimal point") << "1.0" << kFails;
    QTest::newRow("thousands separator") << "1,000" << kFails;
    QTest::newRow("hex digits without introducer") << "1F" << kFails;
    QTest::newRow("0b binary") << "0b101" << kFails;
    QTest::newRow("two introducers") << "$0x1" << kFails;
    // The introducer allows exactly one zero before the x. Here the second zero already makes the
    // text decimal, and x is no decimal digit.
    QTest::newRow("00x1") << "00x1" << kFails;
    QTest::newRow("not a hex digit") << "$1G" << kFails;
    // Unicode classes this character as a digit, so a reader built on QChar::isDigit() would
    // accept it. Only the ASCII digits count.
    QTest::newRow("Arabic-Indic three") << QStringLiteral("\u0663") << kFails;
    QTest::newRow("full-width 12") << QStringLiteral("\uFF11\uFF12") << kFails;
    QTest::newRow("full-width x") << QStringLiteral("0\uFF581") << kFails;
    QTest::newRow("superscript two") << QStringLiteral("\u00B2") << kFails;
    // The explicit length of 2 keeps the NUL in the string. Built from a plain literal, the text
    // would end before it and the row would test "1", which reads.
    QTest::newRow("NUL after digit") << QStringView(u"1\0", 2).toString() << kFails;
    QTest::newRow("lone surrogate") << QString(QChar(0xD800)) + u'1' << kFails;
    QTest::newRow("emoji") << QStringLiteral("1\U0001F682") << kFails;
    QTest::newRow("pasted words") << "address 12" << kFails;
}

// The checks that return early guard the dereference: has_value() is verified before *value is
// used. In the failure branch value_or(0) lets the message be built even when there is no value.
void TestTextReaders::readInteger() {
    QFETCH(QString, text);
    QFETCH(qint32, expected);
    const std::optional<qint32> value = ReadInteger(text);
    if (expected == kFails) {
        QVERIFY2(!value, qPrintable(QStringLiteral("read as %1").arg(value.value_or(0))));
    } else {
        QVERIFY(value.has_value());
        QCOMPARE(*value, expected);
    }
}

void TestTextReaders::readIntegerDefaultOnlyOnFailure() {
    // The default replaces a failed reading only, never a value that reads, even one equal
    // to a typical default.
    QCOMPARE(ReadIntegerDef(u"12 ", 1001), 1001);
    QCOMPARE(ReadIntegerDef(u"", 0), 0);
    // A number out of range counts as a failed reading and gives the default; it is not clamped to
    // the nearest end of the range.
    QCOMPARE(ReadIntegerDef(u"2147483648", -5), -5);
    QCOMPARE(ReadIntegerDef(u"1001", 0), 1001);
    // Zero is a successful reading, so the default must not replace it. A reader that used 0 as
    // its failure mark would return 1001 here.
    QCOMPARE(ReadIntegerDef(u"0", 1001), 0);
    QCOMPARE(ReadIntegerDef(u"-$80000000", 7), kMin);
}

// Each text is about two million characters long and stresses one loop: skipping blanks, skipping
// zeros, or collecting digits. The rows with a number after the padding also prove that the
// padding does not use up the digit limit.
void TestTextReaders::readIntegerSurvivesHugeTexts_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint32>("expected");
    constexpr int n = 2'000'000;
    QTest::newRow("blanks then digit") << QString(n, u' ') + u'5' << 5;
    QTest::newRow("zeros then digit") << QString(n, u'0') + u'5' << 5;
    QTest::newRow("minus then zeros then max") << u'-' + QString(n, u'0') + "2147483648" << kMin;
    QTest::newRow("hex zeros then digits") << u'$' + QString(n, u'0') + "FFFFFFFF" << -1;
    QTest::newRow("many digits") << QString(n, u'9') << kFails;
    QTest::newRow("many hex digits") << "0x" + QString(n, u'F') << kFails;
    QTest::newRow("blanks only") << QString(n, u' ') << kFails;
    // The junk stands at the very end, and the digits before it are already out of range, so the
    // row fails whichever of the two the reader notices first.
    QTest::newRow("digits then junk") << QString(n, u'1') + u'x' << kFails;
}

void TestTextReaders::readIntegerSurvivesHugeTexts() {
    QFETCH(QString, text);
    QFETCH(qint32, expected);
    QElapsedTimer timer;
    timer.start();
    // Passing kFails as the default turns a failed reading into the same mark the rows use, so one
    // comparison covers both outcomes.
    QCOMPARE(ReadIntegerDef(text, kFails), expected);
    // Linear work: a few milliseconds; a quadratic reader would take minutes.
    QVERIFY2(timer.elapsed() < 2000, qPrintable(QString::number(timer.elapsed())));
}

// The two expectations are separate because the test accepts more than the canonical reading does:
// a row may be valid and still have no canonical form, as with a trailing blank. No row has a
// canonical form without being valid.
void TestTextReaders::ipv4_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");        // the test alone
    QTest::addColumn<QString>("canonical"); // null: no canonical form

    // A default-constructed QString is null, not merely empty, and ipv4() relies on isNull() to
    // recognise a row without a canonical form.
    const QString none;
    QTest::newRow("plain") << "192.168.1.2" << true << "192.168.1.2";
    QTest::newRow("loopback") << "127.0.0.1" << true << "127.0.0.1";
    QTest::newRow("all zero") << "0.0.0.0" << true << "0.0.0.0";
    QTest::newRow("all 255") << "255.255.255.255" << true << "255.255.255.255";

    // Blanks and control characters: trimmed for the test, not for the canonical reading,
    // where the integer reader skips leading blanks only.
    QTest::newRow("leading blank") << " 192.168.1.2" << true << "192.168.1.2";
    // The test trims the last part to "2" and accepts it. The canonical reading hands "2 " to the
    // integer rules, where a trailing blank fails.
    QTest::newRow("trailing blank") << "192.168.1.2 " << true << none;
    QTest::newRow("blank before inner part") << "1. 2.3.4" << true << "1.2.3.4";
    QTest::newRow("blank after inner part") << "1.2 .3.4" << true << none;
    QTest::newRow("tab before a part") << "1.2.\t3.4" << true << none;
    QTest::newRow("tab after a part") << "1.2\t.3.4" << true << none;
    QTest::newRow("line break at end") << "1.2.3.4\n" << true << none;
    // The literal is split so that the escape ends at the NUL; written together, \02 would be one
    // octal escape. The length of 8 counts the NUL, which would otherwise end the string early.
    QTest::newRow("NUL before a part") << QStringView(u"1.\0"
                                                      "2.3.4",
                                                      8)
                                              .toString()
                                       << true << none;
    QTest::newRow("tab inside digits") << "1.2\t2.3.4" << false << none;
    QTest::newRow("no-break space is not trimmed")
        << QStringLiteral("1.2.3.4\u00A0") << false << none;

    // How many parts and dots.
    QTest::newRow("three parts") << "192.168.1" << false << none;
    QTest::newRow("five parts") << "192.168.1.2.3" << false << none;
    // A single dot at the end is tolerated and dropped from the canonical form. It must be the
    // very last character: in "1.2.3.4. " the blank after it makes a fifth part.
    QTest::newRow("one trailing dot") << "192.168.1.2." << true << "192.168.1.2";
    QTest::newRow("two trailing dots") << "192.168.1.2.." << false << none;
    QTest::newRow("dot then blank") << "1.2.3.4. " << false << none;
    QTest::newRow("empty") << "" << false << none;
    QTest::newRow("dots only") << "..." << false << none;
    QTest::newRow("four dots") << "...." << false << none;
    QTest::newRow("empty inner part") << "1..2.3" << false << none;
    QTest::newRow("leading dot") << ".1.2.3" << false << none;
    QTest::newRow("empty fourth part") << "1.2.3." << false << none;
    QTest::newRow("blank fourth part") << "1.2.3. " << false << none;
    QTest::newRow("no dot") << "1234" << false << none;

    // Ranges of a part.
    QTest::newRow("256") << "256.0.0.1" << false << none;
    QTest::newRow("negative") << "1.-1.2.3" << false << none;
    QTest::newRow("huge part") << "1.2.3.99999999999" << false << none;
    QTest::newRow("hex 0xFF") << "0xFF.0.0.1" << true << "255.0.0.1";
    QTest::newRow("hex 0x100") << "0x100.0.0.1" << false << none;
    // The integer reader turns this pattern into -1, so the part fails for being below 0, not for
    // being above 255.
    QTest::newRow("hex -1 pattern") << "$FFFFFFFF.0.0.1" << false << none;

    // Octal, decimal and hexadecimal readings of the canonical form.
    QTest::newRow("octal 010") << "192.168.1.010" << true << "192.168.1.8";
    QTest::newRow("019 is decimal") << "192.168.0.019" << true << "192.168.0.19";
    // The test reads the part as decimal, and 377 is above 255, although the same digits in octal
    // would be 255. The range is therefore judged before any octal reading.
    QTest::newRow("0377 fails the test") << "0377.0.0.1" << false << none;
    // The two readings differ here: the test sees decimal 255 and accepts it, while the canonical
    // form takes octal 2*64 + 5*8 + 5 = 173.
    QTest::newRow("octal 0255") << "0255.0.0.1" << true << "173.0.0.1";
    QTest::newRow("octal 077") << "077.0.0.1" << true << "63.0.0.1";
    QTest::newRow("zero padded zero") << "00.000.0.0" << true << "0.0.0.0";
    QTest::newRow("octal after many zeros") << "00000000000000000010.1.1.1" << true << "8.1.1.1";
    // The octal rule looks at the first character of the part. A blank or a plus in front hides
    // the zero, so 010 is then read as decimal 10.
    QTest::newRow("blank keeps decimal") << " 010.1.1.1" << true << "10.1.1.1";
    QTest::newRow("0x0A") << "0x0A.0.0.1" << true << "10.0.0.1";
    QTest::newRow("0X0a") << "0X0a.0.0.1" << true << "10.0.0.1";
    QTest::newRow("0x with zeros") << "0x00000000000FF.1.1.1" << true << "255.1.1.1";
    QTest::newRow("blank before 0x") << "1.2.3. 0x10" << true << "1.2.3.16";
    QTest::newRow("0x alone") << "0x.0.0.1" << false << none;
    // The parts follow the integer rules for signs and introducers: +1 is 1, -0 is 0, $A is 10 and
    // x1 is 1.
    QTest::newRow("plus minus-zero dollar x") << "+1.-0.$A.x1" << true << "1.0.10.1";
    QTest::newRow("minus zero with zeros") << "-00.1.1.1" << true << "0.1.1.1";
    QTest::newRow("+010 is decimal") << "+010.1.1.1" << true << "10.1.1.1";
    QTest::newRow("$10 is hex") << "$10.1.1.1" << true << "16.1.1.1";
    QTest::newRow("Arabic-Indic digit") << QStringLiteral("1.2.3.\u0663") << false << none;
    // The full-width dot does not separate parts, so the text still has four, and the first one,
    // holding that character, does not read.
    QTest::newRow("full-width dot") << QStringLiteral("1\uFF0E2.3.4.5") << false << none;
}

// Both functions are checked on every row, so a change that brings their rules closer together
// shows up in the rows where they differ on purpose.
void TestTextReaders::ipv4() {
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(QString, canonical);

    QCOMPARE(IsValidIPv4(text), valid);
    const std::optional<QString> form = CanonicalIPv4(text);
    if (canonical.isNull()) {
        QVERIFY2(!form, qPrintable(form.value_or(QString())));
    } else {
        QVERIFY(form.has_value());
        QCOMPARE(*form, canonical);
    }
}

void TestTextReaders::canonicalFormIsStable_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("octal") << "010.0010.00010.0177";
    QTest::newRow("mixed") << "+1.-0.$A.x1";
    QTest::newRow("hex") << "0xC0.0xA8.0x0.0x1.";
    QTest::newRow("blanks") << "  1.  2. 3.    4";
}

// A canonical form, written back into the field, reads as itself: the field can be left again
// without changing the address.
void TestTextReaders::canonicalFormIsStable() {
    QFETCH(QString, text);
    const std::optional<QString> form = CanonicalIPv4(text);
    QVERIFY(form.has_value());
    QVERIFY(IsValidIPv4(*form));
    // Canonical parts are written in decimal without leading zeros. If 8 came back as 010, or 10
    // as 010, the second reading could yield another address. Comparing the optionals also fails
    // when the second reading gives nothing.
    QCOMPARE(CanonicalIPv4(*form), form);
}

void TestTextReaders::ipv4SurvivesHugeTexts_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("canonical");
    constexpr int n = 1'000'000;
    const QString none;
    QTest::newRow("many dots") << QString(n, u'.') << false << none;
    QTest::newRow("many parts") << QString("1.").repeated(n) << false << none;
    // The padding reaches all the zero rules at once: the first two parts start with a zero and
    // are read as octal 1 and 2, and the last has its zeros after the 0x.
    QTest::newRow("long zero-padded parts")
        << QString(n, u'0') + "1." + QString(n, u'0') + "2.3.0x" + QString(n, u'0') + "4" << true
        << "1.2.3.4";
    QTest::newRow("long leading blanks") << QString(n, u' ') + "1.2.3.4" << true << "1.2.3.4";
    // The test trims the whole run of control characters, but the integer reader skips only
    // U+0020, so the address is valid without a canonical form.
    QTest::newRow("long control run") << QString(n, QChar(0x1F)) + "1.2.3.4" << true << none;
    QTest::newRow("huge last part") << "1.2.3." + QString(n, u'7') << false << none;
}

void TestTextReaders::ipv4SurvivesHugeTexts() {
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(QString, canonical);
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(IsValidIPv4(text), valid);
    // A missing form is turned into a null string, which equals the null expectation, so the same
    // comparison serves both kinds of row.
    QCOMPARE(CanonicalIPv4(text).value_or(QString()), canonical);
    QVERIFY2(timer.elapsed() < 2000, qPrintable(QString::number(timer.elapsed())));
}

// This main creates no application object, which is enough because the tests call plain functions
// and need no event loop. The moc output is included after it because the Q_OBJECT class is
// defined in this source file and not in a header.
QTEST_APPLESS_MAIN(TestTextReaders)
#include "tst_textreaders.moc"
