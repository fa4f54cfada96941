#!/usr/bin/python3
"""Writes a program's manual page from the help texts it prints.

Usage: man_page.py PROGRAM SUMMARY OUT [--subcommands]   (OUT ending in .gz: compressed)

PROGRAM --help gives the about line, the usage and the option (and command)
tables; PROGRAM --version the version line. With --subcommands every command
of the table but "help" gets a section from `PROGRAM help COMMAND`.
"""
import gzip
import re
import subprocess
import sys

ROW = re.compile(r"^ {2,}(\S.*?)(?: {2,}(\S.*))?$")


def roff(text):
    text = text.replace("\\", "\\e").replace("-", "\\-")
    return "\\&" + text if text[:1] in (".", "'") else text


def printed(program, *args):
    return subprocess.run([program, *args], check=True, capture_output=True, text=True).stdout


def blocks(help_text):
    """The about line, the usage and the tables ({title: [(term, text)]}) of a help text."""
    about, usage, tables, title = [], "", {}, None
    for line in help_text.splitlines():
        if line.startswith("Usage: "):
            usage = line[len("Usage: "):]
        elif line.endswith(":") and not line.startswith(" "):
            title = line[:-1]
            tables[title] = []
        elif title and line.strip():
            row = ROW.match(line)
            if not row:
                sys.exit(f"man_page.py: cannot read the row {line!r}")
            tables[title].append((row.group(1), row.group(2) or ""))
        elif not usage and line.strip():
            about.append(line.strip())
    return " ".join(about), usage, tables


def table(out, rows):
    for term, text in rows:
        out.append(".TP")
        out.append(f"\\fB{roff(term)}\\fR")
        if text:
            out.append(roff(text))


def main():
    program, summary, path = sys.argv[1:4]
    subcommands = "--subcommands" in sys.argv[4:]
    name_line = printed(program, "--version").split()
    name, version = name_line[0], name_line[1]
    about, usage, tables = blocks(printed(program, "--help"))
    out = [f'.TH {roff(name.upper())} 1 "" "OrvoPlenk {version}" "User Commands"',
           ".SH NAME", f"{roff(name)} \\- {roff(summary)}",
           ".SH SYNOPSIS", f".B {roff(usage)}", ".SH DESCRIPTION", roff(about)]
    for title, rows in tables.items():
        out.append(f".SH {roff(title.upper())}")
        table(out, rows)
    if subcommands:
        for command, _ in tables.get("Commands", []):
            if command == "help":
                continue
            sub_about, sub_usage, sub_tables = blocks(printed(program, "help", command))
            out += [f".SH {roff(name.upper() + ' ' + command.upper())}", roff(sub_about), ".PP", f".B {roff(sub_usage)}"]
            for rows in sub_tables.values():
                table(out, rows)
    page = ("\n".join(out) + "\n").encode("utf-8")
    if path.endswith(".gz"):
        # No name and no time in the header, so the same texts give the same bytes.
        with open(path, "wb") as f, gzip.GzipFile(filename="", mode="wb", compresslevel=9, fileobj=f, mtime=0) as z:
            z.write(page)
    else:
        with open(path, "wb") as f:
            f.write(page)


main()
