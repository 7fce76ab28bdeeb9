// SPDX-License-Identifier: GPL-3.0-or-later
// The keyboard layout in use on Linux: the X server's (its XKB layouts), else the system's
// language (Wayland, offscreen).
#include "KeyPosition.h"

#include <QLocale>

#ifdef VELLORAN_HAVE_XCB
#include <QByteArray>
#include <QGuiApplication>
#include <cstdlib>
#include <xcb/xcb.h>
#endif

namespace velloran {

namespace {
#ifdef VELLORAN_HAVE_XCB
// The XKB layouts the X server was given (setxkbmap writes them to the root window's
// _XKB_RULES_NAMES: rules, model, layouts, variants, options, each ended by a NUL). Empty
// where the program does not run on X11.
QByteArray XkbLayouts() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return {};
    static const char name[] = "_XKB_RULES_NAMES";
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 1, sizeof name - 1, name), nullptr);
    if (!atom)
        return {};
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, root, atom->atom, XCB_ATOM_STRING, 0, 1024),
        nullptr);
    std::free(atom);
    if (!reply)
        return {};
    const QByteArray value(static_cast<const char*>(xcb_get_property_value(reply)),
                           xcb_get_property_value_length(reply));
    std::free(reply);
    const QList<QByteArray> fields = value.split('\0');
    return fields.size() > 2 ? fields[2] : QByteArray();
}
#endif
} // namespace

KeyboardLayout KeyboardLayoutInUse() {
#ifdef VELLORAN_HAVE_XCB
    if (const QByteArray layouts = XkbLayouts(); !layouts.isEmpty())
        return KeyboardLayoutOfXkb(QString::fromLatin1(layouts));
#endif
    // Not QInputMethod::locale(): under Qt 6.4's Wayland plugin it crashes on a compositor that
    // offers no keyboard (a headless one).
    return KeyboardLayoutOfLocale(QLocale::system());
}

} // namespace velloran
