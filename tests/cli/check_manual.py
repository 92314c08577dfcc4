#!/usr/bin/env python3
"""The manual page lists the same options as the tool's --help, each with the
same short form, value name and default.

    check_manual.py PROGRAM MANUAL
"""
import re
import subprocess
import sys

TAG = re.compile(r"^(?:-(?P<short>\w), )?--(?P<long>[\w-]+)(?: (?P<value>\S+))?$")


def help_options(program):
    text = subprocess.run([program, "--help"], check=True, capture_output=True, text=True).stdout
    entries = []
    for line in text.splitlines():
        m = re.match(r"^  (-\w, |    )--\S+", line)
        if m:
            entries.append(line.strip())
        elif entries and re.match(r"^ {10,}\S", line):
            entries[-1] += " " + line.strip()
        elif not line.startswith(" "):
            entries.append(None)
    options = {}
    for entry in filter(None, entries):
        tag, _, text = re.split(r"( {2,})", entry, maxsplit=1)
        m = TAG.match(tag)
        default = re.search(r"\(default: ([^)]*)\)", text)
        value = default.group(1) if default else None
        if value:
            value = re.sub(r", here \d+$", "", value)
        options[m.group("long")] = (m.group("short"), m.group("value"), value)
    return options


def manual_options(path):
    lines = open(path, encoding="utf-8").read().splitlines()

    def plain(s):
        return re.sub(r"\\f[BIRP]", "", s).replace("\\-", "-").replace("\\e", "\\")

    options = {}
    i = 0
    while i < len(lines):
        if lines[i] == ".TP" and i + 1 < len(lines):
            m = TAG.match(plain(lines[i + 1]))
            if m:
                body = []
                i += 2
                while i < len(lines) and not lines[i].startswith("."):
                    body.append(plain(lines[i]))
                    i += 1
                default = re.search(r"Default: (.*)\.$", " ".join(body))
                options[m.group("long")] = (m.group("short"), m.group("value"),
                                            default.group(1) if default else None)
                continue
        i += 1
    return options


def main():
    program, manual = sys.argv[1:3]
    wanted, written = help_options(program), manual_options(manual)
    problems = []
    for name in sorted(set(wanted) | set(written)):
        if name not in written:
            problems.append(f"--{name} is in --help but not in the manual")
        elif name not in wanted:
            problems.append(f"--{name} is in the manual but not in --help")
        elif wanted[name] != written[name]:
            problems.append(f"--{name}: --help says {wanted[name]}, the manual {written[name]}")
    if len(wanted) < 10:
        problems.append(f"only {len(wanted)} options read from --help")
    for p in problems:
        print(p, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
