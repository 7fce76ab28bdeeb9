#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Checks the built manual pages, in English and in French: each renders with man and groff
without a warning and has the usual sections, and both pages of velloran-unit-sim list exactly
the options of its --help, each with the default that --help gives.

    check-man.py UNIT_SIM PAGE_DIR
"""
import os
import re
import shutil
import subprocess
import sys

sim, page_dir = sys.argv[1], sys.argv[2]
# Per language: the pages' suffix, their section headings, and how OPTIONS gives a default.
languages = {
    "en": (".1", ["NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS", "EXAMPLES",
                  "SEE ALSO"], "Default: {}."),
    "fr": (".fr.1", ["NOM", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "CODE DE RETOUR", "EXEMPLES",
                     "VOIR AUSSI"], "Par défaut : {}."),
}
failed = False


def check(what, ok, detail=""):
    global failed
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        failed = True
        if detail:
            print("     " + detail.rstrip().replace("\n", "\n     "))


for tool, package in (("man", "man-db"), ("groff", "groff-base")):
    if shutil.which(tool) is None:
        print(f"FAIL {tool} is missing (package {package}; scripts/deps installs it)")
        sys.exit(1)

env = dict(os.environ, LC_ALL="C.UTF-8", MANWIDTH="80", MAN_KEEP_FORMATTING="")


def run(*args):
    return subprocess.run(args, capture_output=True, text=True, env=env)


def preprocessors(path):
    """groff's options for the preprocessors that the page's first line asks for ('\\" t for
    tbl), as man reads them; groff itself does not read that line (groff 1.23 says "tbl
    preprocessor failed, or it or soelim was not run" for a table without -t)."""
    with open(path, encoding="utf-8") as f:
        first = f.readline()
    m = re.match(r"^'\\\" ([egprtv]+)\s*$", first)
    return ["-" + letter for letter in m.group(1)] if m else []


def plain_text(path):
    """The page as man shows it, without overstrike or colour, its minus signs, hyphens and
    no-break spaces as plain ASCII."""
    r = run("groff", "-k", *preprocessors(path), "-man", "-Tutf8", "-P", "-cbou", path)
    return r.stdout.translate({0x2212: "-", 0x2010: "-", 0xA0: " "})


for language, (suffix, sections, _) in languages.items():
    for name in ("velloran-loc", "velloran-unit-sim"):
        page = name + suffix
        path = os.path.join(page_dir, page)
        if not os.path.isfile(path):
            check(f"{page} is built", False, path)
            continue
        # What man-db does when it shows the page (and what lintian runs), with its warnings.
        r = run("man", "--warnings", "-E", "UTF-8", "-l", "-Tutf8", "-Z", path)
        check(f"{page}: man -l renders it without a message",
              r.returncode == 0 and not r.stderr, r.stderr)
        with open(path, encoding="utf-8") as f:
            tables = re.search(r"^\.TS", f.read(), re.M)
        if tables:
            check(f"{page}: its first line asks for tbl, as it has tables",
                  "-t" in preprocessors(path))
        r = run("groff", "-k", *preprocessors(path), "-ww", "-z", "-man", path)
        check(f"{page}: groff -ww -z has no warning", r.returncode == 0 and not r.stderr,
              r.stderr)
        text = plain_text(path)
        missing = [s for s in sections if not re.search(rf"^{s}$", text, re.M)]
        check(f"{page}: has the sections {', '.join(sections)}", not missing,
              "missing: " + ", ".join(missing))


def help_options(text):
    """{name: default or None} from --help: entries start with two spaces and a dash, and
    continue on lines indented further."""
    entries = re.findall(r"^  (-\S.*(?:\n   +\S.*)*)", text, re.M)
    options = {}
    for entry in entries:
        tag = re.split(r"  +| [A-Z]", entry, maxsplit=1)[0]  # "--quiet, -q" or "--listen"
        default = re.search(r"\(default ([^;)]+)", " ".join(entry.split()))
        for name in re.findall(r"-{1,2}[a-z][a-z-]*", tag):
            options[name] = default.group(1) if default else None
    return options


def man_options(text):
    """{name: paragraph} from the OPTIONS section of the rendered page: a tag line indented
    by 7 columns, its paragraph indented further."""
    section = re.search(r"^OPTIONS\n(.*?)^\S", text, re.M | re.S)
    options = {}
    if not section:
        return options
    for tag, body in re.findall(r"^ {7}(-\S.*)\n((?: {8,}\S.*\n|\n)*)", section.group(1), re.M):
        paragraph = " ".join(body.split())
        for name in re.findall(r"(?:^|, )(-{1,2}[a-z][a-z-]*)", tag):
            options[name] = paragraph
    return options


r = run(sim, "--help")
check("velloran-unit-sim --help exits with 0", r.returncode == 0, r.stderr)
listed = help_options(r.stdout)
check("--help lists options", len(listed) > 0, r.stdout)
for language, (suffix, _, default_text) in languages.items():
    page = "velloran-unit-sim" + suffix
    documented = man_options(plain_text(os.path.join(page_dir, page)))
    check(f"{page} and --help list the same options",
          set(listed) == set(documented),
          f"only in --help: {sorted(set(listed) - set(documented))}\n"
          f"only in the page: {sorted(set(documented) - set(listed))}")
    for name, default in sorted(listed.items()):
        if default is None or name not in documented:
            continue
        check(f"{page} gives {name} the default of --help ({default})",
              default_text.format(default) in documented[name], documented[name])

if failed:
    print("check-man: the manual pages have faults (above)")
sys.exit(1 if failed else 0)
