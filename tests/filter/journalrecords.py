"""The journal's rows as an auditor reads them: jobledger --get, and each
record line taken apart (backslash escapes undone, lines split at newlines
only, since a title may hold any other control character)."""

import subprocess

from stage import program


def parse_record(line):
    """A record line: blank-separated name=value, backslash escapes."""
    fields, name, cur, escaped = {}, None, "", False
    for c in line + " ":
        if escaped:
            cur, escaped = cur + c, False
        elif c == "\\":
            escaped = True
        elif c == "=" and name is None:
            name, cur = cur, ""
        elif c == " ":
            if name is not None:
                fields[name] = cur
            name, cur = None, ""
        else:
            cur += c
    return fields


def journal_records(journal, query, env=None):
    """The count jobledger --get prints and the records it lists."""
    out = subprocess.run([program("jobledger"), "--file", journal, "--get", query], env=env,
                         check=True, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL
                         ).stdout.decode()
    lines = out[:-1].split("\n") if out.endswith("\n") else [out]
    return int(lines[0].split("=", 1)[1]), [parse_record(line) for line in lines[1:]]
