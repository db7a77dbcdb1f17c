"""The journal's chain as jobledger/journalchain.h writes it down, made here
with Python's own hashlib and hmac, independently of the code: a record's
digest and its link."""

import hashlib
import hmac
import struct

# The columns of MarkingJournal after ID, in table order.
COLUMNS = ["time_at_completed", "time_at_creation", "time_at_processing", "job_id", "job_name",
           "job_printer_uri", "mac_distribution", "mac_inv_num", "mac_job_mac_label", "mac_job_user_name",
           "mac_owner_phone", "mac_workplace_id", "mac_job_mac_level_name", "mac_job_mac_level_reason",
           "mac_job_user_full_name", "mac_job_originating_user_full_name", "job_originating_user_name", "extra"]


def record_digest(values):
    """SHA-256 of a row's columns after ID, each tagged with its type; extra
    as its bytes whether the database holds it as text or bytes."""
    h = hashlib.sha256(b"jobledger record 1")
    for name, value in zip(COLUMNS, values):
        if value is None:
            h.update(b"N")
        elif isinstance(value, int):
            h.update(b"I" + struct.pack(">q", value))
        else:
            data = value.encode() if isinstance(value, str) else bytes(value)
            h.update((b"B" if name == "extra" or not isinstance(value, str) else b"T")
                     + struct.pack(">I", len(data)) + data)
    return h.digest()


def chain_link(key, seq, previous_id, previous_link, record_id, digest):
    return hmac.new(key, b"jobledger chain 1" + struct.pack(">qq", seq, previous_id) + previous_link
                    + struct.pack(">q", record_id) + digest, hashlib.sha256).digest()


def identity_digest(identity):
    """The link of a journal's empty chain: the first row's previous link."""
    data = identity.encode()
    return hashlib.sha256(b"jobledger identity 1" + struct.pack(">I", len(data)) + data).digest()


def head_mac(key, identity, seq, record_id, link, made):
    data = identity.encode()
    return hmac.new(key, b"jobledger head 1" + struct.pack(">I", len(data)) + data
                    + struct.pack(">qq", seq, record_id) + link + struct.pack(">q", made), hashlib.sha256).digest()
