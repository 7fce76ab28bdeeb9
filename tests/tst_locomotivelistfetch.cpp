// SPDX-License-Identifier: GPL-3.0-or-later
// Fetching the locomotive list over real TCP on loopback, from the simulated unit: the list it
// serves, and each of its faults giving its French line, with the limits shortened; a cancel
// and a destruction while the whole stream is being read; the event loop's turns.
#include "CentralUnit.h"
#include "ConfigStream.h"
#include "ConfigStreamWriter.h"
#include "LocomotiveListFetch.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <memory>
#include <mutex>
#include <optional>

using namespace velloran;
using namespace velloran::sim;
using namespace std::chrono_literals;

namespace {

constexpr int TimeoutMs = 10000;

std::unique_ptr<CentralUnit> startedUnit(ListFault fault = ListFault::None,
                                         std::string locos = {}) {
    UnitConfig config;
    config.listenPort = 0;
    config.targetPort = 9; // nothing is read there: the test looks at TCP only
    config.announceMs = -1;
    config.serveList = true;
    config.listFault = fault;
    config.locos = std::move(locos);
    auto unit = std::make_unique<CentralUnit>(config);
    unit->start();
    return unit;
}

// The outcome of one fetch, and how often done was called.
struct Outcome {
    std::optional<LocomotiveListFetch::Result> result;
    int calls = 0;
};

LocomotiveListFetch::Done recordInto(Outcome& outcome) {
    return [&outcome](const LocomotiveListFetch::Result& r) {
        outcome.result = r;
        ++outcome.calls;
    };
}

} // namespace

class TestLocomotiveListFetch : public QObject {
    Q_OBJECT

private slots:
    void builtInList();
    void ownList();
    void faults_data();
    void faults();
    void doneNeverFromStart();
    void cancelAndRestart();
    void badHost();
    void eventLoopKeepsTurning();
    void cancelWhileReading_data();
    void cancelWhileReading();
    void unitWithoutListBindsNoPort();
};

void TestLocomotiveListFetch::builtInList() {
    auto unit = startedUnit();
    QVERIFY(unit->listPort() != 0);
    LocomotiveListFetch fetch;
    Outcome outcome;
    fetch.start(QStringLiteral("127.0.0.1"), unit->listPort(), recordInto(outcome));
    QVERIFY(fetch.running());
    QTRY_VERIFY_WITH_TIMEOUT(outcome.result.has_value(), TimeoutMs);
    QVERIFY(!fetch.running());
    const auto& r = *outcome.result;
    QVERIFY2(r.ok, qPrintable(r.error));
    QVERIFY(r.error.isEmpty());

    LocomotiveList expected;
    QCOMPARE(ParseLocomotiveList(QByteArray::fromStdString(BuiltInLocos()), expected), QString());
    QCOMPARE(r.locomotives.size(), expected.size());
    QCOMPARE(r.locomotives.size(), std::size_t{10});
    for (std::size_t i = 0; i < expected.size(); ++i) {
        QCOMPARE(r.locomotives[i].name, expected[i].name);
        QCOMPARE(r.locomotives[i].uid, expected[i].uid);
        QCOMPARE(r.locomotives[i].protocol, expected[i].protocol);
        QCOMPARE(r.locomotives[i].address, expected[i].address);
    }
    // What the built-in list promises: every protocol, accents, a momentary and a timed
    // function, an sx1 that cannot be driven, two locomotives on one address.
    int perProtocol[ProtocolCount] = {};
    int undrivable = 0;
    bool momentary = false, timed = false, accents = false;
    for (const Locomotive& l : r.locomotives) {
        if (l.drivable())
            ++perProtocol[l.protocol];
        else
            ++undrivable;
        for (const auto& f : l.functions) {
            momentary = momentary || f.momentary;
            timed = timed || f.duration > 0;
        }
        accents = accents || l.name.contains(QChar(u'é'));
    }
    for (int count : perProtocol)
        QVERIFY(count >= 2);
    QCOMPARE(undrivable, 1);
    QVERIFY(momentary);
    QVERIFY(timed);
    QVERIFY(accents);
    QCOMPARE(r.locomotives[6].address, r.locomotives[7].address);
    QCOMPARE(r.locomotives[6].protocol, r.locomotives[7].protocol);

    // Only one call.
    QTest::qWait(50);
    QCOMPARE(outcome.calls, 1);
}

void TestLocomotiveListFetch::ownList() {
    auto unit = startedUnit(ListFault::None,
                            "[lokomotive]\nlokomotive\n .name=Seule\n .uid=0xc0ff\n .typ=dcc\n");
    LocomotiveListFetch fetch;
    Outcome outcome;
    fetch.start(QStringLiteral("127.0.0.1"), unit->listPort(), recordInto(outcome));
    QTRY_VERIFY_WITH_TIMEOUT(outcome.result.has_value(), TimeoutMs);
    QVERIFY2(outcome.result->ok, qPrintable(outcome.result->error));
    QCOMPARE(outcome.result->locomotives.size(), std::size_t{1});
    QCOMPARE(outcome.result->locomotives[0].name, QStringLiteral("Seule"));
    QCOMPARE(outcome.result->locomotives[0].address, 0xFF);
}

void TestLocomotiveListFetch::faults_data() {
    QTest::addColumn<int>("fault");
    QTest::addColumn<QString>("error");

    QTest::newRow("refuse") << int(ListFault::Refuse)
                            << QStringLiteral("La centrale 127.0.0.1 refuse la connexion sur le "
                                              "port TCP %1.");
    // A unit that keeps no list leaves the request unanswered.
    QTest::newRow("silent") << int(ListFault::Silent)
                            << QStringLiteral("Aucune liste n'est venue : la centrale n'a pas "
                                              "commencé l'envoi de la liste (rien en 0,3 s).");
    QTest::newRow("stall") << int(ListFault::Stall)
                           << QStringLiteral("Lecture de la liste arrêtée : la liste n'avance "
                                             "plus depuis 0,3 s.");
    // The unit's other frames keep coming: they are not progress.
    QTest::newRow("stall, other frames go on")
        << int(ListFault::Chatty)
        << QStringLiteral("Lecture de la liste arrêtée : la liste n'avance plus depuis 0,3 s.");
    // Every frame within the idle time, the whole far beyond the overall limit.
    QTest::newRow("trickle") << int(ListFault::Trickle)
                             << QStringLiteral("Lecture de la liste arrêtée : la liste n'était "
                                               "pas entière 1,5 s après la connexion.");
    QTest::newRow("drop") << int(ListFault::Drop)
                          << QStringLiteral("La centrale 127.0.0.1 a fermé la connexion avant la "
                                            "fin de la liste.");
    QTest::newRow("crc") << int(ListFault::Crc)
                         << QStringLiteral("La liste reçue de la centrale est altérée (somme de "
                                           "contrôle fausse).");
    QTest::newRow("too-long") << int(ListFault::TooLong)
                              << QStringLiteral("La liste annoncée par la centrale est trop longue "
                                                "(1048577 octets, 1 Mio au plus).");
    QTest::newRow("huge-size") << int(ListFault::HugeSize)
                               << QStringLiteral("La liste annoncée par la centrale est trop "
                                                 "grande (16777217 octets une fois décompressée, "
                                                 "16 Mio au plus).");
    QTest::newRow("bad-zlib") << int(ListFault::BadZlib)
                              << QStringLiteral("La liste reçue de la centrale ne se décompresse "
                                                "pas.");
    QTest::newRow("bomb") << int(ListFault::Bomb)
                          << QStringLiteral("La liste reçue de la centrale ne se décompresse "
                                            "pas.");
    QTest::newRow("not-a-list") << int(ListFault::NotAList)
                                << QStringLiteral("La réponse de la centrale n'est pas une liste "
                                                  "de locomotives.");
    QTest::newRow("long-line") << int(ListFault::LongLine)
                               << QStringLiteral("La liste de la centrale a une ligne trop longue "
                                                 "(ligne %1).");
    QTest::newRow("not-utf8") << int(ListFault::NotUtf8)
                              << QStringLiteral("La liste de la centrale n'est pas un texte UTF-8 "
                                                "valide (ligne %1).");
    QTest::newRow("empty") << int(ListFault::Empty)
                           << QStringLiteral("La liste de la centrale ne contient aucune "
                                             "locomotive.");
}

void TestLocomotiveListFetch::faults() {
    QFETCH(int, fault);
    QFETCH(QString, error);
    auto unit = startedUnit(static_cast<ListFault>(fault));
    LocomotiveListFetch fetch;
    fetch.setTimeouts(300ms, 1500ms);
    Outcome outcome;
    QElapsedTimer took;
    took.start();
    fetch.start(QStringLiteral("127.0.0.1"), unit->listPort(), recordInto(outcome));
    QTRY_VERIFY_WITH_TIMEOUT(outcome.result.has_value(), TimeoutMs);
    const auto& r = *outcome.result;
    QVERIFY(!r.ok);
    QVERIFY(r.locomotives.empty());
    // The line numbers: the built-in list's lines, then the one added.
    const int lines = static_cast<int>(QByteArray::fromStdString(BuiltInLocos()).count('\n'));
    QString expected = error;
    if (expected.contains(QLatin1String("%1")))
        expected = expected.arg(
            static_cast<ListFault>(fault) == ListFault::Refuse
                ? unit->listPort()
                : lines + (static_cast<ListFault>(fault) == ListFault::NotUtf8 ? 2 : 1));
    QCOMPARE(r.error, expected);
    if (static_cast<ListFault>(fault) == ListFault::Trickle)
        QVERIFY2(took.elapsed() >= 1400, qPrintable(QString::number(took.elapsed())));
    QTest::qWait(20);
    QCOMPARE(outcome.calls, 1);
    QVERIFY(!fetch.running());
}

// done comes from the event loop, also when the outcome is known at once.
void TestLocomotiveListFetch::doneNeverFromStart() {
    auto unit = startedUnit(ListFault::Refuse);
    LocomotiveListFetch fetch;
    Outcome outcome;
    fetch.start(QStringLiteral("127.0.0.1"), unit->listPort(), recordInto(outcome));
    QCOMPARE(outcome.calls, 0);
    QTRY_COMPARE_WITH_TIMEOUT(outcome.calls, 1, TimeoutMs);
}

void TestLocomotiveListFetch::cancelAndRestart() {
    auto unit = startedUnit();
    LocomotiveListFetch fetch;
    Outcome first, second, third;
    fetch.start(QStringLiteral("127.0.0.1"), unit->listPort(), recordInto(first));
    // A start while one runs cancels that one: its done never comes.
    fetch.start(QStringLiteral("127.0.0.1"), unit->listPort(), recordInto(second));
    QTRY_VERIFY_WITH_TIMEOUT(second.result.has_value(), TimeoutMs);
    QVERIFY(second.result->ok);

    fetch.start(QStringLiteral("127.0.0.1"), unit->listPort(), recordInto(third));
    fetch.cancel();
    QVERIFY(!fetch.running());
    QTest::qWait(300);
    QCOMPARE(first.calls, 0);
    QCOMPARE(second.calls, 1);
    QCOMPARE(third.calls, 0);

    // Started again from inside done.
    Outcome again;
    Outcome outer;
    fetch.start(QStringLiteral("127.0.0.1"), unit->listPort(),
                [&](const LocomotiveListFetch::Result& r) {
                    outer.result = r;
                    ++outer.calls;
                    fetch.start(QStringLiteral("127.0.0.1"), unit->listPort(), recordInto(again));
                });
    QTRY_VERIFY_WITH_TIMEOUT(again.result.has_value(), TimeoutMs);
    QVERIFY(outer.result->ok);
    QVERIFY(again.result->ok);
    QCOMPARE(outer.calls, 1);

    // Destroyed while running: nothing is called.
    Outcome gone;
    {
        LocomotiveListFetch shortLived;
        shortLived.start(QStringLiteral("127.0.0.1"), unit->listPort(), recordInto(gone));
    }
    QTest::qWait(300);
    QCOMPARE(gone.calls, 0);
}

void TestLocomotiveListFetch::badHost() {
    LocomotiveListFetch fetch;
    Outcome outcome;
    fetch.start(QStringLiteral("centrale.local"), CommandPort, recordInto(outcome));
    QCOMPARE(outcome.calls, 0);
    QTRY_COMPARE_WITH_TIMEOUT(outcome.calls, 1, TimeoutMs);
    QCOMPARE(outcome.result->error,
             QStringLiteral("L'adresse de la centrale « centrale.local » n'est pas une adresse "
                            "IPv4."));
}

// While a list comes (one whose stream is more than twice what one notice reads) the thread's
// event loop keeps its turn: a timer of 10 ms keeps firing.
void TestLocomotiveListFetch::eventLoopKeepsTurning() {
    // Names of letters that do not repeat, so that the stream stays large once compressed.
    QByteArray text = "[lokomotive]\n";
    std::uint32_t seed = 12345;
    for (int i = 0; i < 1000; ++i) {
        QByteArray name(1000, '\0');
        for (char& c : name) {
            seed = seed * 1103515245u + 12345u;
            c = static_cast<char>('a' + (seed >> 16) % 26);
        }
        text += "lokomotive\n .name=" + name + "\n .uid=" + QByteArray::number(1 + i % 250) +
                "\n .typ=mm2_prg\n";
    }
    // One notice reads 256 KiB at most.
    QVERIFY(DeflatePayload(text).size() > 2 * 256 * 1024);
    auto unit = startedUnit(ListFault::None, text.toStdString());
    LocomotiveListFetch fetch;
    Outcome outcome;
    int ticks = 0;
    qint64 longestGapMs = 0;
    QElapsedTimer sinceTick;
    QTimer timer;
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (ticks++ > 0)
            longestGapMs = std::max(longestGapMs, sinceTick.elapsed());
        sinceTick.start();
    });
    timer.start();
    fetch.start(QStringLiteral("127.0.0.1"), unit->listPort(), recordInto(outcome));
    QTRY_VERIFY_WITH_TIMEOUT(outcome.result.has_value(), TimeoutMs);
    QVERIFY2(outcome.result->ok, qPrintable(outcome.result->error));
    QCOMPARE(outcome.result->locomotives.size(), std::size_t{1000});
    // The inflate and the parse run on their own thread; the reading yields after each notice.
    QVERIFY2(longestGapMs < 250, qPrintable(QString::number(longestGapMs)));
}

// The whole stream has come and its text is being read on the reading thread: a cancel, and
// the fetch's end, return at once, and the late result goes nowhere; a new fetch gets its own.
void TestLocomotiveListFetch::cancelWhileReading_data() {
    QTest::addColumn<bool>("destroy");
    QTest::newRow("cancel") << false;
    QTest::newRow("destroyed") << true;
}

void TestLocomotiveListFetch::cancelWhileReading() {
    QFETCH(bool, destroy);
    // The largest list taken, with many functions: its reading takes a while.
    QByteArray text = "[lokomotive]\n";
    for (int i = 0; i < 10000; ++i) {
        text += "lokomotive\n .name=Locomotive " + QByteArray::number(i) +
                "\n .uid=" + QByteArray::number(0xC000 + 1 + i) + "\n .typ=dcc\n";
        for (int n = 0; n < 32; ++n)
            text += " .funktionen\n ..nr=" + QByteArray::number(n) +
                    "\n ..typ=" + QByteArray::number(1 + n) + "\n ..wert=0\n";
    }
    QElapsedTimer reading;
    reading.start();
    LocomotiveList parsed;
    QCOMPARE(ParseLocomotiveList(text, parsed), QString());
    const qint64 readingMs = reading.elapsed();
    QCOMPARE(parsed.size(), std::size_t{10000});

    std::mutex mutex;
    QStringList log;
    UnitConfig config;
    config.listenPort = 0;
    config.targetPort = 9;
    config.announceMs = -1;
    config.serveList = true;
    config.locos = text.toStdString();
    config.log = [&](const std::string& line) {
        const std::lock_guard lock(mutex);
        log << QString::fromStdString(line);
    };
    CentralUnit unit(config);
    unit.start();
    auto closedByUs = [&] {
        const std::lock_guard lock(mutex);
        return !log.filter(QStringLiteral("connection closed")).isEmpty();
    };

    Outcome outcome;
    auto fetch = std::make_unique<LocomotiveListFetch>();
    fetch->start(QStringLiteral("127.0.0.1"), unit.listPort(), recordInto(outcome));
    QVERIFY(text.size() < qsizetype{MaxConfigUncompressed});
    // The fetch closes the connection when the last frame has come, before the reading: looked
    // at every millisecond, so the reading has only begun.
    QElapsedTimer waiting;
    waiting.start();
    while (!closedByUs() && waiting.elapsed() < 3 * TimeoutMs)
        QTest::qWait(1);
    QVERIFY(closedByUs());
    QElapsedTimer cancelled;
    cancelled.start();
    if (destroy)
        fetch.reset();
    else
        fetch->cancel();
    const qint64 cancelMs = cancelled.elapsed();
    QVERIFY2(
        cancelMs * 4 < std::max<qint64>(readingMs, 8),
        qPrintable(QStringLiteral("cancel %1 ms, reading %2 ms").arg(cancelMs).arg(readingMs)));
    QTest::qWait(static_cast<int>(3 * readingMs + 100));
    QCOMPARE(outcome.calls, 0);
    if (destroy)
        return;
    QVERIFY(!fetch->running());
    fetch->start(QStringLiteral("127.0.0.1"), unit.listPort(), recordInto(outcome));
    QTRY_VERIFY_WITH_TIMEOUT(outcome.result.has_value(), 3 * TimeoutMs);
    QVERIFY2(outcome.result->ok, qPrintable(outcome.result->error));
    QCOMPARE(outcome.result->locomotives.size(), std::size_t{10000});
    QCOMPARE(outcome.calls, 1);
}

void TestLocomotiveListFetch::unitWithoutListBindsNoPort() {
    UnitConfig config;
    config.listenPort = 0;
    config.announceMs = -1;
    config.targetPort = 9;
    CentralUnit unit(config);
    QCOMPARE(unit.listPort(), std::uint16_t{0});
    unit.start();
    QCOMPARE(unit.listPort(), std::uint16_t{0}); // serveList is off
}

QTEST_GUILESS_MAIN(TestLocomotiveListFetch)
#include "tst_locomotivelistfetch.moc"
