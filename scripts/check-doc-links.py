#!/usr/bin/env python3
"""Checks that every path README.md and docs/*.md name exists in the checkout.

What is checked:
- every relative Markdown link or image, [text](target) and ![text](target): the target
  (relative to the page's folder) must exist, and a #anchor must name a heading of the target
  page (of the same page for a bare #anchor);
- every backticked path in the text and every word of a fenced code block that starts with a
  folder or file at the top of the repository (`agent/core/SipAgent.h`, `scripts/test.sh`,
  `LICENSE`). A backticked command counts by its first word (`scripts/demo/journey.sh BUILD`).
  A glob (`tests/webcall-e2e/sipp/*.xml`) must match at least one path.

What is not a repository path, and so not checked: anything that does not start with a
top-level name (`Download/update.ovix`, `objects/`, `BUILD/journey`, `/usr/bin/ovix`, `~/ovix`,
bare file names such as `ovix.ini`), URLs, and paths under folders that git ignores, which the
build or a run makes (`build/default/...`, `webcall/tests/browser/node_modules`).
"""
import glob
import os
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def tracked_top_names():
    out = subprocess.run(["git", "-C", ROOT, "ls-files"], capture_output=True, text=True,
                         check=True).stdout
    return {line.split("/", 1)[0] for line in out.splitlines() if line}


def ignored(path):
    return subprocess.run(["git", "-C", ROOT, "check-ignore", "-q", "--no-index", path]).returncode == 0


def heading_anchors(page):
    anchors = set()
    in_fence = False
    with open(page, encoding="utf-8") as f:
        for line in f:
            if line.startswith("```"):
                in_fence = not in_fence
            elif not in_fence and line.startswith("#"):
                title = line.lstrip("#").strip().lower()
                anchors.add(re.sub(r"[^\w\- ]", "", title).replace(" ", "-"))
    return anchors


LINK = re.compile(r"!?\[[^\]]*\]\(([^)\s]+)\)")
CODE = re.compile(r"`([^`]+)`")
PATH_CHARS = re.compile(r"^[\w./*+@-]+$")


def check_path(path, tops):
    """None when the text is no repository path or the path exists, else the reason."""
    path = path.rstrip(".,;:)")
    if not path or not PATH_CHARS.match(path) or path.startswith(("/", "./", "../")):
        return None
    if path.split("/", 1)[0] not in tops:
        return None
    full = os.path.join(ROOT, path)
    if ignored(path):
        return None
    if "*" in path:
        return None if glob.glob(full) else "matches nothing"
    return None if os.path.exists(full) else "does not exist"


def check_text(paragraph, rel_page, page, tops, faults):
    """Links and backticked paths of one paragraph; a backticked text may span its lines."""
    if not paragraph:
        return
    text = "".join(line for _, line in paragraph)
    starts = [number for number, line in paragraph for _ in line]  # line of each character

    def where(offset):
        return f"{rel_page}:{starts[min(offset, len(starts) - 1)]}"

    for match in LINK.finditer(text):
        target = match.group(1)
        if re.match(r"^[a-z][a-z0-9+.-]*:", target):
            continue  # http:, https:, mailto:
        file_part, _, anchor = target.partition("#")
        dest = os.path.normpath(os.path.join(os.path.dirname(page), file_part)) if file_part else page
        if not os.path.exists(dest):
            faults.append(f"{where(match.start())}: link {target}: does not exist")
        elif anchor and dest.endswith(".md") and anchor not in heading_anchors(dest):
            faults.append(f"{where(match.start())}: link {target}: no such heading")
    for match in CODE.finditer(text):
        words = match.group(1).split()
        if not words:
            continue
        reason = check_path(words[0], tops)
        if reason:
            faults.append(f"{where(match.start())}: `{' '.join(words)}`: {reason}")


def main():
    tops = tracked_top_names() | {"docs"}
    pages = [os.path.join(ROOT, "README.md")] + sorted(glob.glob(os.path.join(ROOT, "docs", "*.md")))
    faults = []
    for page in pages:
        rel_page = os.path.relpath(page, ROOT)
        with open(page, encoding="utf-8") as f:
            lines = f.readlines()
        in_fence = False
        paragraph = []  # (line number, text) of the paragraph being read
        for number, line in enumerate(lines + ["\n"], 1):
            if line.startswith("```") or not line.strip():
                check_text(paragraph, rel_page, page, tops, faults)
                paragraph = []
                if line.startswith("```"):
                    in_fence = not in_fence
                continue
            if in_fence:
                for word in line.split():
                    reason = check_path(word, tops)
                    if reason:
                        faults.append(f"{rel_page}:{number}: {word}: {reason}")
            else:
                paragraph.append((number, line))
    for fault in faults:
        print(fault, file=sys.stderr)
    if faults:
        print(f"{len(faults)} path(s) in the documentation do not exist", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
