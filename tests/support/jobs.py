"""Small real jobs for the tests: groff's PostScript of a few pages, each
page saying which it is."""

import subprocess


def body(n):
    return "Body text of sheet %d." % n


def groff_job(path, pages, setup=b""):
    """A job of pages as groff writes it; setup: PostScript that each page
    runs before its own text (a background, say)."""
    text = "".join(".sp 3\n%s\n%s" % (body(n), ".bp\n" if n < pages else "")
                   for n in range(1, pages + 1))
    job = subprocess.run(["groff", "-Tps"], input=text.encode(), check=True,
                         stdout=subprocess.PIPE).stdout
    if setup:
        job = job.replace(b"%%EndPageSetup\n", b"%%EndPageSetup\n" + setup + b"\n")
    with open(path, "wb") as f:
        f.write(job)
    return path
