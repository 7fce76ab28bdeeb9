// SPDX-License-Identifier: GPL-3.0-or-later
// Where the user's guide lies: installed as HTML with the program, or in the tree the program
// was built in.
#pragma once

#include <QString>
#include <QStringList>

namespace velloran {

struct GuidePlaces {
    // The folder of the running program.
    QString programDir;
    // The build tree and the repository the program was built from; looked at only when the
    // program runs from inside that build tree.
    QString buildDir;
    QString guideBuildDir; // where the build made the HTML pages
    QString sourceDir;
};

// The places of this program: its own folder, and the build tree it was built in.
GuidePlaces ProgramGuidePlaces();

// The files to try, best first: the user's language first (guide.fr.html or guide.html), then
// the other; in each language beside the program (the Windows zip and installer), in
// ../share/doc/velloran-loc (the Debian package), and from a build tree its HTML pages and then
// the repository's docs/guide*.md.
QStringList GuideCandidates(const GuidePlaces& places, bool french);

// The first candidate that exists as a file; empty when there is none.
QString FindGuide(const GuidePlaces& places, bool french);

// The user's language is French (the program's default locale).
bool UserLanguageIsFrench();

} // namespace velloran
