"""Each program speaks Russian under a Russian locale and English under C,
with the catalogues the staged tree installs."""

import os
import shutil
import subprocess
import tempfile
import unittest

from stage import STAGE_DIR, StagedTestCase

FILTER = os.path.join(STAGE_DIR, "usr", "lib", "cups", "filter", "sheetseal-filter")
GUARD = os.path.join(STAGE_DIR, "usr", "lib", "cups", "backend", "sheetseal")
LOCALE = "ru_RU.UTF-8"
_locpath = None


def setUpModule():
    # A private compiled locale, so the test needs nothing from the machine's
    # locale set-up and changes nothing in it.
    global _locpath
    _locpath = tempfile.mkdtemp(prefix="marklocale-")
    r = subprocess.run(["localedef", "-i", "ru_RU", "-f", "UTF-8",
                        os.path.join(_locpath, LOCALE)], capture_output=True)
    if not os.path.isdir(os.path.join(_locpath, LOCALE)):
        shutil.rmtree(_locpath, True)
        raise unittest.SkipTest("cannot compile the ru_RU.UTF-8 locale: "
                                + r.stderr.decode(errors="replace"))


def tearDownModule():
    shutil.rmtree(_locpath, True)


class Messages(StagedTestCase):
    def setUp(self):
        super().setUp()
        for name in ("LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"):
            self.env.pop(name, None)
        self.env["LUMO_TRANSLATIONS_DIR"] = os.path.join(
            STAGE_DIR, "usr", "share", "lumo", "translations")
        self.env["LOCPATH"] = _locpath
        self.vars = self.write("job.vars", "job-name=report\n")
        self.fmt = self.write("marker.fmt", "")
        self.missing = self.path("missing.ps")

    def output(self, lang, status, name, *args):
        r = self.run_program(name, *args, env=dict(self.env, LANG=lang))
        self.assertEqual(r.returncode, status, r.stderr)
        return (r.stdout + r.stderr).decode("utf-8")

    def test_each_program_in_both_languages(self):
        cases = [
            ("sheetseal", 1, [self.missing, self.fmt, self.vars, self.path("out.ps")],
             "Входной файл %s не существует" % self.missing,
             "Input file %s doesn't exist" % self.missing),
            ("kolvane", 1, [self.fmt, self.vars, self.path("out.ps"), "many"],
             "Неверное число копий", "Uncorrect copies value"),
            ("kolvane", 1, ["--embed", self.missing, self.fmt, self.vars, self.path("out.ps"), "1"],
             "Файл PostScript «%s» не существует" % self.missing,
             "PostScript file \"%s\" doesn't exist" % self.missing),
            ("jobledger", 0, ["--help"],
             "Программа доступа к журналу маркировки", "Marking Journal Access Application"),
            ("jobledger", 1, ["--file", self.path("journal.db")],
             "не задано действие: укажите --init", "missing action: give --init"),
            ("jobledger", 1, ["--file", self.path("journal.db"), "--get", ""],
             "не удалось открыть журнал: нет журнала по пути",
             "unable to open journal: no journal at"),
            (FILTER, 1, [], "Использование: sheetseal-filter номер-задания",
             "Usage: sheetseal-filter job-id"),
            ("sheetseal-enable-queue", 1, [],
             "Использование: sheetseal-enable-queue [--undo] ОЧЕРЕДЬ | --make-key",
             "Usage: sheetseal-enable-queue [--undo] QUEUE | --make-key"),
            (GUARD, 1, ["1", "root"], "Использование: sheetseal номер-задания",
             "Usage: sheetseal job-id"),
        ]
        # The filter's journal error: its own words and the journal's alike.
        journal = os.path.join(FILTER, "journal.db")
        self.write(os.path.join("serverroot", "sheetseal-filter.conf"), "Journal=%s\n" % journal)
        os.makedirs(self.path("tmp"))
        self.env.update(PRINTER="office", TMPDIR=self.path("tmp"))
        job = self.write("job.ps", "%!PS-Adobe-3.0\n%%Pages: 1\n%%EndComments\n%%Page: 1 1\n"
                                   "showpage\n%%EOF\n")
        cases.append((FILTER, 1, ["12", "ivanova", "report", "1", "", job],
                      "ERROR: Не удалось записать задание в журнал %s: не удалось создать каталог "
                      "базы данных: \"%s\"\n" % (journal, FILTER),
                      "ERROR: Can not record the job in the journal %s: unable to create database "
                      "directory: \"%s\"\n" % (journal, FILTER)))
        for name, status, args, russian, english in cases:
            with self.subTest(program=os.path.basename(name), english=english):
                self.assertIn(russian, self.output(LOCALE, status, name, *args))
                english_text = self.output("C", status, name, *args)
                self.assertIn(english, english_text)
                self.assertNotIn(russian, english_text)


if __name__ == "__main__":
    unittest.main()
