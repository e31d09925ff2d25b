#!/usr/bin/env python3
"""Keeps README.md and docs/*.md true to the tree.

python3 scripts/check-docs.py [--root DIR]

Fails (exit 1, one line per fault naming file and line) when a relative link
or its #anchor does not resolve, when code names a project path that does not
exist or a corvane program that the build does not make, or when an option
written after a project program or script is not one of its options. The rules
are in docs/development.md, "Checking the docs".
"""
import argparse
import glob
import os
import re
import sys

# Words that run the command after them.
WRAPPERS = {"sudo", "pkexec", "exec", "env", "time", "bash", "sh", "python3", "nohup", "setsid"}
PATTERN_MARKS = ("<", "{", "*", "$", "...")
LINK = re.compile(r"!?\[[^\]]*\]\(([^)\s]+)\)")
CODE_SPAN = re.compile(r"(`+)(.+?)\1", re.S)
OPTION = re.compile(r"^--([A-Za-z][A-Za-z0-9_-]*)")
PROGRAM = re.compile(r"^corvane(?:[-_][a-z0-9_-]+)?$")


def slug(heading):
    """The anchor GitHub gives a heading."""
    text = re.sub(r"\[([^\]]*)\]\([^)]*\)", r"\1", heading.strip())
    text = re.sub(r"[^\w\- ]", "", text.lower())
    return text.replace(" ", "-")


class Document:
    """A Markdown file split into prose (code blanked, line numbers kept), its
    code (fenced blocks, indented blocks, code spans) and its anchors."""

    def __init__(self, path):
        self.path = path
        lines = open(path, encoding="utf-8").read().split("\n")
        prose = []
        self.code = []  # (line number, command text)
        self.anchors = set()
        fenced = False
        indented = False
        block = []  # (line number, text) of the current code block
        previous_blank = True
        for number, line in enumerate(lines, 1):
            if line.lstrip().startswith("```"):
                if fenced:
                    self._add_block(block)
                    block = []
                fenced = not fenced
                prose.append("")
                continue
            starts_indented = line.startswith("    ") or line.startswith("\t")
            if fenced or (starts_indented and (indented or previous_blank)) or (indented and not line.strip()):
                indented = not fenced
                block.append((number, line))
                prose.append("")
                previous_blank = not line.strip()
                continue
            if indented:
                self._add_block(block)
                block = []
                indented = False
            heading = re.match(r"^#{1,6}\s+(.*?)\s*#*\s*$", line)
            if heading:
                self._add_anchor(slug(heading.group(1)))
            prose.append(line)
            previous_blank = not line.strip()
        self._add_block(block)
        self.prose = "\n".join(prose)
        for match in CODE_SPAN.finditer(self.prose):
            self.code.append((self.line_of(match.start()), match.group(2).replace("\n", " ")))
        # Code spans hold no links: blank them, keeping the line breaks.
        self.prose = CODE_SPAN.sub(lambda m: re.sub(r"[^\n]", " ", m.group(0)), self.prose)

    def _add_anchor(self, base):
        anchor, n = base, 0
        while anchor in self.anchors:
            n += 1
            anchor = "%s-%d" % (base, n)
        self.anchors.add(anchor)

    def _add_block(self, block):
        """A code block's commands: a line indented past the block's own
        indentation, or after a line ending in a backslash, continues it."""
        lines = [(n, text) for n, text in block if text.strip()]
        if not lines:
            return
        base = min(len(text) - len(text.lstrip()) for _, text in lines)
        continues = False
        for number, text in lines:
            deeper = len(text) - len(text.lstrip()) > base
            if (deeper or continues) and self.code:
                self.code[-1] = (self.code[-1][0], self.code[-1][1] + " " + text.strip().rstrip("\\"))
            else:
                self.code.append((number, text.strip().rstrip("\\")))
            continues = text.rstrip().endswith("\\")

    def line_of(self, offset):
        return self.prose.count("\n", 0, offset) + 1

    def links(self):
        for match in LINK.finditer(self.prose):
            yield self.line_of(match.start()), match.group(1)


def commands(text):
    """Splits code into commands (at &&, ||, ;, and | outside brackets) of
    words, quotes kept together."""
    out, words, word = [], [], ""
    quote, depth, i = None, 0, 0
    while i < len(text):
        c = text[i]
        if quote:
            word += c
            if c == quote:
                quote = None
        elif c in "'\"":
            quote = c
            word += c
        elif c.isspace():
            if word:
                words.append(word)
            word = ""
        elif c in "&;|" and (c != "|" or depth == 0):
            if word:
                words.append(word)
            word = ""
            if words:
                out.append(words)
            words = []
            while i + 1 < len(text) and text[i + 1] in "&|":
                i += 1
        else:
            depth += c == "["
            depth -= c == "]"
            word += c
        i += 1
    if word:
        words.append(word)
    if words:
        out.append(words)
    return out


class Tree:
    """What the source tree holds: top folders, build targets and the options
    each program and script declares."""

    def __init__(self, root):
        self.root = root
        self.tops = {e for e in os.listdir(root) if os.path.isdir(os.path.join(root, e)) and e != ".git"}
        self.targets = {}  # name -> folder of its main source, or None
        lists = glob.glob(os.path.join(root, "**", "CMakeLists.txt"), recursive=True)
        lists += glob.glob(os.path.join(root, "cmake", "*.cmake"))
        for path in lists:
            if os.path.relpath(path, root).split(os.sep)[0].startswith("build"):
                continue
            text = open(path, encoding="utf-8").read()
            for match in re.finditer(r"add_executable\(\s*([A-Za-z0-9_-]+)\s+([^\s)]+)", text):
                source = os.path.join(os.path.dirname(path), match.group(2))
                folder = os.path.dirname(source) if "$" not in source else os.path.dirname(path)
                self.targets[match.group(1)] = folder
            for match in re.finditer(r"add_custom_target\(\s*([A-Za-z0-9_-]+)", text):
                self.targets.setdefault(match.group(1), None)
        self._options = {}

    def program_options(self, name):
        if name not in self._options:
            options, benchmark = {"--help"}, False
            folder = self.targets.get(name)
            for path in glob.glob(os.path.join(folder, "*.[ch]*")) if folder else []:
                text = open(path, encoding="utf-8", errors="replace").read()
                options.update(re.findall(r'"(--[A-Za-z][A-Za-z0-9_-]*)', text))
                benchmark = benchmark or "benchmark/benchmark.h" in text
            self._options[name] = (options, benchmark)
        return self._options[name]

    def program_accepts(self, name, option):
        options, benchmark = self.program_options(name)
        return option in options or (benchmark and option.startswith("--benchmark_"))

    def script_accepts(self, path, option):
        stem = os.path.splitext(path)[0]
        for text in (open(p, encoding="utf-8").read() for p in glob.glob(stem + ".*") if os.path.isfile(p)):
            if re.search(re.escape(option) + r"(?![A-Za-z0-9_-])", text):
                return True
            # A script that hands its arguments on to a program accepts that program's options.
            for line in text.split("\n"):
                if '"$@"' in line:
                    for word in re.findall(r"corvane[A-Za-z0-9_-]*", line):
                        if word in self.targets and self.program_accepts(word, option):
                            return True
        return False

    def project_path(self, word):
        """The word as a path inside the tree, or None when it names none."""
        word = word.strip("'\"()[],;:")
        if word.startswith("-") and "=" in word:  # --option=VALUE
            word = word.split("=", 1)[1].strip("'\"")
        while word.startswith("./") or word.startswith("../"):
            word = word.split("/", 1)[1]
        if "/" not in word or any(mark in word for mark in PATTERN_MARKS) or word.startswith(("/", "~")):
            return None
        top = word.split("/", 1)[0]
        if top not in self.tops or top.startswith("build") or top == "run":
            return None
        return word

    def exists(self, path):
        full = os.path.join(self.root, path)
        return os.path.exists(full) or bool(glob.glob(glob.escape(full.rstrip("/")) + ".*"))


def check_links(doc, docs, faults):
    for line, target in doc.links():
        if re.match(r"^[a-z][a-z0-9+.-]*:", target):
            continue
        path, _, anchor = target.partition("#")
        full = os.path.normpath(os.path.join(os.path.dirname(doc.path), path)) if path else doc.path
        if not os.path.exists(full):
            faults.append((doc.path, line, "link to a missing file: " + target))
            continue
        if anchor:
            if full not in docs and full.endswith(".md"):
                docs[full] = Document(full)
            if full not in docs or anchor not in docs[full].anchors:
                faults.append((doc.path, line, "link to a missing heading: " + target))


def check_command(tree, words, report):
    i = 0
    while i < len(words) and (words[i] in WRAPPERS or re.match(r"^[A-Z_][A-Z0-9_]*=", words[i])):
        i += 1
    if i == len(words):
        return
    first = words[i].rstrip(":")
    program = script = None
    path = tree.project_path(first)
    name = os.path.basename(first)
    if path and os.path.isfile(os.path.join(tree.root, path)):
        script = os.path.join(tree.root, path)
    elif PROGRAM.match(name) and ("/" in first or "_" not in name) and not first.startswith(("/", "~")):
        if name in tree.targets:
            program = name
        else:
            report("no such program in the build: " + name)
    after_target = False
    for word in words[i + 1:]:
        word = word.strip("[]()")
        option = OPTION.match(word)
        if option:
            after_target = option.group(0) == "--target"
            option = option.group(0)
            if program and not tree.program_accepts(program, option):
                report("%s has no option %s" % (program, option))
            if script and not tree.script_accepts(script, option):
                report("%s has no option %s" % (os.path.relpath(script, tree.root), option))
        elif after_target and PROGRAM.match(word) and word not in tree.targets:
            report("no such target in the build: " + word)


def check_code(tree, doc, faults):
    for line, text in doc.code:
        def report(message, line=line):
            faults.append((doc.path, line, message))
        for words in commands(text):
            for word in words:
                path = tree.project_path(word)
                if path and not tree.exists(path):
                    report("no such file in the tree: " + path)
            check_command(tree, words, report)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--root", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."),
                        help="the tree to check (default: this script's checkout)")
    root = os.path.abspath(parser.parse_args().root)
    tree = Tree(root)
    paths = [os.path.join(root, "README.md")] + sorted(glob.glob(os.path.join(root, "docs", "*.md")))
    docs = {path: Document(path) for path in paths if os.path.isfile(path)}
    faults = []
    for path in paths:
        if path not in docs:
            faults.append((path, 0, "missing"))
            continue
        found = []
        check_links(docs[path], docs, found)
        check_code(tree, docs[path], found)
        faults += sorted(found, key=lambda fault: fault[1])
    for path, line, message in faults:
        print("%s:%d: %s" % (os.path.relpath(path, root), line, message))
    sys.stdout.flush()
    if faults:
        print("check-docs: %d fault(s) in README.md and docs/" % len(faults))
        return 1
    print("check-docs: README.md and %d files in docs/: links and commands resolve" % (len(docs) - 1))
    return 0


if __name__ == "__main__":
    sys.exit(main())
