// SPDX-License-Identifier: GPL-3.0-or-later
#include "FunctionIcons.h"

#include "FunctionKinds.h"
#include "SvgPath.h"

#include <QFile>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

// The icons' resources (window/panel/icons/function_icons.qrc), registered with the first icon asked
// for: until then they cost nothing but their bytes in the program file.
static void RegisterFunctionIcons() {
    static const bool registered = [] {
        Q_INIT_RESOURCE(function_icons);
        return true;
    }();
    Q_UNUSED(registered);
}

namespace velloran {

namespace {

constexpr double kViewBox = 24;    // every icon of the set is drawn in 0 0 24 24
constexpr int kLargestSide = 1024; // device pixels: larger asks get a null pixmap

// The path of an icon, read from its resource the first time it is asked for; empty when its
// resource is missing or does not read whole.
QHash<QByteArray, QPainterPath>& Paths() {
    static QHash<QByteArray, QPainterPath> paths;
    return paths;
}

const QPainterPath& IconPath(const char* name) {
    QHash<QByteArray, QPainterPath>& paths = Paths();
    const QByteArray key(name);
    auto found = paths.constFind(key);
    if (found == paths.constEnd()) {
        RegisterFunctionIcons();
        QPainterPath path;
        QFile file(QStringLiteral(":/velloran/icons/%1.svg").arg(QLatin1String(key)));
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray svg = file.readAll();
            svg::PathData data = svg::ReadPathData(svg::PathDataOf(svg));
            if (data.complete)
                path = std::move(data.path);
        }
        found = paths.insert(key, path);
    }
    return *found;
}

} // namespace

int FunctionIconsRead() {
    return static_cast<int>(Paths().size());
}

QPixmap FunctionIconPixmap(int kind, int pixels, const QColor& colour, qreal devicePixelRatio) {
    const FunctionKindInfo* info = FindFunctionKind(kind);
    if (!info || !info->icon || pixels <= 0 || !(devicePixelRatio > 0))
        return {};
    const double side = std::ceil(pixels * devicePixelRatio);
    if (!(side <= kLargestSide))
        return {};
    const QPainterPath& path = IconPath(info->icon);
    if (path.isEmpty())
        return {};
    QImage image(static_cast<int>(side), static_cast<int>(side),
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(side / kViewBox, side / kViewBox);
        painter.fillPath(path, colour);
    }
    QPixmap pixmap = QPixmap::fromImage(std::move(image));
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

} // namespace velloran
