// SPDX-License-Identifier: GPL-3.0-or-later
#include "OwnXServer.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QStringList>

namespace velloran::test {

bool OwnXServer::start() {
    // Quiet: the server reports every display it finds taken while choosing one. It writes the
    // display it took to its standard output.
    m_server.setStandardErrorFile(QProcess::nullDevice());
    m_server.start(QStringLiteral("Xvfb"),
                   {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                    QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                    QStringLiteral("1024x768x24")});
    if (!m_server.waitForStarted(10000))
        return false;
    QByteArray display;
    QElapsedTimer clock;
    clock.start();
    while (!display.contains('\n') && clock.elapsed() < 10000 &&
           m_server.waitForReadyRead(static_cast<int>(10000 - clock.elapsed())))
        display += m_server.readAllStandardOutput();
    display = display.trimmed();
    if (display.isEmpty())
        return false;
    qputenv("DISPLAY", ":" + display);
    qputenv("QT_QPA_PLATFORM", "xcb");
    std::fprintf(stderr, "Xvfb started on :%s\n", display.constData());
    return true;
}

OwnXServer::~OwnXServer() {
    if (m_server.state() != QProcess::NotRunning) {
        m_server.terminate();
        m_server.waitForFinished(5000);
    }
}

} // namespace velloran::test
