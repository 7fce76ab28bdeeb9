// SPDX-License-Identifier: GPL-3.0-or-later
#include "Options.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>

namespace velloran::sim {

// Turns the command line into a UnitConfig and an action: run, show help or stop with an error.
// ParseOptions walks the arguments once, passes addresses and numbers to ParseEndpoint,
// ParseUnsigned or parseMs, and writes the results straight into the config. The first bad
// argument ends the walk through fail(). The loopback rule waits until after the walk, when the
// final addresses and --allow-network are known.
std::optional<std::uint32_t> ParseUnsigned(const std::string& text) {
    // strtoull would skip a leading space and accept a sign, wrapping a negative number to an
    // unsigned one, so these are refused first.
    if (text.empty() || text[0] == '-' || text[0] == '+' || text[0] == ' ')
        return std::nullopt;
    int base = 10;
    std::string digits = text;
    // A bare "0x" is too short to match and stays in base 10, where strtoull stops at the x and
    // the end check below rejects it.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        digits = text.substr(2);
        if (digits[0] == '-' || digits[0] == '+' || digits[0] == ' ')
            return std::nullopt;
    }
    // strtoull sets errno on overflow but never clears it, so an old error would make a good
    // number fail.
    errno = 0;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(digits.c_str(), &end, base);
    // end == digits.c_str() means no digit was read; a character left at end means trailing text,
    // as in "12ms". 4294967295 is the largest value let through.
    if (errno != 0 || end == digits.c_str() || *end != '\0' ||
        value > std::numeric_limits<std::uint32_t>::max())
        return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

// port is input as well as output: without a colon it keeps the caller's value. Both outputs are
// written only once everything has parsed, so a failure leaves them as they were.
bool ParseEndpoint(const std::string& text, std::uint32_t& address, std::uint16_t& port) {
    const std::size_t colon = text.rfind(':');
    const auto parsedAddress = ParseDottedIPv4(text.substr(0, colon));
    if (!parsedAddress)
        return false;
    std::uint16_t parsedPort = port;
    if (colon != std::string::npos) {
        const auto p = ParseUnsigned(text.substr(colon + 1));
        // A colon with nothing after it fails, since ParseUnsigned refuses empty text. The range
        // check must come before the cast, which would turn 65537 into 1.
        if (!p || *p > 65535 || text.compare(colon + 1, 2, "0x") == 0)
            return false;
        parsedPort = static_cast<std::uint16_t>(*p);
    }
    address = *parsedAddress;
    port = parsedPort;
    return true;
}

namespace {

// Reads decimal milliseconds up to 86'400'000, which is 24 hours. That bound fits in an int, so
// neither the cast nor the negation can overflow.
std::optional<int> parseMs(const std::string& text, bool allowNegative) {
    std::string digits = text;
    bool negative = false;
    if (allowNegative && !digits.empty() && digits[0] == '-') {
        negative = true;
        digits = digits.substr(1);
    }
    if (digits.compare(0, 2, "0x") == 0 || digits.compare(0, 2, "0X") == 0)
        return std::nullopt;
    const auto v = ParseUnsigned(digits);
    if (!v || *v > 86'400'000u)
        return std::nullopt;
    return negative ? -static_cast<int>(*v) : static_cast<int>(*v);
}

// Starts from a fresh ParsedOptions, so options read before the error do not reach the caller.
ParsedOptions fail(std::string message) {
    ParsedOptions r;
    r.action = ParsedOptions::Action::Error;
    r.error = std::move(message);
    r.exitCode = 2;
    return r;
}

} // namespace

ParsedOptions ParseOptions(const std::vector<std::string>& args) {
    ParsedOptions result;
    UnitConfig& config = result.options.config;
    config.serveList = true; // as a real unit: the list on TCP, unless --no-list
    std::string listenText, targetText;

    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::optional<std::string> inlineValue;
        // Splits at the first equals sign, so "--locos=a=b" gives the value "a=b". Only names
        // starting with two dashes are split; "-q=1" stays whole and ends as an unknown option.
        if (const std::size_t eq = name.find('='); name.rfind("--", 0) == 0 && eq != name.npos) {
            inlineValue = name.substr(eq + 1);
            name = name.substr(0, eq);
        }
        // A flag with an inline value does not match: "--quiet=1" falls through to the unknown
        // option error.
        auto flag = [&](const char* n) { return name == n && !inlineValue; };
        // Returns at once, so later arguments and the address check are skipped; an error earlier
        // on the line has already won.
        if (flag("--help") || flag("-h")) {
            result.action = ParsedOptions::Action::Help;
            result.exitCode = 0;
            return result;
        }
        if (flag("--quiet") || flag("-q")) {
            result.options.quiet = true;
            continue;
        }
        if (flag("--allow-network")) {
            config.allowNetwork = true;
            continue;
        }
        if (flag("--no-answer")) {
            config.answer = false;
            continue;
        }
        if (flag("--no-list")) {
            config.serveList = false;
            continue;
        }

        // Each name here needs its own branch below: one without it would reach the last else and
        // set haltAfterMs.
        static const char* const valued[] = {"--listen",       "--target",       "--announce-ms",
                                             "--drive",        "--drive-ms",     "--overload-after",
                                             "--halt-after",   "--locos",        "--list-fault",
                                             "--answer-delay", "--answer-jitter"};
        bool known = false;
        for (const char* v : valued)
            known = known || name == v;
        if (!known)
            return fail("unknown option " + args[i]);
        std::string value;
        if (inlineValue) {
            value = *inlineValue;
        } else if (i + 1 < args.size()) {
            // Takes the next argument whatever it looks like, which lets "--announce-ms -1" work.
            // The increment keeps the loop from reading the value as an option.
            value = args[++i];
        } else {
            return fail("option " + name + " needs a value");
        }
        const std::string bad = "invalid value for " + name + ": " + value;

        if (name == "--listen") {
            if (!ParseEndpoint(value, config.listenAddress, config.listenPort))
                return fail(bad + " (expected ADDR:PORT)");
            listenText = value;
        } else if (name == "--target") {
            if (!ParseEndpoint(value, config.targetAddress, config.targetPort))
                return fail(bad + " (expected ADDR:PORT)");
            targetText = value;
        } else if (name == "--locos") {
            // Binary mode keeps the file's bytes and line ends unchanged. An empty file is refused
            // like one that cannot be opened.
            std::ifstream file(value, std::ios::binary);
            std::ostringstream text;
            if (file)
                text << file.rdbuf();
            if (!file || text.str().empty())
                return fail("cannot read the locomotive list " + value);
            config.locos = text.str();
        } else if (name == "--list-fault") {
            const auto fault = ParseListFault(value);
            if (!fault)
                return fail(bad + " (expected " + ListFaultNames() + ")");
            config.listFault = *fault;
        } else if (name == "--drive") {
            const auto uid = ParseUnsigned(value);
            if (!uid)
                return fail(bad + " (expected a UID, decimal or 0x hex)");
            config.drive.push_back(*uid);
        } else {
            // Only --announce-ms may be negative, and only --drive-ms refuses 0.
            const bool announce = name == "--announce-ms";
            const auto ms = parseMs(value, announce);
            if (!ms || (name == "--drive-ms" && *ms == 0))
                return fail(bad + " (expected milliseconds)");
            if (announce)
                config.announceMs = *ms;
            else if (name == "--drive-ms")
                config.driveMs = *ms;
            else if (name == "--answer-delay")
                config.answerDelayMs = *ms;
            else if (name == "--answer-jitter")
                config.answerJitterMs = *ms;
            else if (name == "--overload-after")
                config.overloadAfterMs = *ms;
            else
                config.haltAfterMs = *ms;
        }
    }

    // Checked after the loop so that --allow-network counts wherever it stands on the line.
    // Default addresses are checked too; with no text typed, the message formats the address
    // itself.
    if (!config.allowNetwork) {
        auto refuse = [](const char* option, const std::string& text, std::uint32_t address) {
            return fail(std::string("refusing ") + option + " " +
                        (text.empty() ? DottedIPv4(address) : text) +
                        ": outside 127.0.0.0/8 (add --allow-network to use the network)");
        };
        if (!IsLoopback(config.listenAddress))
            return refuse("--listen", listenText, config.listenAddress);
        if (!IsLoopback(config.targetAddress))
            return refuse("--target", targetText, config.targetAddress);
    }
    return result;
}

// The defaults and fault names in this text are typed by hand, not read from UnitConfig or
// ListFaultNames, so a change there must be repeated here.
std::string UsageText(const std::string& program) {
    return "Usage: " + program + R"( [OPTION]...
A simulated CS2 central unit: answers the commands of Velloran Commande Loc over UDP,
announces itself, keeps each locomotive's speed, direction and functions, and logs every
frame in and out. Its locomotive list is served over TCP on the listen address and the
same port number, as the unit serves it.

  --listen ADDR:PORT     receive commands here (default 127.0.0.1:15731; port 0: any)
  --target ADDR:PORT     send the unit's frames here (default 127.0.0.1:15730)
  --announce-ms MS       announce (ping frame) at start and every MS ms (default 1000;
                         0: only at start; -1: never)
  --drive UID            act as another controller on this locomotive (decimal or 0x hex,
                         e.g. 0xC003 for DCC 3); repeatable
  --drive-ms MS          one change of each driven locomotive every MS ms (default 2000)
  --overload-after MS    report an overload MS ms after start
  --halt-after MS        report a halt of every locomotive MS ms after start
  --no-answer            receive and log commands but answer none
  --answer-delay MS      answer every command MS ms late, as a unit behind a slow link
  --answer-jitter MS     and each command's answers up to MS ms later still (so they may
                         leave in another order)
  --locos FILE           serve this locomotive list (the unit's lokomotive.cs2 format)
                         instead of the built-in one
  --list-fault FAULT     answer the list's requests with a fault: refuse (nothing listens),
                         silent (no answer), drop (closed mid-stream), stall (stops
                         mid-stream), crc, too-long (over 1 MiB), huge-size (over 16 MiB
                         of text), bad-zlib, bomb (inflates to more than announced),
                         not-a-list, long-line, not-utf8, empty (no locomotive), chatty
                         (stops mid-stream, other frames go on), trickle (one frame
                         every 100 ms)
  --no-list              do not serve the locomotive list over TCP
  --quiet, -q            do not log the frames
  --allow-network        allow addresses outside 127.0.0.0/8
  --help, -h             show this help

Keys, when standard input is a terminal: o overload, h halt all, e emergency stop of the
last locomotive, s stop report, g go report, a announce, q quit.
Exit status: 0 after a stop (q, SIGINT, SIGTERM), 1 when the socket cannot be bound,
2 for a wrong option or a refused address.
)";
}

} // namespace velloran::sim
