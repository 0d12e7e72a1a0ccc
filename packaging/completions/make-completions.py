#!/usr/bin/env python3
"""Shell completions (bash, zsh, fish) and the man page's command sections for dorvel-isp-cli,
made from the program's own --help at build time so that they follow every new command and option.

    make-completions.py PROGRAM OUTDIR

writes OUTDIR/dorvel-isp-cli (bash), OUTDIR/_dorvel-isp-cli (zsh), OUTDIR/dorvel-isp-cli.fish and
OUTDIR/dorvel-isp-cli-commands.h2m (help2man's include file).
"""
import os
import re
import subprocess
import sys
from dataclasses import dataclass, field

NAME = "dorvel-isp-cli"


@dataclass
class Option:
    names: list  # every spelling: -o, --out
    takes_value: bool
    help: str


@dataclass
class Command:
    path: list  # the subcommand words that lead here, [] for the program
    help: str = ""
    text: str = ""  # the whole --help output
    options: list = field(default_factory=list)
    commands: list = field(default_factory=list)  # of Command


def sections(text):
    """The lines of each titled section of a help text ("Options:", "Subcommands:")."""
    found, title = {}, None
    for line in text.splitlines():
        heading = re.match(r"^([A-Z][A-Za-z ]*):\s*$", line)
        if heading:
            title = heading.group(1)
            found[title] = []
        elif title and line.strip():
            found[title].append(line)
    return found


def entries(lines):
    """(first column, description) of each entry; a line indented deeper continues the last one."""
    result = []
    for line in lines:
        match = re.match(r"^  (\S.*?)(?:\s{2,}(.*))?$", line)
        if match and not line.startswith("   "):
            result.append([match.group(1).strip(), (match.group(2) or "").strip()])
        elif result:
            result[-1][1] = (result[-1][1] + " " + line.strip()).strip()
    return result


def parse_option(column, description):
    spellings, _, rest = column.partition(" ")
    names = [name for name in spellings.split(",") if name.startswith("-")]
    value = rest.strip()
    # "TEXT", "INT=0", "TEXT ... Excludes: --all" take a value; "[SETTINGS]" only with "=", and
    # "Excludes: --verbose" is no value at all.
    takes_value = bool(value) and not value.startswith(("Excludes", "["))
    return Option(names, takes_value, description)


def read_command(program, path, description):
    result = subprocess.run([program, *path, "--help"], capture_output=True, text=True, timeout=60)
    if result.returncode != 0:
        sys.exit(f"{program} {' '.join(path)} --help failed ({result.returncode}): {result.stderr}")
    command = Command(path, description, result.stdout)
    found = sections(result.stdout)
    command.options = [parse_option(c, d) for c, d in entries(found.get("Options", []))]
    for word, help_text in entries(found.get("Subcommands", [])):
        command.commands.append(read_command(program, path + [word], help_text))
    return command


def walk(command):
    yield command
    for child in command.commands:
        yield from walk(child)


def long_names(options):
    return [name for option in options for name in option.names]


def valued_names(options):
    return [name for option in options if option.takes_value for name in option.names]


def bash(root):
    # bash has no empty key: the program itself is "@", a command "@ records", and so on.
    key = lambda c: " ".join(["@"] + c.path)
    rows = list(walk(root))
    def table(name, values_of):
        body = "".join(f'    ["{key(c)}"]="{" ".join(values_of(c))}"\n' for c in rows)
        return f"declare -gA {name}=(\n{body})\n"
    return (
        f"# bash completion for {NAME}, made from its --help when it was built.\n"
        + table("_dorvel_isp_cli_commands", lambda c: [" ".join(s.path[-1:]) for s in c.commands])
        + table("_dorvel_isp_cli_options", lambda c: long_names(c.options))
        + table("_dorvel_isp_cli_valued", lambda c: valued_names(c.options))
        + r"""
_dorvel_isp_cli() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]} at=@ i word
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        if [[ " ${_dorvel_isp_cli_commands[$at]} " == *" $word "* ]]; then
            at="$at $word"
        fi
    done
    if [[ " ${_dorvel_isp_cli_valued[$at]} " == *" $prev "* ]]; then
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
        return
    fi
    mapfile -t COMPREPLY < <(compgen -W \
        "${_dorvel_isp_cli_commands[$at]} ${_dorvel_isp_cli_options[$at]}" -- "$cur")
}
complete -o filenames -F _dorvel_isp_cli dorvel-isp-cli
""")


def quote_single(text):
    return "'" + text.replace("'", "'\\''") + "'"


def zsh(root):
    lines = [f"#compdef {NAME}", f"# zsh completion for {NAME}, made from its --help when it was built.", ""]
    lines.append("local -A commands options valued")
    for c in walk(root):
        at = quote_single("-" + " ".join(c.path))
        lines.append(f"commands[{at}]={quote_single(' '.join(s.path[-1] for s in c.commands))}")
        lines.append(f"options[{at}]={quote_single(' '.join(long_names(c.options)))}")
        lines.append(f"valued[{at}]={quote_single(' '.join(valued_names(c.options)))}")
    lines.append(r"""
local at=- i word
for ((i = 2; i < CURRENT; i++)); do
    word=${words[i]}
    if (( ${${(s: :)commands[$at]}[(Ie)$word]} )); then
        [[ $at == - ]] && at=-$word || at="$at $word"
    fi
done
if (( ${${(s: :)valued[$at]}[(Ie)${words[CURRENT-1]}]} )); then
    _files
    return
fi
compadd -- ${(s: :)commands[$at]} ${(s: :)options[$at]}
""")
    return "\n".join(lines)


def fish(root):
    lines = [f"# fish completion for {NAME}, made from its --help when it was built.",
             f"complete -c {NAME} -f"]
    for c in walk(root):
        if c.path:
            seen = " ".join(c.path[:-1])
            condition = ("__fish_use_subcommand" if len(c.path) == 1
                         else f"__fish_seen_subcommand_from {seen}")
            lines.append(f"complete -c {NAME} -n {quote_single(condition)} -a {c.path[-1]} "
                         f"-d {quote_single(c.help)}")
        condition = (f"__fish_seen_subcommand_from {c.path[-1]}" if c.path
                     else "__fish_use_subcommand")
        for option in c.options:
            spellings = " ".join(f"-l {n[2:]}" if n.startswith("--") else f"-s {n[1:]}"
                                 for n in option.names)
            value = " -r -F" if option.takes_value else ""
            lines.append(f"complete -c {NAME} -n {quote_single(condition)} {spellings}{value} "
                         f"-d {quote_single(option.help)}")
    return "\n".join(lines) + "\n"


def roff(text):
    return "\n".join(("\\&" + line if line.startswith((".", "'")) else line)
                     .replace("\\", "\\\\").replace("\\\\&", "\\&").replace("-", "\\-")
                     for line in text.splitlines())


def h2m(root):
    parts = ["[COMMANDS]"]
    for c in walk(root):
        if not c.path:
            continue
        parts.append(f".SS {' '.join(c.path)}")
        parts.append(".nf")
        parts.append(roff(c.text.rstrip()))
        parts.append(".fi")
    return "\n".join(parts) + "\n"


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    program, outdir = sys.argv[1], sys.argv[2]
    root = read_command(program, [], "")
    os.makedirs(outdir, exist_ok=True)
    outputs = {NAME: bash(root), f"_{NAME}": zsh(root), f"{NAME}.fish": fish(root),
               f"{NAME}-commands.h2m": h2m(root)}
    for name, text in outputs.items():
        with open(os.path.join(outdir, name), "w", encoding="utf-8") as out:
            out.write(text)


if __name__ == "__main__":
    main()
