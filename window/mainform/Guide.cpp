// SPDX-License-Identifier: GPL-3.0-or-later
#include "Guide.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>

namespace velloran {

// Works out which copy of the user's guide to open. FindGuide walks the list GuideCandidates
// builds from a GuidePlaces and returns the first path that is a file, so the order of that list
// is the order of preference. The build tree's places are compiled-in strings, set only when all
// three macros are defined; left empty, they make Inside false and the build tree adds no
// candidates.
GuidePlaces ProgramGuidePlaces() {
    GuidePlaces places;
    places.programDir = QCoreApplication::applicationDirPath();
#if defined(VELLORAN_BUILD_DIR) && defined(VELLORAN_GUIDE_BUILD_DIR) && defined(VELLORAN_SOURCE_DIR)
    places.buildDir = QStringLiteral(VELLORAN_BUILD_DIR);
    places.guideBuildDir = QStringLiteral(VELLORAN_GUIDE_BUILD_DIR);
    places.sourceDir = QStringLiteral(VELLORAN_SOURCE_DIR);
#endif
    return places;
}

namespace {
bool Inside(const QString& dir, const QString& tree) {
    if (dir.isEmpty() || tree.isEmpty())
        return false;
    const QString canonicalDir = QFileInfo(dir).canonicalFilePath();
    const QString canonicalTree = QFileInfo(tree).canonicalFilePath();
    // An empty canonical path means the tree does not exist; without that test two missing folders
    // would compare equal. The added slash keeps a sibling out: /src/build-old is not inside
    // /src/build.
    return !canonicalTree.isEmpty() &&
           (canonicalDir == canonicalTree || canonicalDir.startsWith(canonicalTree + u'/'));
}
} // namespace

QStringList GuideCandidates(const GuidePlaces& places, bool french) {
    const bool inBuildTree = Inside(places.programDir, places.buildDir);
    QStringList candidates;
    // With french true this runs true, then false, so every French place comes before the first
    // English one.
    for (const bool fr : {french, !french}) {
        const QString name = fr ? QStringLiteral("guide.fr") : QStringLiteral("guide");
        const QString html = name + QStringLiteral(".html");
        if (!places.programDir.isEmpty()) {
            const QDir program(places.programDir);
            candidates << QDir::cleanPath(program.filePath(html));
            candidates << QDir::cleanPath(
                program.filePath(QStringLiteral("../share/doc/velloran-loc/") + html));
        }
        if (inBuildTree) {
            candidates << QDir::cleanPath(QDir(places.guideBuildDir).filePath(html));
            candidates << QDir::cleanPath(
                QDir(places.sourceDir)
                    .filePath(QStringLiteral("docs/") + name + QStringLiteral(".md")));
        }
    }
    return candidates;
}

QString FindGuide(const GuidePlaces& places, bool french) {
    for (const QString& candidate : GuideCandidates(places, french)) {
        if (QFileInfo(candidate).isFile())
            return candidate;
    }
    return {};
}

bool UserLanguageIsFrench() {
    return QLocale().language() == QLocale::French;
}

} // namespace velloran
