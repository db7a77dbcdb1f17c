"""What a printer makes of a stream, read back through Ghostscript: the
text of each page, the number of sides a printer puts out, and the
direction the text of each page runs in."""

import os
import re
import subprocess

FIXTURE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixture")


def page_texts(postscript, workdir):
    """The text of every page, blanks folded (pages without text are empty);
    fails on any interpreter error."""
    path = os.path.join(workdir, "out.ps")
    with open(path, "wb") as f:
        f.write(postscript)
    pdf = os.path.join(workdir, "out.pdf")
    run = subprocess.run(["ps2pdf", path, pdf], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                         text=True, errors="replace")
    if run.returncode != 0 or "Error" in run.stdout:
        raise AssertionError("interpreter error:\n" + run.stdout[-2000:])
    info = subprocess.run(["pdfinfo", pdf], check=True, stdout=subprocess.PIPE, text=True).stdout
    count = int(re.search(r"^Pages:\s+(\d+)", info, re.M).group(1))
    return [" ".join(subprocess.run(["pdftotext", "-f", str(n), "-l", str(n), pdf, "-"],
                                    check=True, stdout=subprocess.PIPE, text=True).stdout.split())
            for n in range(1, count + 1)]


def page_words(postscript, workdir, page=1):
    """The size of a page in points and its words as (xMin, yMin, xMax,
    yMax, text), y counted from the top."""
    path = os.path.join(workdir, "words.ps")
    with open(path, "wb") as f:
        f.write(postscript)
    pdf = os.path.join(workdir, "words.pdf")
    subprocess.run(["ps2pdf", path, pdf], check=True, stdout=subprocess.PIPE,
                   stderr=subprocess.STDOUT)
    html = subprocess.run(["pdftotext", "-f", str(page), "-l", str(page), "-bbox", pdf, "-"],
                          check=True, stdout=subprocess.PIPE, text=True).stdout
    size = re.search(r'<page width="([\d.]+)" height="([\d.]+)"', html)
    words = [tuple(float(v) for v in m.groups()[:4]) + (m.group(5),) for m in re.finditer(
        r'<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>',
        html)]
    return (round(float(size.group(1))), round(float(size.group(2)))), words


def interpret(postscript, workdir, *arguments):
    """Runs Ghostscript on the stream; fails on any interpreter error."""
    path = os.path.join(workdir, "interpreted.ps")
    with open(path, "wb") as f:
        f.write(postscript)
    run = subprocess.run(["gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE"] + list(arguments)
                         + [path], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if run.returncode != 0 or "Error" in run.stdout:
        raise AssertionError("interpreter error:\n" + run.stdout[-2000:])
    return run.stdout


def printed_sides(postscript, workdir):
    """Sides a printer puts out: a raster device makes the copies a stream
    asks for with NumCopies or #copies, as a printer does."""
    pattern = os.path.join(workdir, "side-%d.pgm")
    interpret(postscript, workdir, "-sDEVICE=pgmraw", "-r4", "-sOutputFile=" + pattern)
    sides = [n for n in os.listdir(workdir) if n.startswith("side-")]
    for name in sides:
        os.remove(os.path.join(workdir, name))
    return len(sides)


def text_directions(postscript, workdir):
    """Per page: the directions (degrees) of the job's own text and of the
    marks, told apart by the marks' composite fonts."""
    out = interpret(postscript, workdir, "-sDEVICE=nullpage",
                    os.path.join(FIXTURE, "textdirection.ps"))
    pages, text, marks = [], set(), set()
    for line in out.splitlines():
        if line == "PAGE":
            pages.append((text, marks))
            text, marks = set(), set()
        elif re.fullmatch(r"\d+ \d+", line):
            angle, font_type = line.split()
            (marks if font_type == "0" else text).add(int(angle))
    return pages
