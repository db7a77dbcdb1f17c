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


def pdf_job(path, pages):
    """A PDF of pages given as (width, height, extra page keys, text): each
    page shows its text in Helvetica centred 40 points below the top of its
    media box, so that the edge nearest to it is the page's top."""
    objects = [b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"]
    kids = []
    parent = 2 * len(pages) + 2
    for width, height, extra, text in pages:
        content = ("BT /F1 14 Tf %d %d Td (%s) Tj ET" % (width / 2 - 60, height - 40, text)
                   ).encode()
        objects.append(b"<< /Length %d >>\nstream\n%s\nendstream" % (len(content), content))
        objects.append(("<< /Type /Page /Parent %d 0 R /MediaBox [0 0 %d %d] /Resources << /Font "
                        "<< /F1 1 0 R >> >> /Contents %d 0 R %s >>"
                        % (parent, width, height, len(objects), extra)).encode())
        kids.append(len(objects))
    objects.append(("<< /Type /Pages /Kids [%s] /Count %d >>"
                    % (" ".join("%d 0 R" % k for k in kids), len(kids))).encode())
    objects.append(b"<< /Type /Catalog /Pages %d 0 R >>" % parent)
    out = bytearray(b"%PDF-1.4\n")
    offsets = []
    for number, body_ in enumerate(objects, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n%s\nendobj\n" % (number, body_)
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    out += b"".join(b"%010d 00000 n \n" % offset for offset in offsets)
    out += b"trailer\n<< /Size %d /Root %d 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (
        len(objects) + 1, len(objects), xref)
    with open(path, "wb") as f:
        f.write(out)
    return path
