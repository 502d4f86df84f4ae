#!/usr/bin/env python3
"""Keeps src/platform/ a layer of operating-system glue that imports nothing above it.

  check_platform_layering.py SRC_ROOT LINKS_FILE
  check_platform_layering.py --self-test

Includes: every file under SRC_ROOT/platform may include system headers,
"platform/..." headers and headers next to it inside platform/; a quoted
include of anything else, or an angle include naming a folder of SRC_ROOT
other than platform, is refused (also inside __has_include).

Links: LINKS_FILE is written by CMake at configure time; its lines are
  platform<TAB>TARGET            a target defined under src/platform
  app<TAB>TARGET                 a target defined elsewhere under src
  link<TAB>TARGET<TAB>ITEM       one item of a platform target's link libraries
An item naming an app target, or any quor_ target that is not a platform
target, is refused.

Exit status 0 when nothing is refused, 1 otherwise (each finding on stderr).
"""

import os
import re
import sys
import tempfile

SOURCE_SUFFIXES = (".c", ".cc", ".cpp", ".cxx", ".h", ".hh", ".hpp", ".hxx", ".ipp", ".inc", ".inl")
INCLUDE_RE = re.compile(r'^\s*#\s*(?:include|include_next|import)\s*([<"])([^>"]+)[>"]', re.M)
HAS_INCLUDE_RE = re.compile(r'__has_include(?:_next)?\s*\(\s*([<"])([^>"]+)[>"]')
NAME_RE = re.compile(r"[A-Za-z0-9_.+-]+(?:::[A-Za-z0-9_.+-]+)*")


def strip_comments(text):
    # Block and line comments, keeping line breaks so line numbers stay right.
    text = re.sub(r"/\*.*?\*/", lambda m: "\n" * m.group(0).count("\n"), text, flags=re.S)
    return re.sub(r"//[^\n]*", "", text)


def line_of(text, offset):
    return text.count("\n", 0, offset) + 1


def include_findings(src_root):
    platform = os.path.join(src_root, "platform")
    top_level = {name for name in os.listdir(src_root) if name != "platform"}
    findings = []
    scanned = 0
    for folder, _, files in os.walk(platform):
        for name in sorted(files):
            if not name.endswith(SOURCE_SUFFIXES):
                continue
            path = os.path.join(folder, name)
            scanned += 1
            with open(path, encoding="utf-8", errors="replace") as f:
                text = strip_comments(f.read())
            hits = [(m.start(), m.group(1), m.group(2)) for m in INCLUDE_RE.finditer(text)]
            hits += [(m.start(), m.group(1), m.group(2)) for m in HAS_INCLUDE_RE.finditer(text)]
            for offset, quote, target in sorted(hits):
                target = target.strip()
                first = target.split("/", 1)[0]
                if quote == '"':
                    if target.startswith("platform/"):
                        continue
                    beside = os.path.realpath(os.path.join(folder, target))
                    if os.path.exists(beside) and beside.startswith(os.path.realpath(platform) + os.sep):
                        continue
                    refused = True
                else:
                    refused = first in top_level
                if refused:
                    rel = os.path.relpath(path, src_root)
                    quoted = f'"{target}"' if quote == '"' else f"<{target}>"
                    findings.append(f"src/{rel}:{line_of(text, offset)}: includes {quoted} from outside src/platform")
    return scanned, findings


def link_findings(links_file):
    platform_targets, app_targets, links = set(), set(), []
    with open(links_file, encoding="utf-8") as f:
        for line in f:
            parts = line.rstrip("\n").split("\t")
            if parts[0] == "platform" and len(parts) == 2:
                platform_targets.add(parts[1])
            elif parts[0] == "app" and len(parts) == 2:
                app_targets.add(parts[1])
            elif parts[0] == "link" and len(parts) == 3:
                links.append((parts[1], parts[2]))
    findings = []
    for target, item in links:
        # Items linked from another folder carry "::@(<id>)" markers; generator
        # expressions wrap names ($<LINK_ONLY:x>); every name inside counts.
        cleaned = re.sub(r"::@(\([^)]*\))?", " ", item)
        for name in NAME_RE.findall(cleaned):
            if name in platform_targets:
                continue
            if name in app_targets or name.startswith("quor_"):
                findings.append(f"target {target} links {name}, which is not a platform target")
    return len(platform_targets), findings


def check(src_root, links_file):
    scanned, findings = include_findings(src_root)
    targets, more = link_findings(links_file)
    findings += more
    if scanned == 0:
        findings.append(f"no source files found under {src_root}/platform")
    if targets == 0:
        findings.append(f"no platform targets listed in {links_file}")
    return findings


def self_test():
    # A small tree with one file of each kind, and the findings it must give.
    files = {
        "platform/a/a.hpp": '#include "platform/b/b.hpp"\n#include <string>\n#include "a_impl.hpp"\n',
        "platform/a/a_impl.hpp": "// #include \"commands/command_table.hpp\" (a comment)\n",
        "platform/a/a.cpp": '#include "platform/a/a.hpp"\n#include "commands/command_table.hpp"\n',
        "platform/b/b.hpp": "#include <config/context.hpp>\n#if __has_include(\"shell/app.hpp\")\n#endif\n",
        "platform/b/b.cpp": '#include "../../shell/app.hpp"\n',
        "commands/command_table.hpp": "",
        "config/context.hpp": "",
        "shell/app.hpp": "",
    }
    links = (
        "platform\tquor_a\nplatform\tquor_b\napp\tquor_commands\napp\tquor_shell\n"
        "link\tquor_a\tquor_b\nlink\tquor_a\tPkgConfig::GTK\nlink\tquor_a\tThreads::Threads\n"
        "link\tquor_b\t$<LINK_ONLY:quor_commands>\nlink\tquor_b\t::@(0x55);quor_shell;::@\n"
        "link\tquor_b\tquor_tests_support\n"
    )
    expected = {
        "src/platform/a/a.cpp:2: includes \"commands/command_table.hpp\" from outside src/platform",
        "src/platform/b/b.hpp:1: includes <config/context.hpp> from outside src/platform",
        "src/platform/b/b.hpp:2: includes \"shell/app.hpp\" from outside src/platform",
        "src/platform/b/b.cpp:1: includes \"../../shell/app.hpp\" from outside src/platform",
        "target quor_b links quor_commands, which is not a platform target",
        "target quor_b links quor_shell, which is not a platform target",
        "target quor_b links quor_tests_support, which is not a platform target",
    }
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, "src")
        for rel, text in files.items():
            path = os.path.join(src, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
        links_file = os.path.join(tmp, "links.txt")
        with open(links_file, "w", encoding="utf-8") as f:
            f.write(links)
        got = set(check(src, links_file))
    if got != expected:
        for line in sorted(expected - got):
            print(f"self-test: missed: {line}", file=sys.stderr)
        for line in sorted(got - expected):
            print(f"self-test: unexpected: {line}", file=sys.stderr)
        return 1
    return 0


def main(argv):
    if argv[1:] == ["--self-test"]:
        return self_test()
    if len(argv) != 3:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    findings = check(argv[1], argv[2])
    for line in findings:
        print(line, file=sys.stderr)
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
