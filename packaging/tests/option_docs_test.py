#!/usr/bin/env python3
"""Checks that a program's manual page and bash completion offer exactly the
options its --help text lists, and names what is missing on either side.

    option_docs_test.py PROGRAM MANPAGE COMPLETION
"""
import re
import subprocess
import sys

# Accepted by both programs but left out of their usage texts.
UNLISTED = {"-h"}


def help_options(program):
    text = subprocess.run([program, "--help"], capture_output=True, text=True, check=True).stdout
    # Option rows start with two blanks and the option; example rows start
    # with a command name.
    return {m.group(1) for m in re.finditer(r"^  (--?[a-z0-9-]+)", text, re.M)}


def man_options(path):
    """Options named in the tag line of each .TP paragraph."""
    lines = open(path, encoding="utf-8").read().splitlines()
    found = set()
    for tag_line, line in zip(lines, lines[1:]):
        if tag_line.strip() == ".TP" and line.startswith(".B"):
            found |= set(re.findall(r"\\-(?:\\-[a-z0-9]+(?:\\-[a-z0-9]+)*|[a-z])\b", line))
    return {o.replace("\\-", "-") for o in found}


def completion_options(path, program):
    """What the completion offers after a lone "-", from bash itself."""
    name = program.rsplit("/", 1)[-1]
    script = (f'source "{path}"; COMP_WORDS=({name} -); COMP_CWORD=1; '
              f'"$(complete -p {name} | sed -E "s/.*-F ([^ ]+).*/\\1/")"; '
              'printf "%s\\n" "${COMPREPLY[@]}"')
    out = subprocess.run(["bash", "-c", script], capture_output=True, text=True, check=True).stdout
    return set(out.split())


def compare(what, documented, listed):
    missing = sorted(listed - documented)
    extra = sorted(documented - listed - UNLISTED)
    for option in missing:
        print(f"{what}: {option} is in --help but missing here")
    for option in extra:
        print(f"{what}: {option} is not in --help")
    return not missing and not extra


def main():
    program, manpage, completion = sys.argv[1:4]
    listed = help_options(program)
    if not listed:
        print(f"no options found in {program} --help")
        return 1
    man_ok = compare(manpage, man_options(manpage), listed)
    completion_ok = compare(completion, completion_options(completion, program), listed)
    return 0 if man_ok and completion_ok else 1


if __name__ == "__main__":
    sys.exit(main())
