"""docs/security.md's tables of what each marking mode guarantees are the
hostile-job tests' own: a row the tests add, drop, rename or whose outcome
they change must change in the document too, and the document may claim
nothing the tests do not show."""

import os
import re
import sys
import unittest

from stage import SOURCE_ROOT

sys.path.insert(0, os.path.join(SOURCE_ROOT, "tests", "filter"))
import hostilejobs  # noqa: E402
import test_hostile_jobs  # noqa: E402

DOCUMENT = os.path.join(SOURCE_ROOT, "docs", "security.md")


def tables(text):
    """Each Markdown table of the text: its header cells, then its rows."""
    found, rows = [], []
    for line in text.splitlines() + [""]:
        if line.startswith("|"):
            cells = [c.strip() for c in line.strip().strip("|").split("|")]
            if not all(re.fullmatch(r":?-+:?", c) for c in cells):
                rows.append(cells)
        elif rows:
            found.append(rows)
            rows = []
    return found


def table(header):
    with open(DOCUMENT, encoding="utf-8") as f:
        matching = [t for t in tables(f.read()) if t[0] == header]
    if len(matching) != 1:
        raise AssertionError("docs/security.md has %d tables headed %s" % (len(matching), header))
    return matching[0][1:]


def yes(holds):
    return "yes" if holds else "no"


class Guarantees(unittest.TestCase):

    def test_marking_table_is_the_hostile_jobs(self):
        rows = table(["what the job does", "stream: marked", "stream: counted", "render"])
        # Render marking closes every row: the test expects no failure there.
        tested = [[case.what, yes(case.stream_marks), yes(case.stream_row), "yes"]
                  for case in test_hostile_jobs.CASES]
        self.assertEqual(rows, tested)

    def test_limits_table_is_the_jobs_that_hold_a_queue(self):
        rows = table(["what the job does", "marking", "stopped by"])
        tested = [[what, mode, limit] for what, (mode, _, limit, _) in hostilejobs.HOSTILE.items()]
        self.assertEqual(rows, tested)


if __name__ == "__main__":
    unittest.main()
