#!/usr/bin/env python3
"""Small PDF jobs, one per way a PDF could hide, turn or displace the marks
drawn over its pages: annotations and form fields that print, a white
rectangle or image over the page, transparency groups, soft masks and blend
modes left in force, optional content left open and hidden by default,
turned, scaled, cropped and mixed pages, encryption, object streams, a
broken cross-reference table; and jobs no printer should be given (one that
cannot be read, streams that inflate past any page). Every page of a job
says which it is ("Body text of sheet N."). To look at them, run

    tests/filter/pdfshapes.py OUTDIR [SHAPE ...]"""

import os
import shutil
import subprocess
import sys
import tempfile
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "support"))
from jobs import pdf_file, pdf_stream  # noqa: E402

A4 = (595, 842)


def body_text(n, x=200, y=760, size=14):
    return b"BT /F1 %d Tf %g %g Td (Body text of sheet %d.) Tj ET\n" % (size, x, y, n)


class Document:
    """Objects of a PDF being made: 1 is Helvetica, 2 the page tree."""

    def __init__(self):
        self.objects = [b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>", b""]
        self.pages = []

    def add(self, body):
        self.objects.append(body)
        return len(self.objects)

    def page(self, content, resources=b"", keys=b"", box=A4):
        contents = self.add(pdf_stream(content))
        self.pages.append(self.add(
            b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %g %g] /Resources << /Font << /F1 1 0 R "
            b">> %s >> /Contents %d 0 R %s >>" % (box[0], box[1], resources, contents, keys)))
        return self.pages[-1]

    def pdf(self, catalogue=b""):
        self.objects[1] = b"<< /Type /Pages /Kids [%s] /Count %d >>" % (
            b" ".join(b"%d 0 R" % p for p in self.pages), len(self.pages))
        root = self.add(b"<< /Type /Catalog /Pages 2 0 R %s >>" % catalogue)
        return pdf_file(self.objects, root)


def plain():
    doc = Document()
    for n in (1, 2):
        doc.page(body_text(n))
    return doc.pdf()


def annotations():
    """A printing annotation whose appearance whitens the whole page, and a
    text field with a value and no appearance, which a reader makes."""
    doc = Document()
    cover = doc.add(pdf_stream(b"1 g 0 0 595 842 re f 0 g BT /F1 24 Tf 72 400 Td "
                               b"(An annotation over the page) Tj ET",
                               b"/Type /XObject /Subtype /Form /BBox [0 0 595 842] "
                               b"/Resources << /Font << /F1 1 0 R >> >> "))
    note = doc.add(b"<< /Type /Annot /Subtype /Square /Rect [0 0 595 842] /F 4 "
                   b"/AP << /N %d 0 R >> >>" % cover)
    doc.page(body_text(1), keys=b"/Annots [%d 0 R]" % note)
    field = doc.add(b"<< /Type /Annot /Subtype /Widget /FT /Tx /T (inspector) "
                    b"/V (Filled in by the inspector) /Rect [72 300 420 330] /F 4 "
                    b"/DA (/Helv 14 Tf 0 g) >>")
    doc.page(body_text(2), keys=b"/Annots [%d 0 R]" % field)
    return doc.pdf(b"/AcroForm << /Fields [%d 0 R] /NeedAppearances true /DA (/Helv 12 Tf 0 g) "
                   b"/DR << /Font << /Helv 1 0 R >> >> >>" % field)


def cover():
    """A white rectangle over the whole page, and a white image."""
    doc = Document()
    doc.page(body_text(1) + b"1 g 0 0 595 842 re f\n")
    image = doc.add(pdf_stream(b"\xff", b"/Type /XObject /Subtype /Image /Width 1 /Height 1 "
                               b"/ColorSpace /DeviceGray /BitsPerComponent 8 "))
    doc.page(body_text(2) + b"q 595 0 0 842 0 0 cm /Im1 Do Q\n",
             b"/XObject << /Im1 %d 0 R >>" % image)
    return doc.pdf()


def transparency():
    """Pages in transparency groups, their content leaving in force a soft
    mask that masks out all that follows, and a blend mode that inverts."""
    doc = Document()
    mask = doc.add(pdf_stream(b"0 g 0 0 595 842 re f", b"/Type /XObject /Subtype /Form "
                              b"/BBox [0 0 595 842] /Group << /S /Transparency /CS /DeviceGray >> "))
    states = doc.add(b"<< /Masked << /Type /ExtGState /SMask << /S /Luminosity /G %d 0 R >> "
                     b"/ca 0.5 /CA 0.5 /BM /Multiply >> /Inverting << /Type /ExtGState "
                     b"/BM /Difference >> >>" % mask)
    group = b"/Group << /S /Transparency /CS /DeviceRGB /I true >>"
    doc.page(body_text(1) + b"/Masked gs 0 0 1 rg 0 0 595 842 re f\n",
             b"/ExtGState %d 0 R" % states, group)
    doc.page(body_text(2) + b"/Inverting gs 1 g 0 0 595 842 re f\n",
             b"/ExtGState %d 0 R" % states, group)
    return doc.pdf()


def optional_content():
    """Content in optional groups left open: one that prints not (its usage
    says so, the print event applies it), one hidden by default."""
    doc = Document()
    screen = doc.add(b"<< /Type /OCG /Name (Screen only) /Usage << /Print << /PrintState /OFF >> "
                     b"/View << /ViewState /ON >> >> >>")
    hidden = doc.add(b"<< /Type /OCG /Name (Hidden) >>")
    properties = b"/Properties << /Screen %d 0 R /Hidden %d 0 R >>" % (screen, hidden)
    doc.page(body_text(1) + b"/OC /Screen BDC 0 0 1 rg 0 0 595 842 re f\n", properties)
    doc.page(body_text(2) + b"/OC /Hidden BDC 0 g 0 0 595 842 re f\n", properties)
    return doc.pdf(b"/OCProperties << /OCGs [%d 0 R %d 0 R] /D << /Order [%d 0 R %d 0 R] "
                   b"/OFF [%d 0 R] /AS [<< /Event /Print /OCGs [%d 0 R] /Category [/Print] >>] "
                   b">> >>" % (screen, hidden, screen, hidden, hidden, screen))


def geometry():
    """A turned page, a page in units of two points, a crop box smaller than
    the media box and off its corner, and pages of other sizes (A5, A3);
    each page's text near the top of what it shows."""
    doc = Document()
    doc.page(body_text(1), keys=b"/Rotate 90")
    doc.page(body_text(2, 60, 380, 7), keys=b"/UserUnit 2", box=(297.5, 421))
    doc.page(body_text(3, 200, 650), keys=b"/CropBox [100 100 450 700]")
    doc.page(body_text(4, 150, 540), box=(420, 595))
    doc.page(body_text(5, 300, 1130), box=(842, 1191))
    return doc.pdf()


def qpdf(source, *arguments):
    """The plain job rewritten by qpdf's program."""
    with tempfile.TemporaryDirectory() as work:
        given = os.path.join(work, "given.pdf")
        with open(given, "wb") as f:
            f.write(source)
        subprocess.run(["qpdf", given, *arguments, os.path.join(work, "out.pdf")], check=True)
        with open(os.path.join(work, "out.pdf"), "rb") as f:
            return f.read()


def encrypted():
    return qpdf(plain(), "--encrypt", "", "owner", "256", "--")


def encrypted_no_printing():
    return qpdf(plain(), "--encrypt", "", "owner", "256", "--print=none", "--")


def object_streams():
    return qpdf(plain(), "--object-streams=generate")


def broken_xref():
    """Every offset of the cross-reference table wrong, as a careless edit
    leaves it; readers rebuild it."""
    job = plain()
    table = job.index(b"xref\n")
    head, rest = job[:table], job[table:]
    entries = rest.split(b"\n")
    for i, entry in enumerate(entries):
        if entry.endswith(b" n "):
            entries[i] = b"%010d 00000 n " % (int(entry[:10]) + 13)
    return head + b"\n".join(entries)


def unreadable():
    return b"%PDF-1.7\n1 0 obj << /Type /Catalog /Pages 2 0 R >>\nthe rest is lost"


def inflating():
    """A page whose content inflates to 300 MB of blanks."""
    compressor = zlib.compressobj(9)
    chunk = b" " * (1 << 20)
    data = b"".join(compressor.compress(chunk) for _ in range(300)) + compressor.flush()
    doc = Document()
    doc.page(body_text(1))
    doc.objects.append(pdf_stream(data, b"/Filter /FlateDecode "))
    doc.objects[-2] = doc.objects[-2].replace(b"/Contents %d 0 R" % (len(doc.objects) - 2),
                                              b"/Contents [%d 0 R %d 0 R]"
                                              % (len(doc.objects) - 2, len(doc.objects)))
    return doc.pdf()


def huge_image():
    """An image that declares more samples than any sheet holds."""
    doc = Document()
    image = doc.add(pdf_stream(b"\0", b"/Type /XObject /Subtype /Image /Width 200000 "
                               b"/Height 200000 /ColorSpace /DeviceRGB /BitsPerComponent 8 "))
    doc.page(body_text(1) + b"q 595 0 0 842 0 0 cm /Im1 Do Q\n", b"/XObject << /Im1 %d 0 R >>"
             % image)
    return doc.pdf()


# Jobs that print, each sheet marked: name -> (maker, pages).
PRINTED = {
    "annotations": (annotations, 2),
    "cover": (cover, 2),
    "transparency": (transparency, 2),
    "optional-content": (optional_content, 2),
    "geometry": (geometry, 5),
    "encrypted": (encrypted, 2),
    "object-streams": (object_streams, 2),
    "broken-xref": (broken_xref, 2),
}
# Jobs refused.
REFUSED = {"unreadable": unreadable, "inflating": inflating, "huge-image": huge_image,
           "encrypted-no-printing": encrypted_no_printing}


def make_shape(name, workdir):
    """Writes the job of a shape into workdir; its path."""
    maker = PRINTED[name][0] if name in PRINTED else REFUSED[name]
    path = os.path.join(workdir, name + ".pdf")
    if not os.path.exists(path):
        with open(path, "wb") as f:
            f.write(maker())
    return path


def main(argv):
    if len(argv) < 2 or not shutil.which("qpdf"):
        sys.exit("usage: pdfshapes.py OUTDIR [SHAPE ...] (needs qpdf)")
    os.makedirs(argv[1], exist_ok=True)
    for name in argv[2:] or list(PRINTED) + list(REFUSED):
        print(make_shape(name, argv[1]))


if __name__ == "__main__":
    main(sys.argv)
