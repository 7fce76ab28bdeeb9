// SPDX-License-Identifier: GPL-3.0-or-later
// The command line of velloran-unit-sim, read into a UnitConfig.
#pragma once

#include "CentralUnit.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velloran::sim {

struct Options {
    UnitConfig config; // log left empty: the executable sets it unless quiet
    bool quiet = false;
};

struct ParsedOptions {
    enum class Action { Run, Help, Error };
    Action action = Action::Run;
    Options options;
    std::string error; // for Error: one line, without the program name
    int exitCode = 0;  // Help 0, Error 2
};

// args: the arguments after the program name. Refuses a listen or target address outside
// 127.0.0.0/8 unless --allow-network is given, so that such an address is never bound or sent to.
ParsedOptions ParseOptions(const std::vector<std::string>& args);
std::string UsageText(const std::string& program);

// "127.0.0.1:15731", or an address alone (the port stays as it is).
bool ParseEndpoint(const std::string& text, std::uint32_t& address, std::uint16_t& port);
// Decimal, or hexadecimal after 0x; the whole text, no sign.
std::optional<std::uint32_t> ParseUnsigned(const std::string& text);

} // namespace velloran::sim
