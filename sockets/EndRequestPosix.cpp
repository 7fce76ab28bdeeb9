// SPDX-License-Identifier: GPL-3.0-or-later
#include "EndRequest.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace velloran {

namespace {
int g_pipe[2] = {-1, -1};
volatile std::sig_atomic_t g_requests = 0;

extern "C" void onSignal(int signal) {
    if (g_requests != 0) {
        // Asked again while the first request is still being handled: end now.
        std::signal(signal, SIG_DFL);
        std::raise(signal);
        return;
    }
    g_requests = 1;
    const char byte = static_cast<char>(signal);
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
}

std::function<void()>& handlerSlot() {
    static std::function<void()> handler;
    return handler;
}
} // namespace

void OnEndRequest(std::function<void()> handler) {
    handlerSlot() = std::move(handler);
    if (g_pipe[0] >= 0)
        return;
    if (::pipe(g_pipe) != 0)
        return;
    for (int fd : g_pipe) {
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    auto* notifier =
        new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
        char bytes[16];
        while (::read(g_pipe[0], bytes, sizeof bytes) > 0) {
        }
        if (handlerSlot())
            handlerSlot()();
        // The program goes on only if the handler did not end it: a later request counts anew.
        g_requests = 0;
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(signal, &action, nullptr);
}

} // namespace velloran
