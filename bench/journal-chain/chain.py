"""Chains every record of a journal filled by hand, as jobledger --add would
have: python3 chain.py JOURNAL KEYFILE. The format is jobledger/journalchain.h;
the links are made (tests/support/chainformat.py) in a file of their own
beside the journal, then copied in."""

import os
import sqlite3
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "support"))
from chainformat import COLUMNS, chain_link, record_digest  # noqa: E402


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
        link = chain_link(key, seq, previous_id, previous_link, row[0], record_digest(row[1:]))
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
