#!/usr/bin/env python3
"""The producer corpus: small jobs of a few pages each, written by the
PostScript producers Debian ships (text printers, a PDF-to-PostScript
converter and Ghostscript's writer, plotting, graph layout, image
conversion, n-up and booklet tools, music notation). The tests make them
afresh; to look at them, run

    tests/realdocs/corpus.py OUTDIR [PRODUCER ...]

which writes OUTDIR/<producer>.ps for the producers named (default all)."""

import os
import subprocess
import sys

LATIN_TEXT = "".join("Line {:03d}: the inspection covered pumps, valves and drains.\n".format(n)
                     for n in range(1, 121))
UTF8_TEXT = "".join("Строка {:03d}: проверены насосы, клапаны и стоки. Grüße.\n".format(n)
                    for n in range(1, 101))

GNUPLOT_SCRIPT = """set terminal postscript portrait color "Helvetica" 12
set output "{out}"
set title "Pumps"
plot sin(x)
set title "Valves"
plot cos(x)
set title "Drains"
plot x*x
"""

# Wider than a page: the layout tiles it over three.
DOT_GRAPH = """digraph inspection { page="4,4"; size="7,3"; ratio=fill; node [fontsize=30];
 a -> b -> c -> d -> e -> f; a -> g -> h -> i; }
"""

ABC_TUNES = "".join(
    "X:{0}\nT:Tune {0} of the pumps\nM:4/4\nL:1/8\nK:G\n".format(n)
    + "|: GABc dedB | dedB dedB | c2ec B2dB | c2A2 A4 :|\n" * 6 + "\n"
    for n in range(1, 4))

# Every producer, in the order the tables list them.
PRODUCERS = ["groff", "enscript", "a2ps", "paps", "pdftops", "ps2write", "pdftocairo",
             "gnuplot", "dot", "pnmtops", "psnup", "psbook", "abcm2ps"]


def run(args, **kwargs):
    r = subprocess.run(args, capture_output=True, timeout=120, **kwargs)
    if r.returncode != 0:
        raise AssertionError("{} failed: {}".format(args[0], r.stderr.decode("utf-8", "replace")))
    return r.stdout


def make_job(producer, workdir):
    """Writes the job of one producer into workdir (once); returns its path."""
    def path(name):
        return os.path.join(workdir, name)

    def text_file(name, content):
        if not os.path.exists(path(name)):
            with open(path(name), "w", encoding="utf-8") as f:
                f.write(content)
        return path(name)

    out = path(producer + ".ps")
    if os.path.exists(out):
        return out
    text = text_file("text.txt", LATIN_TEXT)
    if producer == "groff":
        # -ms leaves an inch of margin; .nf keeps one input line per line.
        with open(out, "wb") as f:
            f.write(run(["groff", "-ms", "-Tps"], input=(".nf\n" + LATIN_TEXT).encode()))
    elif producer == "enscript":
        run(["enscript", "-q", "-B", "--margins=72:72:72:72", "-p", out, text])
    elif producer == "a2ps":
        run(["a2ps", "-q", "-1", "-B", "--borders=no", "--margin=60", "--footer=",
             "--left-footer=", "--right-footer=", "-o", out, text])
    elif producer == "paps":
        utf8 = text_file("utf8.txt", UTF8_TEXT)
        with open(out, "wb") as f:
            f.write(run(["paps", "--top-margin=72", "--bottom-margin=72", "--left-margin=72",
                         "--right-margin=72", utf8]))
    elif producer in ("pdftops", "pdftocairo"):
        pdf = path("groff.pdf")
        if not os.path.exists(pdf):
            run(["ps2pdf", make_job("groff", workdir), pdf])
        run([producer, "-ps", pdf, out] if producer == "pdftocairo" else [producer, pdf, out])
    elif producer == "ps2write":
        run(["gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=ps2write",
             "-sOutputFile=" + out, make_job("groff", workdir)])
    elif producer == "gnuplot":
        run(["gnuplot"], input=GNUPLOT_SCRIPT.format(out=out).encode())
    elif producer == "dot":
        run(["dot", "-Tps", "-o", out], input=DOT_GRAPH.encode())
    elif producer == "pnmtops":
        # Three scanned pages in one image stream: three documents in a row.
        scans = b"".join(run(["pbmtext", "Scan {} of the inspection".format(n)])
                         for n in range(1, 4))
        with open(out, "wb") as f:
            f.write(run(["pnmtops", "-noturn", "-scale", "2"], input=scans))
    elif producer in ("psnup", "psbook"):
        args = ["psnup", "-q", "-2"] if producer == "psnup" else ["psbook", "-q"]
        run(args + [make_job("groff", workdir), out])
    elif producer == "abcm2ps":
        run(["abcm2ps", "-q", "-1", "-O", out, text_file("tunes.abc", ABC_TUNES)])
    else:
        raise ValueError(producer)
    return out


def main(argv):
    if not argv:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    outdir, names = argv[0], argv[1:] or PRODUCERS
    os.makedirs(outdir, exist_ok=True)
    for name in names:
        print(make_job(name, outdir))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
