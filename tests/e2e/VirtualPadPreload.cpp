// SPDX-License-Identifier: GPL-3.0-or-later
// A virtual game controller for the end-to-end journey, attached to the real program from
// outside its code: preloaded into it (LD_PRELOAD), this library waits on a thread of its own
// until the program has started SDL's game-controller subsystem (then sleeps in a receive: it
// costs the program nothing while idle), attaches one of SDL's virtual controllers, and takes
// commands as UDP datagrams on 127.0.0.1, port
// $VELLORAN_VIRTUAL_PAD_PORT, answering to their sender:
//   "state"                      -> "attached" once the program has opened it, else "waiting"
//   "button N 0|1", "axis N V"   -> "ok"
//   "unplug"                     -> "ok"
// and telling the last sender what the program asks of the controller: "led R G B",
// "rumble LOW HIGH". SDL's joystick calls take SDL's own lock, so this thread may make them.
#include "VirtualPadDesc.h"

#include <SDL.h>
#include <arpa/inet.h>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {
int sock = -1;
sockaddr_in peer{};
std::atomic<bool> havePeer{false};
SDL_Joystick* joystick = nullptr;
// The program has opened the controller: it sets the light of each one it opens.
std::atomic<bool> opened{false};

void tell(const std::string& text) {
    if (havePeer)
        sendto(sock, text.data(), text.size(), 0, reinterpret_cast<const sockaddr*>(&peer),
               sizeof peer);
}

int SDLCALL onRumble(void*, Uint16 low, Uint16 high) {
    tell("rumble " + std::to_string(low) + " " + std::to_string(high));
    return 0;
}

int SDLCALL onLed(void*, Uint8 r, Uint8 g, Uint8 b) {
    opened = true;
    tell("led " + std::to_string(r) + " " + std::to_string(g) + " " + std::to_string(b));
    return 0;
}

void attach() {
    SDL_VirtualJoystickDesc desc = velloran::test::standardPadDesc("Velloran journey controller");
    desc.Rumble = onRumble;
    desc.SetLED = onLed;
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    if (index >= 0)
        joystick = SDL_JoystickOpen(index);
    if (!joystick)
        std::fprintf(stderr, "virtual pad: %s\n", SDL_GetError());
}

void serve() {
    // The program starts SDL once its window shows.
    while (!SDL_WasInit(SDL_INIT_GAMECONTROLLER))
        usleep(20000);
    attach();
    char buffer[256];
    for (;;) {
        sockaddr_in from{};
        socklen_t length = sizeof from;
        const ssize_t n = recvfrom(sock, buffer, sizeof buffer - 1, 0,
                                   reinterpret_cast<sockaddr*>(&from), &length);
        if (n <= 0)
            continue;
        buffer[n] = 0;
        peer = from;
        havePeer = true;
        int a = 0, b = 0;
        std::string reply = "ok";
        if (std::strcmp(buffer, "state") == 0)
            reply = joystick && opened ? "attached" : "waiting";
        else if (!joystick)
            reply = "gone";
        else if (std::sscanf(buffer, "button %d %d", &a, &b) == 2)
            SDL_JoystickSetVirtualButton(joystick, a, Uint8(b));
        else if (std::sscanf(buffer, "axis %d %d", &a, &b) == 2)
            SDL_JoystickSetVirtualAxis(joystick, a, Sint16(b));
        else if (std::strcmp(buffer, "unplug") == 0) {
            const SDL_JoystickID id = SDL_JoystickInstanceID(joystick);
            SDL_JoystickClose(joystick);
            joystick = nullptr;
            for (int i = 0; i < SDL_NumJoysticks(); ++i)
                if (SDL_JoystickGetDeviceInstanceID(i) == id)
                    SDL_JoystickDetachVirtual(i);
        } else
            reply = "unknown";
        tell(reply);
    }
}

__attribute__((constructor)) void start() {
    const char* port = std::getenv("VELLORAN_VIRTUAL_PAD_PORT");
    if (!port)
        return;
    // Only the program itself, not the programs it might start.
    unsetenv("LD_PRELOAD");
    sock = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(std::atoi(port)));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        std::perror("virtual pad: bind");
        return;
    }
    std::thread(serve).detach();
}
} // namespace
