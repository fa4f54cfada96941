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

# What the help texts leave out: a line for each option they print without one (by command, ""
# for the program's own options), and the FILES, EXIT STATUS, EXAMPLES and SEE ALSO sections.
RECORDINGS = "$(xdg-user-dir VIDEOS)/OrvoPlenk/"
SETTINGS = "${XDG_DATA_HOME:-~/.local/share}/OrvoPlenk/"
PAGES = {
    "orvoplenk": {
        "options": {
            ("record", "--out <OUT>"): "The new project folder to record into (NAME.orvoplenk); it must not exist yet",
            ("record", "--system-audio"): "Also record what the computer plays (the default sound output's monitor)",
            ("record", "--microphone"): "Also record the default microphone",
            ("record", "--camera"): "Also record the default camera into a camera movie of the project",
            ("stitch", "--out <OUT>"): "The new project folder the scenes go into",
            ("import", "--out <OUT>"): "The new project folder made from the video",
            ("captions", "--out <OUT>"): "The SubRip (.srt) file to write",
            ("captions", "--track <TRACK>"): "The project's audio track to transcribe, counted from 0",
            ("captions", "--language <LANGUAGE>"): "The language spoken (a whisper.cpp language code), or auto to "
                                                   "let the model tell",
            ("guide", "--out <OUT>"): "The guide to write: an .html page, or a .vtt chapter track",
            ("guide", "--language <LANGUAGE>"): "The language of the guide's own texts",
            ("review", "--out <OUT>"): "The review folder to write (NAME.orvoview)",
            ("review", "--language <LANGUAGE>"): "The language of the review page",
            ("review", "--long-edge <LONG_EDGE>"): "Set the longest side of the review's movie in pixels, preserving "
                                                   "aspect ratio",
            ("serve-review", "--listen <LISTEN>"): "The address and port to serve on; port 0 takes a free one",
            ("render", "--out <FILE>"): "The movie to write: .mp4 (H.264 and AAC) or .gif",
        },
        "files": [
            (RECORDINGS, "Where the editor puts new takes (~/Videos/OrvoPlenk/ without xdg-user-dir)."),
            (SETTINGS + "app.json", "The editor's settings, which the command line does not read."),
            (SETTINGS + "screen-share.json", "On Wayland, the desktop's permission to record the screen again "
                                              "without its dialog."),
        ],
        "exit": [("0", "The command did its work."), ("1", "It failed; standard error says why."),
                 ("2", "The command line was not understood; standard error shows the usage.")],
        "examples": [
            ("Record five seconds of the main display with the microphone:",
             "orvoplenk record --out ~/demo.orvoplenk --duration 5 --microphone"),
            ("Export the take as a movie, a GIF and an illustrated guide:",
             "orvoplenk render ~/demo.orvoplenk --out ~/demo.mp4\n"
             "orvoplenk render ~/demo.orvoplenk --out ~/demo.gif --long-edge 960\n"
             "orvoplenk guide ~/demo.orvoplenk --out ~/demo.html"),
            ("Share it for review on this computer:",
             "orvoplenk review ~/demo.orvoplenk --out ~/demo.orvoview\n"
             "orvoplenk serve-review ~/demo.orvoview"),
        ],
        "see_also": ["orvo-ui(1)", "orvo-mcp(1)", "ffmpeg(1)", "xdg-user-dir(1)"],
    },
    "orvo-mcp": {
        "options": {},
        "files": [
            (SETTINGS + "screen-share.json", "On Wayland, the desktop's permission to record the screen again "
                                              "without its dialog (capture mode)."),
        ],
        "exit": [("0", "The client closed the server's standard input."),
                 ("1", "The server could not start: the project or the output is unusable; standard error says why."),
                 ("2", "The command line was not understood; standard error shows the usage.")],
        "examples": [
            ("Serve one project to an AI client, each export replacing one movie:",
             "orvo-mcp --project ~/demo.orvoplenk --out ~/demo-mcp.mp4 --assets ~/Pictures"),
            ("The same entry in a client's MCP configuration:",
             '{"mcpServers": {"orvoplenk": {"command": "orvo-mcp",\n'
             '  "args": ["--project", "/home/me/demo.orvoplenk", "--out", "/home/me/demo-mcp.mp4"]}}}'),
        ],
        "see_also": ["orvoplenk(1)", "orvo-ui(1)"],
    },
    "orvo-ui": {
        "options": {},
        "files": [
            (RECORDINGS, "Where new takes go unless the settings name another folder "
                         "(~/Videos/OrvoPlenk/ without xdg-user-dir)."),
            (SETTINGS + "app.json", "The editor's settings: language, export and recording defaults, the window."),
            (SETTINGS + "screen-share.json", "On Wayland, the desktop's permission to record the screen again "
                                              "without its dialog."),
        ],
        "exit": [("0", "The window was closed."), ("1", "The editor could not start (no display, no OpenGL 4.5, "
                                                          "a project that cannot be opened); standard error says why.")],
        "examples": [
            ("Open the editor's home screen:", "orvo-ui"),
            ("Open a project directly:", "orvo-ui ~/Videos/OrvoPlenk/demo.orvoplenk"),
        ],
        "see_also": ["orvoplenk(1)", "orvo-mcp(1)", "zenity(1)"],
    },
}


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


def table(out, rows, missing=None):
    """Rows of terms and texts; an option whose text is none, or only its default and values,
    takes its line from `missing`, and one found in neither stops the build."""
    for term, text in rows:
        if (not text or text.startswith("[")) and missing is not None and term.startswith("-"):
            key = term.split(", ")[-1]
            if key not in missing:
                sys.exit(f"man_page.py: no text for the option {term!r}")
            text = f"{missing[key]} {text}".strip()
        out.append(".TP")
        out.append(f"\\fB{roff(term)}\\fR")
        if text:
            out.append(roff(text))


def sections(out, page):
    """FILES, EXIT STATUS, EXAMPLES and SEE ALSO."""
    out.append(".SH FILES")
    for path, text in page["files"]:
        out += [".TP", f"\\fI{roff(path)}\\fR", roff(text)]
    out.append(".SH EXIT STATUS")
    for status, text in page["exit"]:
        out += [".TP", f"\\fB{status}\\fR", roff(text)]
    out.append(".SH EXAMPLES")
    for text, commands in page["examples"]:
        out += [".PP", roff(text), ".PP", ".RS 4", ".EX"]
        out += [roff(line) for line in commands.split("\n")]
        out += [".EE", ".RE"]
    out.append(".SH SEE ALSO")
    out.append(",\n".join(f"\\fB{roff(ref[:ref.index('(')])}\\fR{ref[ref.index('('):]}" for ref in page["see_also"]))


def main():
    program, summary, path = sys.argv[1:4]
    subcommands = "--subcommands" in sys.argv[4:]
    name_line = printed(program, "--version").split()
    name, version = name_line[0], name_line[1]
    about, usage, tables = blocks(printed(program, "--help"))
    page = PAGES[name]
    own = {term: text for (command, term), text in page["options"].items() if command == ""}
    # The page is UTF-8 (its texts have curly quotes and dashes): said so for man and groff.
    out = ['.\\" -*- coding: UTF-8 -*-', f'.TH {roff(name.upper())} 1 "" "OrvoPlenk {version}" "User Commands"',
           ".SH NAME", f"{roff(name)} \\- {roff(summary)}",
           ".SH SYNOPSIS", f".B {roff(usage)}", ".SH DESCRIPTION", roff(about)]
    for title, rows in tables.items():
        out.append(f".SH {roff(title.upper())}")
        table(out, rows, own if title == "Options" else None)
    if subcommands:
        for command, _ in tables.get("Commands", []):
            if command == "help":
                continue
            sub_about, sub_usage, sub_tables = blocks(printed(program, "help", command))
            out += [f".SH {roff(name.upper() + ' ' + command.upper())}", roff(sub_about), ".PP", f".B {roff(sub_usage)}"]
            missing = {term: text for (sub, term), text in page["options"].items() if sub == command}
            for title, rows in sub_tables.items():
                table(out, rows, missing if title == "Options" else None)
    sections(out, page)
    text = ("\n".join(out) + "\n").encode("utf-8")
    if path.endswith(".gz"):
        # No name and no time in the header, so the same texts give the same bytes.
        with open(path, "wb") as f, gzip.GzipFile(filename="", mode="wb", compresslevel=9, fileobj=f, mtime=0) as z:
            z.write(text)
    else:
        with open(path, "wb") as f:
            f.write(text)


main()
