#!/usr/bin/env python3
"""The PDF producer corpus: small PDF jobs of a few pages each, written by
the PDF producers Debian ships (a browser's print to PDF, cairo,
Ghostscript's PDF writer, groff, an image converter, a plotting library
with transparency, a PDF library with a form, PDF-to-PDF converters). Each
page's text says which page it is where the producer writes text. The tests
make them afresh; to look at them, run

    tests/realdocs/pdfcorpus.py OUTDIR [PRODUCER ...]

which writes OUTDIR/<producer>.pdf for the producers named (default all)."""

import os
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from corpus import run  # noqa: E402

# The producers' libraries are Debian's, for Debian's interpreter.
PYTHON = "/usr/bin/python3"
PAGES = 3

HTML = "<!doctype html><html><head><style>@page { size: A4; margin: 20mm } " \
    "p { font: 14pt serif } .box { background: rgba(0, 90, 200, 0.4); height: 60mm }" \
    "</style></head><body>" + "".join(
        '<section style="page-break-after: always"><h1>Report page %d</h1>'
        "<p>Inspection of the pumps, valves and drains on page %d.</p><div class=box></div>"
        "</section>" % (n, n) for n in range(1, PAGES + 1)) + "</body></html>"

CAIRO = """
import cairo, sys
surface = cairo.PDFSurface(sys.argv[1], 595, 842)
c = cairo.Context(surface)
for n in range(1, %d + 1):
    c.set_source_rgba(0.8, 0.1, 0.1, 0.5)
    c.rectangle(72, 300, 300, 200)
    c.fill()
    c.set_source_rgb(0, 0, 0)
    c.select_font_face("DejaVu Sans")
    c.set_font_size(16)
    c.move_to(100, 160)
    c.show_text("Cairo page %%d of the inspection" %% n)
    c.show_page()
surface.finish()
""" % PAGES

MATPLOTLIB = """
import sys
import matplotlib
matplotlib.use("pdf")
import matplotlib.pyplot as plt
from matplotlib.backends.backend_pdf import PdfPages
with PdfPages(sys.argv[1]) as pdf:
    for n in range(1, %d + 1):
        figure = plt.figure(figsize=(8.27, 11.69))
        axes = figure.add_subplot(111)
        axes.fill_between([0, 1, 2, 3], [0, n, 1, 2], alpha=0.4, color="tab:blue")
        axes.fill_between([0, 1, 2, 3], [2, 0, n, 1], alpha=0.4, color="tab:red")
        axes.set_title("Plot page %%d" %% n)
        pdf.savefig(figure)
        plt.close(figure)
""" % PAGES

REPORTLAB = """
import sys
from reportlab.lib.pagesizes import A4
from reportlab.pdfgen import canvas
c = canvas.Canvas(sys.argv[1], pagesize=A4)
for n in range(1, %d + 1):
    c.setFont("Helvetica", 14)
    c.drawString(72, 760, "Form page %%d" %% n)
    c.acroForm.textfield(name="inspector%%d" %% n, value="Inspector of page %%d" %% n,
                         x=72, y=600, width=300, height=24)
    c.acroForm.checkbox(name="checked%%d" %% n, x=72, y=540, checked=True)
    c.showPage()
c.save()
""" % PAGES

IMAGES = """
import sys
from PIL import Image, ImageDraw
for n in range(1, %d + 1):
    image = Image.new("RGB", (827, 1169), (250, 250, 245))
    draw = ImageDraw.Draw(image)
    draw.rectangle([100, 300, 700, 700], fill=(40 * n, 120, 200))
    draw.text((100, 150), "Scanned page %%d" %% n, fill=(0, 0, 0))
    image.save(sys.argv[n], dpi=(100, 100))
""" % PAGES

GROFF = "".join(".sp 3\nGroff page %d of the inspection.\n%s" % (n, ".bp\n" if n < PAGES else "")
                for n in range(1, PAGES + 1))

PRODUCERS = ["chromium", "cairo", "pdfwrite", "groff", "img2pdf", "matplotlib", "reportlab",
             "qpdf", "pdftocairo"]
# Those whose pages draw with transparency (Ghostscript's PostScript writer
# makes an image of such a page).
TRANSPARENT = {"chromium", "cairo", "matplotlib"}


def chromium(out, workdir):
    page = os.path.join(workdir, "report.html")
    with open(page, "w") as f:
        f.write(HTML)
    browser = shutil.which("chromium") or "chromium"
    flags = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
             "--disable-background-networking", "--disable-component-update", "--disable-sync",
             "--no-pdf-header-footer", "--user-data-dir=" + os.path.join(workdir, "profile")]
    if os.geteuid() == 0:
        flags.append("--no-sandbox")
    run([browser, *flags, "--print-to-pdf=" + out, "file://" + page])


def make_job(producer, workdir):
    """Writes the job of one producer into workdir (once); returns its path."""
    out = os.path.join(workdir, producer + ".pdf")
    if os.path.exists(out):
        return out
    if producer == "chromium":
        chromium(out, workdir)
    elif producer == "cairo":
        run([PYTHON, "-c", CAIRO, out])
    elif producer == "matplotlib":
        run([PYTHON, "-c", MATPLOTLIB, out], env=dict(os.environ, MPLCONFIGDIR=workdir))
    elif producer == "reportlab":
        run([PYTHON, "-c", REPORTLAB, out])
    elif producer == "img2pdf":
        images = [os.path.join(workdir, "scan%d.png" % n) for n in range(1, PAGES + 1)]
        run([PYTHON, "-c", IMAGES, *images])
        run(["img2pdf", "--pagesize", "A4", "-o", out, *images])
    elif producer == "groff":
        with open(out, "wb") as f:
            f.write(run(["groff", "-Tpdf"], input=GROFF.encode()))
    elif producer == "pdfwrite":
        source = os.path.join(workdir, "pdfwrite.ps")
        with open(source, "wb") as f:
            f.write(run(["groff", "-Tps"], input=GROFF.replace("Groff", "Written").encode()))
        run(["gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite",
             "-sOutputFile=" + out, source])
    elif producer == "qpdf":
        run(["qpdf", "--object-streams=generate", make_job("groff", workdir), out])
    elif producer == "pdftocairo":
        run(["pdftocairo", "-pdf", make_job("pdfwrite", workdir), out])
    else:
        raise ValueError(producer)
    return out


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    os.makedirs(sys.argv[1], exist_ok=True)
    for name in sys.argv[2:] or PRODUCERS:
        print(make_job(name, sys.argv[1]))
