"""Sheet codes read back as an auditor reads them: pages rendered to PNG
(with noise, if asked) and scanned with zbarimg, and tokens checked with
Python's own hmac and base64 against the layout in trust/sheetcode.h,
independently of the code that made them."""

import base64
import glob
import hashlib
import hmac
import os
import subprocess
import uuid

KEY_NAME = "sheetseal.key"


def make_key(serverroot, key=None):
    """A site key in the server root (0640: the package's mode); returns it."""
    key = key or os.urandom(32)
    path = os.path.join(serverroot, KEY_NAME)
    with open(path, "wb") as f:
        f.write(key)
    os.chmod(path, 0o640)
    return key


def _number(data, at):
    value, shift = 0, 0
    while True:
        byte = data[at]
        at += 1
        value |= (byte & 0x7F) << shift
        shift += 7
        if not byte & 0x80:
            return value, at


def _leb(value):
    out = b""
    while True:
        low, value = value & 0x7F, value >> 7
        if not value:
            return out + bytes([low])
        out += bytes([low | 0x80])


def encode(key, job_id, copy, page, identity_bytes, document=0):
    """A token as the layout defines it, made without the suite's code."""
    payload = bytes([1]) + b"".join(_leb(n) for n in (job_id, document, copy, page)) \
        + identity_bytes
    mac = hmac.new(key, b"sheet code" + payload, hashlib.sha256).digest()[:10]
    return base64.b32encode(payload + mac).decode().rstrip("=")


def decode(token, key):
    """The sheet a token names, or None when it does not verify with key."""
    try:
        data = base64.b32decode(token + "=" * (-len(token) % 8))
    except ValueError:
        return None
    payload, mac = data[:-10], data[-10:]
    if not hmac.compare_digest(mac, hmac.new(key, b"sheet code" + payload,
                                             hashlib.sha256).digest()[:10]):
        return None
    sheet = {"version": payload[0]}
    at = 1
    for name in ("job-id", "document", "copy", "page"):
        sheet[name], at = _number(payload, at)
    sheet["identity"] = payload[at:]
    return sheet


def identity(job_uuid=None, printer="", created=0):
    """The job's identity as a token holds it."""
    if job_uuid:
        named = b"job-uuid " + str(uuid.UUID(job_uuid.replace("urn:uuid:", ""))).encode()
    else:
        named = b"printer " + printer.encode() + b"\n" + str(created).encode()
    return hashlib.sha256(named).digest()[:5]


def _noisy(pgm, png, seed, amount):
    """Uniform noise of +-amount of full scale, as netpbm makes it."""
    size = subprocess.run(["pamfile", pgm], check=True, capture_output=True,
                          text=True).stdout.split(",")[1].split()
    width, height = size[0], size[2]
    layers = []
    for n in (0, 1):
        layer = "%s.%d" % (pgm, n)
        with open(layer, "wb") as f:
            noise = subprocess.run(["pgmnoise", "-randomseed=%d" % (seed * 2 + n), width, height],
                                   check=True, capture_output=True).stdout
            f.write(subprocess.run(["pamfunc", "-multiplier=%g" % amount], input=noise,
                                   check=True, capture_output=True).stdout)
        layers.append(layer)
    darker = subprocess.run(["pamarith", "-subtract", pgm, layers[0]], check=True,
                            capture_output=True).stdout
    with open(pgm + ".d", "wb") as f:
        f.write(darker)
    noisy = subprocess.run(["pamarith", "-add", pgm + ".d", layers[1]], check=True,
                           capture_output=True).stdout
    with open(png, "wb") as f:
        f.write(subprocess.run(["pamtopng"], input=noisy, check=True,
                               capture_output=True).stdout)


def scan_pages(postscript, workdir, resolution, noise=0.0):
    """Per page of the document, the texts of the codes zbarimg finds on it."""
    prefix = os.path.join(workdir, "scan-%d-" % resolution)
    for old in glob.glob(prefix + "*"):
        os.remove(old)
    device, suffix = ("pgmraw", ".pgm") if noise else ("pnggray", ".png")
    subprocess.run(["gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=" + device,
                    "-r%d" % resolution, "-sOutputFile=%s%%03d%s" % (prefix, suffix), postscript],
                   check=True, capture_output=True, timeout=300)
    codes = []
    for number, page in enumerate(sorted(glob.glob(prefix + "*" + suffix)), 1):
        if noise:
            png = page[:-len(suffix)] + ".png"
            _noisy(page, png, number, noise)
            page = png
        r = subprocess.run(["zbarimg", "-q", "--raw", page], capture_output=True, text=True,
                           timeout=120)
        codes.append(r.stdout.split())
    return codes
