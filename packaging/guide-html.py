#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The user's guide as one self-contained HTML page, installed with the program (beside it in
the Windows zip and installer, in the Debian package's documentation folder), where F1 opens it.

    guide-html.py GUIDE.md OUT.html [README]

Markdown by python3-markdown (tables, fenced code). Every picture is embedded (a data: address),
so the page needs no other file; headings get the anchors the Markdown pages link to (as a
repository's web view makes them); a link to the guide in the other language points to its
HTML page, and one to the README to README (README.txt unless given) beside it.
"""

import base64
import html
import os
import re
import sys

import markdown

TYPES = {".svg": "image/svg+xml", ".png": "image/png"}
# Links between the pages as they lie in the source -> in the zip.
RENAMED = {"guide.md": "guide.html", "guide.fr.md": "guide.fr.html", "../README.md": "README.txt"}


def slug(heading, separator="-"):
    """A heading's anchor: lower case, punctuation dropped, blanks to hyphens (Unicode kept)."""
    text = re.sub(r"<[^>]+>", "", html.unescape(heading)).strip().lower()
    text = re.sub(r"[^\w\- ]", "", text)
    return text.replace(" ", separator)


def embed(match, base):
    path = os.path.join(base, html.unescape(match.group(2)))
    kind = TYPES.get(os.path.splitext(path)[1])
    if kind is None or not os.path.exists(path):
        raise SystemExit(f"guide-html: cannot embed the picture {match.group(2)}")
    with open(path, "rb") as f:
        data = base64.b64encode(f.read()).decode("ascii")
    return f'{match.group(1)}"data:{kind};base64,{data}"'


def relink(match, renamed):
    target = html.unescape(match.group(2))
    name, hash_, fragment = target.partition("#")
    return f'{match.group(1)}"{html.escape(renamed.get(name, name) + hash_ + fragment)}"'


def main():
    source, out = sys.argv[1], sys.argv[2]
    renamed = dict(RENAMED)
    if len(sys.argv) > 3:
        renamed["../README.md"] = sys.argv[3]
    with open(source, encoding="utf-8") as f:
        text = f.read()
    text = re.sub(r"<!--.*?-->\n?", "", text, flags=re.S)
    title = re.search(r"^# (.*)$", text, flags=re.M).group(1)
    body = markdown.markdown(
        text,
        extensions=["tables", "fenced_code", "toc"],
        extension_configs={"toc": {"slugify": slug}},
    )
    base = os.path.dirname(os.path.abspath(source))
    body = re.sub(r'(<img [^>]*src=)"([^"]+)"', lambda m: embed(m, base), body)
    body = re.sub(r'(<a [^>]*href=)"([^"#:]+\.md(?:#[^"]*)?)"', lambda m: relink(m, renamed), body)
    language = "fr" if source.endswith(".fr.md") else "en"
    page = f"""<!DOCTYPE html>
<!-- SPDX-License-Identifier: GPL-3.0-or-later -->
<html lang="{language}">
<head>
<meta charset="utf-8">
<title>{html.escape(title)}</title>
<style>
body {{ font-family: Segoe UI, Tahoma, sans-serif; max-width: 62em; margin: 1em auto; padding: 0 1em; line-height: 1.4; }}
table {{ border-collapse: collapse; margin: 0.5em 0; }}
th, td {{ border: 1px solid #b0b0b0; padding: 0.3em 0.5em; vertical-align: top; text-align: left; }}
img {{ max-width: 100%; }}
code, pre {{ background: #f2f2f2; }}
pre {{ padding: 0.5em; overflow-x: auto; }}
</style>
</head>
<body>
{body}
</body>
</html>
"""
    with open(out, "w", encoding="utf-8", newline="\r\n") as f:
        f.write(page)


if __name__ == "__main__":
    main()
