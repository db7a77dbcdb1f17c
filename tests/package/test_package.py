"""The package `make deb` built holds the whole staged install, installs into
a scratch root with its maintainer scripts (the guard backend 0700), makes
the site key once, keeps the journal and the key on purge unless asked, and
lintian finds no error in it."""

import glob
import os
import shutil
import subprocess
import tempfile
import unittest

from stage import BUILD_DIR, PROJECT_VERSION, STAGE_DIR

PACKAGE = "sheetseal"


def the_deb():
    debs = glob.glob(os.path.join(BUILD_DIR, "deb", PACKAGE + "_*.deb"))
    if len(debs) != 1:
        raise unittest.SkipTest("no package in %s/deb: run `make deb`" % BUILD_DIR)
    return debs[0]


def staged_paths():
    paths = set()
    for base, dirs, files in os.walk(STAGE_DIR):
        for name in files + [d for d in dirs if os.path.islink(os.path.join(base, d))]:
            paths.add("/" + os.path.relpath(os.path.join(base, name), STAGE_DIR))
    return paths


def run(*command, **kwargs):
    return subprocess.run(command, capture_output=True, text=True, **kwargs)


class Package(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.deb = the_deb()

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="marktest-deb-")
        self.addCleanup(shutil.rmtree, self.tmp, True)

    def test_version_is_the_project_version(self):
        version = run("dpkg-deb", "-f", self.deb, "Version").stdout.strip()
        self.assertEqual(version, PROJECT_VERSION)

    def test_every_staged_file_is_in_the_package(self):
        listing = run("dpkg-deb", "-c", self.deb, check=True).stdout
        packaged = set()
        for line in listing.splitlines():
            path = line.split(None, 5)[5].split(" -> ")[0]
            packaged.add(path[1:] if path.startswith("./") else path)
        # dh_compress gzips the manual pages.
        missing = [p for p in sorted(staged_paths())
                   if "/" + p.lstrip("/") not in packaged
                   and not (p.startswith("/usr/share/man/") and p + ".gz" in packaged)]
        self.assertTrue(staged_paths())
        self.assertEqual(missing, [])

    def test_configuration_under_etc_is_conffiles(self):
        control = os.path.join(self.tmp, "control")
        run("dpkg-deb", "-e", self.deb, control, check=True)
        conffiles = set()
        if os.path.exists(os.path.join(control, "conffiles")):
            with open(os.path.join(control, "conffiles")) as f:
                conffiles = set(f.read().split())
        etc = {p for p in staged_paths() if p.startswith("/etc/")}
        self.assertEqual(etc - conffiles, set())

    def test_install_and_purge_in_a_scratch_root(self):
        root = os.path.join(self.tmp, "root")
        for d in ("var/lib/dpkg/info", "var/lib/dpkg/updates", "var/lib/dpkg/triggers"):
            os.makedirs(os.path.join(root, d))
        open(os.path.join(root, "var/lib/dpkg/status"), "w").close()
        # The scratch root's own groups, which the postinst adds sheetseal to.
        os.makedirs(os.path.join(root, "etc/cups"))
        with open(os.path.join(root, "etc/group"), "w") as f:
            f.write("root:x:0:\nlp:x:7:\n")
        with open(os.path.join(root, "etc/gshadow"), "w") as f:
            f.write("root:*::\nlp:*::\n")
        # What an earlier version left: its key lp's, its journal lp's.
        old_key = os.urandom(32)
        key = os.path.join(root, "etc/cups/sheetseal.key")
        with open(key, "wb") as f:
            f.write(old_key)
        os.chmod(key, 0o640)
        os.makedirs(os.path.join(root, "var/lib/lumo"))
        old_journal = os.path.join(root, "var/lib/lumo/journal.db")
        with open(old_journal, "wb") as f:
            f.write(b"journal")
        if os.geteuid() == 0:
            for path in (key, os.path.dirname(old_journal), old_journal):
                os.chown(path, 0 if path == key else 7, 7)
        # Maintainer scripts run outside a chroot and honour DPKG_ROOT; the
        # scratch root has none of the package's dependencies.
        dpkg = ["dpkg", "--root=" + root, "--log=/dev/null", "--force-script-chrootless",
                "--force-depends", "--force-not-root"]
        r = run(*dpkg, "-i", self.deb)
        self.assertEqual(r.returncode, 0, r.stderr)

        for program in ("sheetseal", "kolvane", "jobledger"):
            with self.subTest(program=program):
                r = run(os.path.join(root, "usr/bin", program), "--version")
                self.assertEqual(r.stdout, "%s %s\n" % (program, PROJECT_VERSION))
        self.assertTrue(os.path.exists(os.path.join(
            root, "usr/share/lumo/translations/sheetseal_ru.qm")))
        # The guard backend runs as root: CUPS decides so from its mode.
        guard = os.stat(os.path.join(root, "usr/lib/cups/backend/sheetseal"))
        self.assertEqual(guard.st_mode & 0o7777, 0o700)

        with open(os.path.join(root, "etc/group")) as f:
            groups = dict((line.split(":")[0], int(line.split(":")[2])) for line in f)
        self.assertIn("sheetseal", groups)
        suite = groups["sheetseal"]
        journal_dir = os.path.join(root, "var/lib/lumo")
        journal = os.path.join(journal_dir, "journal.db")
        # The upgrade kept the journal and the key, and gave them to the group.
        with open(journal, "rb") as f:
            self.assertEqual(f.read(), b"journal")
        with open(key, "rb") as f:
            made = f.read()
        self.assertEqual(made, old_key)
        st = os.stat(key)
        self.assertEqual((st.st_size, st.st_mode & 0o7777), (32, 0o640))
        filter_mode = os.stat(os.path.join(root, "usr/lib/cups/filter/sheetseal-filter"))
        self.assertEqual(filter_mode.st_mode & 0o7777, 0o2755)
        if os.geteuid() == 0:
            self.assertEqual((st.st_uid, st.st_gid), (0, suite))
            self.assertEqual(os.stat(journal_dir).st_gid, suite)
            self.assertEqual(os.stat(journal).st_gid, suite)
            self.assertEqual(filter_mode.st_gid, suite)

        r = run(*dpkg, "--purge", PACKAGE)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertTrue(os.path.exists(journal), "purge removed the journal")
        self.assertFalse(os.path.exists(os.path.join(root, "usr/bin/sheetseal")))

        # A key that is there, the one kept by the purge, is never replaced.
        r = run(*dpkg, "-i", self.deb)
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(key, "rb") as f:
            self.assertEqual(f.read(), made, "a new install replaced the site key")
        r = run(*dpkg, "--purge", PACKAGE, env=dict(os.environ, SHEETSEAL_PURGE_JOURNAL="yes",
                                                   SHEETSEAL_PURGE_KEY="yes"))
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertFalse(os.path.exists(journal_dir))
        self.assertFalse(os.path.exists(key))

    def test_lintian_finds_no_error(self):
        r = run("lintian", "--fail-on", "error", "--allow-root", "--no-cfg", self.deb)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertNotRegex(r.stdout, r"(?m)^E: ")


if __name__ == "__main__":
    unittest.main()
