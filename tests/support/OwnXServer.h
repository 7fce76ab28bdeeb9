// SPDX-License-Identifier: GPL-3.0-or-later
// An X server of a test program's own, for the runs on xcb: window activation by a real X
// server, real pointer input through xdotool, the painting of a real screen.
#pragma once

#include <QApplication>
#include <QProcess>
#include <QTest>
#include <cstdio>

namespace velloran::test {

class OwnXServer {
public:
    OwnXServer() = default;
    OwnXServer(const OwnXServer&) = delete;
    OwnXServer& operator=(const OwnXServer&) = delete;
    ~OwnXServer();
    // Starts Xvfb on a display it picks itself and points DISPLAY and the Qt platform at it;
    // true when it is up.
    bool start();

private:
    QProcess m_server;
};

// The main() of a widget test program. With VELLORAN_TEST_XVFB=1 the program first starts
// an Xvfb of its own and runs on xcb (exit 77 when it cannot); otherwise it runs on the
// platform it is given (offscreen under ctest).
template <typename Test> int RunWidgetTest(int argc, char** argv) {
    OwnXServer xserver;
    if (qEnvironmentVariableIntValue("VELLORAN_TEST_XVFB") && !xserver.start()) {
        std::fprintf(stderr, "Xvfb could not be started\n");
        return 77;
    }
    QApplication app(argc, argv);
    Test test;
    return QTest::qExec(&test, argc, argv);
}

} // namespace velloran::test
