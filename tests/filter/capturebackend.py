#!/usr/bin/python3
"""A CUPS backend that keeps what each job sends to the printer, one file
per run (CUPS runs it once per job and feeds it every document, banner
sheets included, in turn), and the arguments and environment the run was
given.

Device URI: capture:/DIRECTORY (any scheme the file is installed as).
Run number n of job J writes DIRECTORY/J-n.prn (the bytes) and
DIRECTORY/J-n.json, with the user id the run had. A `file://` device
writes nothing for a raw job and overwrites itself with every job; this one
keeps them all. While DIRECTORY/fail-once exists, the next run takes it
away, reads its job and asks CUPS to retry it at once, as a printer that
went away for a moment makes a backend do. As a module it reads the
captures back."""

import glob
import json
import os
import re
import sys

SCHEME = "capture"
FAIL_ONCE = "fail-once"
RETRY_CURRENT_JOB = 7  # CUPS_BACKEND_RETRY_CURRENT
ENVIRONMENT = ("CONTENT_TYPE", "FINAL_CONTENT_TYPE", "DEVICE_URI", "PRINTER")


def directory_of(uri):
    return uri.split(":", 1)[1]


def uri_for(directory):
    return "%s:%s" % (SCHEME, directory)


def run(argv):
    if len(argv) == 1:
        # Device discovery asks with no arguments.
        print('direct %s "Unknown" "Job capture"' % os.path.basename(argv[0]))
        return 0
    if len(argv) not in (6, 7):
        print("ERROR: usage: %s job-id user title copies options [file]" % argv[0],
              file=sys.stderr)
        return 1
    directory = directory_of(os.environ["DEVICE_URI"])
    job = argv[1]
    run_number = 1 + len(glob.glob(os.path.join(directory, "%s-*.json" % job)))
    base = os.path.join(directory, "%s-%d" % (job, run_number))
    source = open(argv[6], "rb") if len(argv) == 7 else sys.stdin.buffer
    try:
        os.remove(os.path.join(directory, FAIL_ONCE))
    except FileNotFoundError:
        pass
    else:
        with source:
            while source.read(1 << 16):
                pass
        return RETRY_CURRENT_JOB
    with source, open(base + ".prn", "wb") as out:
        while True:
            block = source.read(1 << 16)
            if not block:
                break
            out.write(block)
    # The description last: it tells a reader the bytes are complete.
    with open(base + ".json.part", "w") as f:
        json.dump({"argv": argv[1:], "uid": os.getuid(), "environment": {
            name: os.environ.get(name) for name in ENVIRONMENT}}, f)
    os.rename(base + ".json.part", base + ".json")
    return 0


def captures(directory, job):
    """[(bytes, description)] of every run of the job, in order."""
    found = []
    for path in glob.glob(os.path.join(directory, "%d-*.json" % job)):
        number = int(re.search(r"-(\d+)\.json$", path).group(1))
        with open(path) as f:
            description = json.load(f)
        with open(path[:-len(".json")] + ".prn", "rb") as f:
            found.append((number, f.read(), description))
    return [(data, description) for _, data, description in sorted(found, key=lambda c: c[0])]


if __name__ == "__main__":
    sys.exit(run(sys.argv))
