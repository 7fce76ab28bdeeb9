// SPDX-License-Identifier: GPL-3.0-or-later
// The functions panel's opening time for a locomotive with 32 listed functions: from F3's call
// to the panel painted, the first time (its icons read then) and again after a close. The
// baseline, measured in the same run, is a window of the same size and kind with 32 labels shown
// and painted; for the first opening, that window shown first in a process of its own. Prints
// RESULT lines for bench/run. Under Wine the panel's native window is destroyed at each close
// and made anew at the next opening: that is in the figure. Then one function's change with the
// panel open: its entry shown anew (what the window does at each change of a function), against
// every entry shown anew.
//
// velloran-bench-panel [rounds]
// velloran-bench-panel 1 plain-first   the baseline's window alone, the first in its process
#include "FunctionIcons.h"
#include "FunctionsPanel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QLabel>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace velloran;

namespace {

// BENCH_LABEL_PREFIX tells one platform's figures from another's (under Wine: "wine-").
void result(const std::string& name, double value) {
    const char* prefix = std::getenv("BENCH_LABEL_PREFIX");
    std::printf("RESULT %s%s %.2f\n", prefix ? prefix : "", name.c_str(), value);
    std::fflush(stdout);
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// 32 functions of kinds that have icons and some that have none, every fourth momentary and
// every seventh timed.
Locomotive fullLocomotive() {
    Locomotive loco;
    loco.name = QStringLiteral("Locomotive aux 32 fonctions");
    static const int kinds[] = {1,  2,   3,   4,   5,   6,   7,   8,  9,  10, 11,
                                12, 13,  14,  15,  16,  18,  20,  23, 26, 43, 45,
                                92, 103, 105, 108, 109, 112, 116, 36, 37, 127};
    for (int n = 0; n < FunctionCount; ++n) {
        LocomotiveFunction& f = loco.functions[static_cast<std::size_t>(n)];
        f.kind = kinds[n];
        f.momentary = n % 4 == 2;
        f.duration = n % 7 == 6 ? 3 : 0;
    }
    return loco;
}

// The baseline: a window of the panel's size and kind (a tool window shown without taking the
// activation) with 32 labels, made, shown and painted; in ms.
double showPlainWindow(QSize size) {
    QWidget plain(nullptr, Qt::Tool | Qt::WindowDoesNotAcceptFocus);
    plain.setAttribute(Qt::WA_ShowWithoutActivating);
    plain.resize(size);
    auto* grid = new QGridLayout(&plain);
    QElapsedTimer clock;
    clock.start();
    for (int n = 0; n < FunctionCount; ++n)
        grid->addWidget(new QLabel(QStringLiteral("F%1 Fonction").arg(n), &plain), n / 2, n % 2);
    plain.show();
    plain.repaint();
    return clock.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    const Locomotive loco = fullLocomotive();
    if (argc > 2 && std::string(argv[2]) == "plain-first") {
        // The baseline of the first opening: the first window that this process shows.
        const QSize size = FunctionsPanel(FunctionsPanelSource{}).size();
        result("panel_plain_first_ms", showPlainWindow(size));
        return 0;
    }

    std::vector<double> first, again, baseline;
    for (int round = 0; round < rounds; ++round) {
        FunctionsPanelSource source;
        source.listed = [&loco] { return &loco; };
        source.selected = [] { return true; };
        source.listKnown = [] { return true; };
        source.offered = [] { return ~FunctionMask{0}; };
        source.on = [] { return FunctionMask{0x5555}; };
        // A fresh cache each round: the icon drawing is part of the first opening.
        source.icon = [](int kind, int pixels, const QColor& colour, qreal dpr) {
            return FunctionIconPixmap(kind, pixels, colour, dpr);
        };
        FunctionsPanel panel(source);
        QElapsedTimer clock;
        clock.start();
        panel.Toggle(nullptr);
        panel.repaint();
        first.push_back(clock.nsecsElapsed() / 1e6);
        panel.Toggle(nullptr); // closes
        QApplication::processEvents();
        clock.restart();
        panel.Toggle(nullptr);
        panel.repaint();
        again.push_back(clock.nsecsElapsed() / 1e6);
        panel.hide();

        baseline.push_back(showPlainWindow(panel.size()));
        QApplication::processEvents();
    }
    // One function's change with the panel open, in microseconds per change.
    {
        FunctionMask on = 0;
        FunctionsPanelSource source;
        source.listed = [&loco] { return &loco; };
        source.selected = [] { return true; };
        source.listKnown = [] { return true; };
        source.offered = [] { return ~FunctionMask{0}; };
        source.on = [&on] { return on; };
        source.icon = [](int kind, int pixels, const QColor& colour, qreal dpr) {
            return FunctionIconPixmap(kind, pixels, colour, dpr);
        };
        FunctionsPanel panel(source);
        panel.Toggle(nullptr);
        QApplication::processEvents();
        constexpr int Changes = 2000;
        const auto perChange = [&](auto&& show) {
            QElapsedTimer clock;
            clock.start();
            for (int i = 0; i < Changes; ++i) {
                const int n = i % FunctionCount;
                on ^= FunctionBit(n);
                show(n);
            }
            const double us = clock.nsecsElapsed() / 1e3 / Changes;
            QApplication::processEvents(); // the repaints
            return us;
        };
        std::vector<double> one, all;
        for (int round = 0; round < 5; ++round) {
            one.push_back(perChange([&panel](int n) { panel.RefreshEntry(n); }));
            all.push_back(perChange([&panel](int) { panel.Refresh(); }));
        }
        result("panel_change_us", median(one));
        result("panel_change_all_us", median(all));
    }
    result("panel_first_open_ms", median(first));
    result("panel_first_open_max_ms", *std::max_element(first.begin(), first.end()));
    result("panel_reopen_ms", median(again));
    result("panel_baseline_ms", median(baseline));
    return 0;
}
