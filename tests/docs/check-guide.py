#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Checks the user's guide, the README and the keyboard maps.

    check-guide.py SOURCE_DIR KEYMAPS_DIR SIM            check
    check-guide.py --update SOURCE_DIR KEYMAPS_DIR       write the maps and the man pages' key
                                                         tables
    check-guide.py --faults SOURCE_DIR KEYMAPS_DIR SIM   the check itself: it passes on a copy of
                                                         the pages, and fails on each of a few
                                                         faults

KEYMAPS_DIR holds what velloran-keymaps made at build time (keys-us.svg, keys-fr.svg,
keys.en.man, keys.fr.man). The check fails when:
- a committed picture docs/keys-*.svg differs from the one the build made;
- the key tables of the manual pages (between the keymaps marks) differ from the built ones;
- a manual page shown by man on a terminal (66 to 138 columns) gives a warning, or shows its
  table of function keys with a rule above the header or a blank row inside (where the table
  meets the end of a page, so at some widths only);
- a relative link or picture of the guide (both languages) or the README names a file that does
  not exist, or an anchor (#...) that is no heading of the file it points into;
- a picture the guide shows is not a PNG or SVG file, or an SVG that does not parse;
- the guide's HTML pages that are installed with the program, where F1 opens them
  (packaging/guide-html.py, run by this interpreter, which needs python3-markdown), show a
  picture that is not embedded, or link to an anchor they lack or to a file that the Windows
  zip, or the Debian package's documentation folder, does not hold beside them;
- an option that `SIM --help` (the built velloran-unit-sim) or `scripts/run --help` prints is not
  in the guide (in each language, as code);
- a command of the guide (in code) names a program or script of this project that does not
  exist (the programs are those with a manual page in docs/man), or gives it an option its
  --help does not list (velloran-loc takes none).
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree

PAGES = ["README.md", "docs/guide.md", "docs/guide.fr.md"]
MAPS = ["keys-us.svg", "keys-fr.svg"]
MAN = {"docs/man/velloran-loc.1.in": "keys.en.man", "docs/man/velloran-loc.fr.1.in": "keys.fr.man"}
BEGIN = '.\\" keymaps begin'
END = '.\\" keymaps end'

LINK = re.compile(r"(!?)\[((?:[^\[\]]|\[[^\]]*\])*)\]\(\s*<?([^)\s>]+)>?(?:\s+\"[^\"]*\")?\s*\)")
HTML_SRC = re.compile(r"<(?:img|a)\s[^>]*(?:src|href)=\"([^\"]+)\"")
FENCE = re.compile(r"^(```|~~~)")


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def man_block(text, path):
    lines = text.split("\n")
    try:
        start, end = lines.index(BEGIN), lines.index(END)
    except ValueError:
        raise SystemExit(f"{path}: the marks {BEGIN!r} and {END!r} are missing")
    return start, end, "\n".join(lines[start + 1 : end]) + "\n"


def slug(heading):
    """The anchor a heading gets: lower case, punctuation dropped, blanks to hyphens."""
    text = re.sub(r"`|\*\*|\*|_(?=\w)|(?<=\w)_", "", heading.strip().lower())
    text = re.sub(r"\[([^\]]*)\]\([^)]*\)", r"\1", text)
    text = re.sub(r"[^\w\- ]", "", text)
    return text.replace(" ", "-")


def anchors(path):
    seen = {}
    result = set()
    in_fence = False
    for line in read(path).splitlines():
        if FENCE.match(line):
            in_fence = not in_fence
            continue
        m = re.match(r"^#{1,6}\s+(.*?)\s*#*\s*$", line)
        if m and not in_fence:
            base = slug(m.group(1))
            n = seen.get(base, 0)
            seen[base] = n + 1
            result.add(base if n == 0 else f"{base}-{n}")
    return result


def links(path):
    """(line number, is picture, target) of every Markdown and HTML link outside code."""
    in_fence = False
    for number, line in enumerate(read(path).splitlines(), 1):
        if FENCE.match(line):
            in_fence = not in_fence
            continue
        if in_fence:
            continue
        line = re.sub(r"`[^`]*`", "", line)
        for m in LINK.finditer(line):
            yield number, m.group(1) == "!", m.group(3)
        for m in HTML_SRC.finditer(line):
            yield number, "<img" in m.group(0), m.group(1)


def check_picture(path):
    if path.endswith(".svg"):
        try:
            ElementTree.parse(path)
        except ElementTree.ParseError as e:
            return f"does not parse: {e}"
    elif path.endswith(".png"):
        with open(path, "rb") as f:
            if f.read(8) != b"\x89PNG\r\n\x1a\n":
                return "is not a PNG file"
    else:
        return "is neither a PNG nor an SVG picture"
    return None


def check_links(source):
    errors = []
    for page in PAGES:
        page_path = os.path.join(source, page)
        if not os.path.exists(page_path):
            errors.append(f"{page}: missing")
            continue
        for number, picture, target in links(page_path):
            if re.match(r"^[a-z][a-z0-9+.-]*:", target):
                continue  # an address elsewhere (https:, mailto:)
            file_part, _, fragment = target.partition("#")
            where = os.path.normpath(os.path.join(os.path.dirname(page_path), file_part))
            if file_part and not os.path.exists(where):
                errors.append(f"{page}:{number}: {target}: no such file")
                continue
            if picture:
                problem = check_picture(where)
                if problem:
                    errors.append(f"{page}:{number}: the picture {target} {problem}")
            if fragment:
                into = where if file_part else page_path
                if not into.endswith(".md"):
                    errors.append(f"{page}:{number}: {target}: an anchor into a non-Markdown file")
                elif fragment not in anchors(into):
                    errors.append(f"{page}:{number}: {target}: no heading #{fragment}")
    return errors


GUIDES = ["docs/guide.md", "docs/guide.fr.md"]
# What lies beside the pages where they are installed, and what their link to the README becomes.
INSTALLED = {
    "the zip": ("README.txt", {"guide.html", "guide.fr.html", "README.txt", "LISEZMOI.txt", "LICENSE"}),
    "the Debian package": ("README.md", {"guide.html", "guide.fr.html", "README.md", "copyright",
                                         "changelog.gz"}),
}


def check_html(source):
    errors = []
    script = os.path.join(source, "packaging", "guide-html.py")
    with tempfile.TemporaryDirectory(prefix="check-guide-html-") as tmp:
        for (where, (readme, beside)), guide in [(i, g) for i in INSTALLED.items() for g in GUIDES]:
            out = os.path.join(tmp, "page.html")
            r = subprocess.run([sys.executable, script, os.path.join(source, guide), out, readme],
                               capture_output=True, text=True)
            if r.returncode != 0:
                errors.append(f"{guide}: guide-html.py failed: {r.stderr.strip()}")
                continue
            page = read(out)
            ids = set(re.findall(r' id="([^"]+)"', page))
            for src in re.findall(r'<img [^>]*src="([^"]+)"', page):
                if not src.startswith("data:"):
                    errors.append(f"{guide}: HTML: the picture {src} is not embedded")
            for href in re.findall(r'<a [^>]*href="([^"]+)"', page):
                name, _, fragment = href.partition("#")
                if re.match(r"^[a-z][a-z0-9+.-]*:", href):
                    continue
                if name and name not in beside:
                    errors.append(f"{guide}: HTML: a link to {href}, which {where} does not hold")
                elif not name and fragment not in ids:
                    errors.append(f"{guide}: HTML: a link to #{fragment}, no such anchor")
    return errors


OPTION = re.compile(r"(?<![\w-])(--[a-z][a-z0-9-]*|-[a-zA-Z])(?![\w-])")
CODE_SPAN = re.compile(r"`([^`]+)`")


def help_options(command):
    """The options a program's --help names: every --long one, and the short ones it gives
    beside a long one ("--quiet, -q")."""
    r = subprocess.run(command + ["--help"], capture_output=True, text=True, timeout=30)
    if r.returncode != 0:
        raise SystemExit(f"{' '.join(command)} --help failed ({r.returncode}): {r.stderr}")
    found = set()
    for line in r.stdout.splitlines():
        for m in OPTION.finditer(line):
            beside_long = re.search(r"--[a-z][a-z0-9-]*,\s*" + m.group(1), line)
            if m.group(1).startswith("--") or beside_long:
                found.add(m.group(1))
    return found


def code_of(path):
    """(line number, text) of every code span and every line of a fenced block."""
    in_fence = False
    for number, line in enumerate(read(path).splitlines(), 1):
        if FENCE.match(line):
            in_fence = not in_fence
            continue
        if in_fence:
            yield number, line
        else:
            for m in CODE_SPAN.finditer(line):
                yield number, m.group(1)


def check_commands(pages, source, sim):
    """pages: where the guides are read (a copy in --faults); source: the tree whose scripts and
    manual pages say what exists."""
    programs = {
        name[: -len(".1.in")]
        for name in os.listdir(os.path.join(source, "docs", "man"))
        if name.endswith(".1.in") and not name.endswith(".fr.1.in")
    }
    options = {
        "velloran-unit-sim": help_options([sim]),
        "scripts/run": help_options([os.path.join(source, "scripts", "run")]),
        "velloran-loc": set(),
    }
    errors = []
    for guide in GUIDES:
        path = os.path.join(pages, guide)
        code = list(code_of(path))
        shown = {m.group(1) for _, text in code for m in OPTION.finditer(text)}
        for program in ("velloran-unit-sim", "scripts/run"):
            for option in sorted(options[program] - shown):
                errors.append(f"{guide}: {program} --help lists {option}, the guide does not")
        for number, text in code:
            words = text.split()
            if not words:
                continue
            first = words[0]
            if first == "man" and len(words) > 1 and words[1].startswith("velloran-"):
                if words[1] not in programs:
                    errors.append(f"{guide}:{number}: `{text}`: no manual page {words[1]}")
                continue
            if first.startswith("scripts/"):
                if not os.access(os.path.join(source, first), os.X_OK):
                    errors.append(f"{guide}:{number}: `{text}`: no script {first}")
                    continue
                program = first
            else:
                name = first[len("build/"):] if first.startswith("build/") else first
                name = name[: -len(".exe")] if name.endswith(".exe") else name
                if not name.startswith("velloran-"):
                    continue  # another program (sudo, netsh, kill, ...)
                if name not in programs:
                    errors.append(f"{guide}:{number}: `{text}`: no program {name}")
                    continue
                program = name
            known = options.get(program)
            if known is None:
                continue  # a script whose options are not checked
            for word in words[1:]:
                option = word.split("=", 1)[0]
                if OPTION.fullmatch(option) and option not in known:
                    errors.append(f"{guide}:{number}: `{text}`: {program} has no option {option}")
    return errors


def check_fresh(source, made):
    errors = []
    for name in MAPS:
        committed = os.path.join(source, "docs", name)
        built = read(os.path.join(made, name))
        if not os.path.exists(committed):
            errors.append(f"docs/{name}: missing (cmake --build build --target update-keymaps)")
        elif read(committed) != built:
            errors.append(
                f"docs/{name}: differs from what the build makes from the key tables "
                "(cmake --build build --target update-keymaps)"
            )
    for page, name in MAN.items():
        text = read(os.path.join(source, page))
        _, _, block = man_block(text, page)
        if block != read(os.path.join(made, name)):
            errors.append(
                f"{page}: the key tables differ from what the build makes "
                "(cmake --build build --target update-keymaps)"
            )
    return errors


TABLE_HEADER = re.compile(r"\s*(Function|Fonction)\s+US\s")


def check_man_render(source):
    errors = []
    for page in MAN:
        path = os.path.join(source, page)
        for width in range(66, 139, 8):
            env = dict(os.environ, MANWIDTH=str(width), LC_ALL="C.UTF-8")
            r = subprocess.run(["man", "--warnings", "-E", "UTF-8", "-l", path], env=env,
                               capture_output=True, text=True, timeout=30)
            lines = r.stdout.splitlines()
            header = [i for i, line in enumerate(lines) if TABLE_HEADER.match(line)]
            problem = None
            if r.returncode != 0 or r.stderr:
                problem = f"man says: {r.stderr.strip() or r.returncode}"
            elif len(header) != 1:
                problem = "no table of function keys"
            else:
                h = header[0]
                rows = lines[h + 2 : h + 18]
                if h > 0 and "\u2502" in lines[h - 1]:
                    problem = "a rule above the table's header"
                elif [row.split()[0] if row.split() else "" for row in rows] != [
                    f"F{n}" for n in range(16)
                ]:
                    problem = "a blank or missing row in the table"
            if problem:
                errors.append(f"{page}: shown by man at {width} columns: {problem}")
                break
    return errors


def update(source, made):
    for name in MAPS:
        with open(os.path.join(source, "docs", name), "w", encoding="utf-8") as f:
            f.write(read(os.path.join(made, name)))
    for page, name in MAN.items():
        path = os.path.join(source, page)
        text = read(path)
        start, end, _ = man_block(text, page)
        lines = text.split("\n")
        block = read(os.path.join(made, name)).rstrip("\n").split("\n")
        with open(path, "w", encoding="utf-8") as f:
            f.write("\n".join(lines[: start + 1] + block + lines[end:]))
    print("updated docs/keys-us.svg, docs/keys-fr.svg and the manual pages' key tables")


def copy_pages(source, to):
    """The files the check reads, and every picture the pages show."""
    names = PAGES + list(MAN) + [f"docs/{name}" for name in MAPS]
    names.append("packaging/guide-html.py")
    for page in PAGES:
        for _, _, target in links(os.path.join(source, page)):
            file_part = target.partition("#")[0]
            if file_part and not re.match(r"^[a-z][a-z0-9+.-]*:", target):
                names.append(os.path.normpath(os.path.join(os.path.dirname(page), file_part)))
    for name in sorted(set(names)):
        os.makedirs(os.path.dirname(os.path.join(to, name)), exist_ok=True)
        shutil.copyfile(os.path.join(source, name), os.path.join(to, name))


def edit(path, old, new):
    text = read(path)
    if old not in text:
        raise SystemExit(f"faults: {old!r} is not in {path}")
    with open(path, "w", encoding="utf-8") as f:
        f.write(text.replace(old, new, 1))


def faults(source, made, sim):
    """Each fault on a fresh copy, with the message the check must give."""
    cases = [
        ("a key of a map changed", "docs/keys-us.svg", ">F11<", ">F12<", "docs/keys-us.svg: differs"),
        ("a row of a man page's table changed", "docs/man/velloran-loc.fr.1.in", "F31#Z#W",
         "F31#Z#Z", "velloran-loc.fr.1.in: the key tables differ"),
        ("a man page's table kept (a blank row where a page would end)",
         "docs/man/velloran-loc.1.in", "tab(#) nokeep;\nl l l6", "tab(#);\nl l l6",
         # What man then shows depends on its groff: 1.22 (Debian 12) leaves a blank row
         # where a page would end, 1.23 (Debian 13) does not; the stale table is found on both.
         ("velloran-loc.1.in: the key tables differ", "?a blank or missing row in the table")),
        ("a picture renamed in the guide", "docs/guide.md", "](guide/no-answer.png)",
         "](guide/no-answers.png)", "guide/no-answers.png: no such file"),
        ("an anchor that is no heading", "docs/guide.fr.md", "(#3-le-pare-feu)",
         "(#3-pare-feu)", "no heading #3-pare-feu"),
        ("a link to the other language broken", "README.md", "(docs/guide.fr.md)",
         "(docs/guide-fr.md)", "docs/guide-fr.md: no such file"),
        ("an option of the simulated unit left out", "docs/guide.fr.md", "| `--no-answer` |",
         "| no answer |", "velloran-unit-sim --help lists --no-answer, the guide does not"),
        ("an option of scripts/run misspelt", "docs/guide.md", "`scripts/run --help`",
         "`scripts/run --usage`", "scripts/run has no option --usage"),
        ("a command that does not exist", "docs/guide.md", "`build/velloran-unit-sim`",
         "`build/velloran-unitsim`", "no program velloran-unitsim"),
    ]
    failed = 0
    with tempfile.TemporaryDirectory(prefix="check-guide-") as tmp:
        clean = os.path.join(tmp, "clean")
        copy_pages(source, clean)
        errors = check_fresh(clean, made) + check_links(clean)
        errors += check_commands(clean, source, sim) + check_man_render(clean)
        print(("ok   " if not errors else "FAIL ") + "the copy passes")
        failed += bool(errors)
        for e in errors:
            print("     " + e)
        for what, path, old, new, expected in cases:
            copy = os.path.join(tmp, "fault")
            shutil.rmtree(copy, ignore_errors=True)
            shutil.copytree(clean, copy)
            edit(os.path.join(copy, path), old, new)
            errors = check_fresh(copy, made) + check_links(copy)
            errors += check_commands(copy, source, sim)
            if path.startswith("docs/man/"):  # (rendering takes a while)
                errors += check_man_render(copy)
            expected = (expected,) if isinstance(expected, str) else expected
            # "?text": an error that may or may not come, after the ones that must.
            required = [e for e in expected if not e.startswith("?")]
            optional = [e[1:] for e in expected if e.startswith("?")]
            found = (
                len(required) <= len(errors) <= len(required) + len(optional)
                and all(e in error for e, error in zip(required, errors))
                and all(e in error for e, error in zip(optional, errors[len(required):]))
            )
            print(("ok   " if found else "FAIL ") + what)
            if not found:
                failed += 1
                print("     expected the errors " + repr(expected) + ", got: " + repr(errors))
    sys.exit(1 if failed else 0)


def main():
    args = sys.argv[1:]
    if args and args[0] == "--update":
        update(*args[1:])
        return
    if args and args[0] == "--faults":
        faults(*args[1:])
        return
    if len(args) != 3:
        raise SystemExit(__doc__)
    source, made, sim = args
    errors = (
        check_fresh(source, made)
        + check_links(source)
        + check_html(source)
        + check_commands(source, source, sim)
        + check_man_render(source)
    )
    for e in errors:
        print(e)
    if errors:
        sys.exit(1)
    count = sum(1 for page in PAGES for _ in links(os.path.join(source, page)))
    print(
        f"{count} links and pictures in {len(PAGES)} pages, the maps, the man pages' tables, the "
        "HTML guide, and the guide's commands and options: ok"
    )


if __name__ == "__main__":
    main()
