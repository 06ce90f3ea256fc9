#!/usr/bin/env python3
"""Makes the documentation that comes with a build: HTML pages of the project's Markdown files.

  readme_html.py SOURCE_DIR BUILD_DIR

README.md becomes BUILD_DIR/README.html (the launcher's "Help" opens it), docs/host-protocol.md
BUILD_DIR/docs/host-protocol.html and bench/README.md BUILD_DIR/bench/README.html. Links between these
pages point at their .html names; a link to any other file of the source tree points at that file
where it lies. With Debian's python3-markdown the pages are rendered; without it each page shows its
Markdown text as it is, so a build never lacks its documentation.
"""
import html
import os
import re
import sys
from pathlib import Path

PAGES = ["README.md", "docs/host-protocol.md", "bench/README.md"]

PAGE_TOP = """<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>{title}</title>
<style>
body {{ font-family: sans-serif; max-width: 60em; margin: 1em auto; padding: 0 1em; line-height: 1.4; }}
pre, code {{ font-family: monospace; background: #f4f4f4; }}
pre {{ padding: 0.5em; overflow-x: auto; }}
table {{ border-collapse: collapse; }}
th, td {{ border: 1px solid #bbb; padding: 0.2em 0.5em; vertical-align: top; text-align: left; }}
</style>
</head>
<body>
"""
PAGE_END = "</body>\n</html>\n"

LINK = re.compile(r'(href=")([^"]*)(")')
# A fence's words after its language ("```json session") mark examples for the project's own checks;
# the renderer takes a fence with one word only.
FENCE_WORDS = re.compile(r"^(\s*(?:```+|~~~+)[ \t]*[\w+-]+)[ \t]+[^\n`]*$", re.M)
MARKDOWN_LINK = re.compile(r"(\]\()([^)\s]+)(\))")


def page_name(page):
    return page[:-3] + ".html"


def link_target(target, page, source):
    """Where a link of `page` leads in the build: another page by its .html name, a file of the
    source tree by its own address, anything else (a web address, an anchor) as written."""
    if not target or re.match(r"^[A-Za-z][A-Za-z0-9+.-]*:", target) or target.startswith(("#", "/")):
        return target
    path, hash_, anchor = target.partition("#")
    linked = os.path.normpath(os.path.join(os.path.dirname(page), html.unescape(path)))
    if linked in PAGES:
        relative = os.path.relpath(page_name(linked), os.path.dirname(page) or ".")
        return relative + hash_ + anchor
    return (source / linked).resolve().as_uri() + hash_ + anchor


def rendered(text, page, source):
    import markdown

    text = FENCE_WORDS.sub(r"\1", text)
    body = markdown.markdown(text, extensions=["tables", "fenced_code", "sane_lists"], output_format="html5")
    return LINK.sub(
        lambda m: m.group(1) + html.escape(link_target(html.unescape(m.group(2)), page, source)) + m.group(3), body)


def plain(text, page, source):
    text = MARKDOWN_LINK.sub(lambda m: m.group(1) + link_target(m.group(2), page, source) + m.group(3), text)
    return "<pre>\n" + html.escape(text, quote=False) + "</pre>\n"


def main():
    source, build = Path(sys.argv[1]).resolve(), Path(sys.argv[2])
    try:
        import markdown  # noqa: F401

        convert = rendered
    except ImportError:
        print("readme_html.py: python3-markdown is not installed; the pages show their Markdown text",
              file=sys.stderr)
        convert = plain
    for page in PAGES:
        text = (source / page).read_text(encoding="utf-8")
        first = next((line for line in text.splitlines() if line.startswith("#")), page)
        out = build / page_name(page)
        out.parent.mkdir(parents=True, exist_ok=True)
        tmp = out.with_name(out.name + ".tmp")
        tmp.write_text(PAGE_TOP.format(title=html.escape(first.lstrip("#").strip())) + convert(text, page, source) +
                       PAGE_END, encoding="utf-8")
        os.replace(tmp, out)


if __name__ == "__main__":
    main()
