"""Chains every record of a journal filled by hand, as jobledger --add would
have: python3 chain.py JOURNAL KEYFILE. The format is jobledger/journalchain.h;
the links are made in a file of their own beside the journal, then copied in."""

import hashlib
import hmac
import os
import sqlite3
import struct
import sys

COLUMNS = ["time_at_completed", "time_at_creation", "time_at_processing", "job_id", "job_name",
           "job_printer_uri", "mac_distribution", "mac_inv_num", "mac_job_mac_label", "mac_job_user_name",
           "mac_owner_phone", "mac_workplace_id", "mac_job_mac_level_name", "mac_job_mac_level_reason",
           "mac_job_user_full_name", "mac_job_originating_user_full_name", "job_originating_user_name", "extra"]


def digest(values):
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


def main(journal, keyfile):
    with open(keyfile, "rb") as f:
        key = f.read()
    links_file = journal + ".links"
    if os.path.exists(links_file):
        os.remove(links_file)
    links = sqlite3.connect(links_file)
    links.execute("CREATE TABLE links(record_id INTEGER PRIMARY KEY, seq INTEGER, previous_id INTEGER, "
                  "previous_link BLOB, link BLOB)")
    db = sqlite3.connect(journal)
    previous_id, previous_link = 0, bytes(32)
    batch = []
    for seq, row in enumerate(db.execute("SELECT ID, %s FROM MarkingJournal ORDER BY ID" % ", ".join(COLUMNS)), 1):
        link = hmac.new(key, b"jobledger chain 1" + struct.pack(">qq", seq, previous_id) + previous_link
                        + struct.pack(">q", row[0]) + digest(row[1:]), hashlib.sha256).digest()
        batch.append((row[0], seq, previous_id, previous_link, link))
        previous_id, previous_link = row[0], link
        if len(batch) == 10000:
            links.executemany("INSERT INTO links VALUES(?, ?, ?, ?, ?)", batch)
            batch = []
    links.executemany("INSERT INTO links VALUES(?, ?, ?, ?, ?)", batch)
    links.commit()
    links.close()
    db.execute("ATTACH ? AS made", (links_file,))
    db.execute("INSERT INTO JournalChain(record_id, seq, previous_id, previous_link, link) "
               "SELECT record_id, seq, previous_id, previous_link, link FROM made.links")
    db.commit()
    db.execute("DETACH made")
    os.remove(links_file)


if __name__ == "__main__":
    main(*sys.argv[1:])
