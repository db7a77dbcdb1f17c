"""The package `make deb` built holds the whole staged install, installs into
a scratch root with its maintainer scripts (the guard backend 0700, the
filter set-group-ID to the group sheetseal it makes), makes the site key
once, the group's, gives an earlier version's key and journal to the group
unchanged, keeps the journal and the key on purge unless asked, and lintian
finds no error in it."""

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

    def scratch_root(self):
        """An empty dpkg root with groups of its own, which the postinst
        adds sheetseal to, and the dpkg command that installs into it."""
        root = os.path.join(self.tmp, "root")
        for d in ("var/lib/dpkg/info", "var/lib/dpkg/updates", "var/lib/dpkg/triggers",
                  "etc/cups"):
            os.makedirs(os.path.join(root, d))
        open(os.path.join(root, "var/lib/dpkg/status"), "w").close()
        with open(os.path.join(root, "etc/group"), "w") as f:
            f.write("root:x:0:\nlp:x:7:\n")
        with open(os.path.join(root, "etc/gshadow"), "w") as f:
            f.write("root:*::\nlp:*::\n")
        # Maintainer scripts run outside a chroot and honour DPKG_ROOT; the
        # scratch root has none of the package's dependencies.
        return root, ["dpkg", "--root=" + root, "--log=/dev/null", "--force-script-chrootless",
                      "--force-depends", "--force-not-root"]

    def install(self, dpkg, root):
        """Installs the package; the gid of the group sheetseal it made."""
        r = run(*dpkg, "-i", self.deb)
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(os.path.join(root, "etc/group")) as f:
            groups = dict((line.split(":")[0], int(line.split(":")[2])) for line in f)
        self.assertIn("sheetseal", groups)
        return groups["sheetseal"]

    def assertSuiteOwns(self, root, group):
        """The key root's and the group's, 0640; the journal's directory and
        files the group's; the filter set-group-ID to it."""
        key = os.stat(os.path.join(root, "etc/cups/sheetseal.key"))
        self.assertEqual((key.st_size, key.st_mode & 0o7777), (32, 0o640))
        journal_dir = os.stat(os.path.join(root, "var/lib/lumo"))
        self.assertEqual(journal_dir.st_mode & 0o7777, 0o2770)
        filter_mode = os.stat(os.path.join(root, "usr/lib/cups/filter/sheetseal-filter"))
        self.assertEqual(filter_mode.st_mode & 0o7777, 0o2755)
        if os.geteuid() == 0:
            self.assertEqual((key.st_uid, key.st_gid), (0, group))
            self.assertEqual((journal_dir.st_uid, journal_dir.st_gid), (0, group))
            self.assertEqual((filter_mode.st_uid, filter_mode.st_gid), (0, group))
            for name in os.listdir(os.path.join(root, "var/lib/lumo")):
                self.assertEqual(os.stat(os.path.join(root, "var/lib/lumo", name)).st_gid, group)

    def test_a_fresh_install_makes_the_key_the_groups(self):
        root, dpkg = self.scratch_root()
        group = self.install(dpkg, root)
        # A group of its own, not lp's.
        self.assertNotEqual(group, 7)
        self.assertSuiteOwns(root, group)

    def test_install_and_purge_in_a_scratch_root(self):
        root, dpkg = self.scratch_root()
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
        group = self.install(dpkg, root)

        for program in ("sheetseal", "kolvane", "jobledger"):
            with self.subTest(program=program):
                r = run(os.path.join(root, "usr/bin", program), "--version")
                self.assertEqual(r.stdout, "%s %s\n" % (program, PROJECT_VERSION))
        self.assertTrue(os.path.exists(os.path.join(
            root, "usr/share/lumo/translations/sheetseal_ru.qm")))
        # The guard backend runs as root: CUPS decides so from its mode.
        guard = os.stat(os.path.join(root, "usr/lib/cups/backend/sheetseal"))
        self.assertEqual(guard.st_mode & 0o7777, 0o700)

        # The upgrade kept the journal and the key, and gave them to the group.
        journal_dir = os.path.join(root, "var/lib/lumo")
        journal = os.path.join(journal_dir, "journal.db")
        with open(journal, "rb") as f:
            self.assertEqual(f.read(), b"journal")
        with open(key, "rb") as f:
            made = f.read()
        self.assertEqual(made, old_key)
        self.assertSuiteOwns(root, group)

        r = run(*dpkg, "--purge", PACKAGE)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertTrue(os.path.exists(journal), "purge removed the journal")
        self.assertFalse(os.path.exists(os.path.join(root, "usr/bin/sheetseal")))

        # A key that is there, the one kept by the purge, is never replaced;
        # the group made before is taken again.
        self.assertEqual(self.install(dpkg, root), group)
        with open(key, "rb") as f:
            self.assertEqual(f.read(), made, "a new install replaced the site key")
        self.assertSuiteOwns(root, group)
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
