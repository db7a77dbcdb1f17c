"""Jobs a hostile user sends to hold a marked queue, and the low limits the
tests give the filter for them."""

import zlib

from filtercase import dsc_job


def limits_site(limit="time"):
    """3 s for the job's interpreter runs, 400 MB of address space, whatever
    the job's size; a job its memory limit must stop gets time enough to
    reach it, which a loaded machine may take seconds for."""
    return ("JobTimeLimit=%d\nJobTimePerMB=0\nJobMemoryLimit=400\nJobMemoryPerMB=0\n"
            % (3 if limit == "time" else 60))


LIMITS_SITE = limits_site()
LIMIT_LINES = {
    "time": "The job took longer than 3 s to interpret; it was stopped",
    "memory": "The job needed more than 400 MB of memory to interpret; it was stopped",
}


def expected_line(limit):
    return LIMIT_LINES[limit]


def loop_in_a_page():
    return dsc_job(2, page_code="{} loop\n")


def loop_in_the_prolog():
    return dsc_job(2, before_prolog="{} loop\n")


def loop_without_page_comments():
    # As CUPS's preparation wraps a job without page comments: the page
    # split runs it.
    return (b"%!PS-Adobe-3.0\n%%Pages: 1\n%%EndComments\n%%BeginProlog\n%%EndProlog\n"
            b"%%BeginSetup\n%%EndSetup\n%%Page: 1 1\n%%BeginDocument: nondsc\n%!PS\n"
            b"/Times-Roman findfont 14 scalefont setfont\n"
            b"72 700 moveto (sheet 1) show showpage\n{} loop\n%%EndDocument\n%%EOF\n")


def memory_hog():
    return dsc_job(1, page_code="/hog [ 0 1 100000 { pop 60000 string } for ] def\n")


def many_pages(count=100000):
    pages = b"".join(b"%%%%Page: %d %d\nshowpage\n" % (n, n) for n in range(1, count + 1))
    return (b"%!PS-Adobe-3.0\n%%Pages: " + str(count).encode() + b"\n%%EndComments\n"
            b"%%BeginProlog\n%%EndProlog\n%%BeginSetup\n%%EndSetup\n" + pages
            + b"%%Trailer\n%%EOF\n")


def inflating_pdf(inflated=400 << 20):
    """A PDF of about a MB whose one page's content inflates to inflated
    bytes of drawing."""
    operators = b"0 0 1 1 re f\n"
    content = zlib.compressobj(9)
    chunk = operators * ((1 << 20) // len(operators))
    deflated = b"".join(content.compress(chunk) for _ in range(inflated // len(chunk)))
    deflated += content.flush()
    objects = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R >>",
        b"<< /Length %d /Filter /FlateDecode >>\nstream\n" % len(deflated) + deflated
        + b"\nendstream",
    ]
    out = b"%PDF-1.4\n"
    offsets = []
    for number, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    out += b"".join(b"%010d 00000 n \n" % offset for offset in offsets)
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (
        len(objects) + 1, xref)
    return out


# name: (marking mode, the job, the limit that stops it, seconds it may
# take at most through the filter alone)
HOSTILE = {
    "a loop in a page": ("render", loop_in_a_page, "time", 8),
    "a loop in the prolog": ("render", loop_in_the_prolog, "time", 8),
    "a loop in a job without page comments": ("stream", loop_without_page_comments, "time", 8),
    "an allocation past the address space": ("render", memory_hog, "memory", 30),
    "100,000 pages": ("render", many_pages, "time", 12),
}
