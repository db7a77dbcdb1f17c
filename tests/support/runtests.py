"""Runs one Python test file for ctest:

    runtests.py <file.py> [--only <test> | --without <test>]

--only and --without pick test methods by name, so that one file can feed
two ctest entries. A run in which no test passed because every one skipped
(no tmpfs, no package built, no server binaries) exits with TEST_SKIP_CODE,
ctest's SKIP_RETURN_CODE of the entry: the summary then lists it as skipped,
and a green run never hides it. A run that selects no test fails."""

import importlib.util
import os
import sys
import unittest


def flatten(suite):
    for test in suite:
        if isinstance(test, unittest.TestSuite):
            yield from flatten(test)
        else:
            yield test


class CountingResult(unittest.TextTestResult):
    """Counts the tests that passed: a class skipped in setUpClass leaves
    one skip however many tests it has, so the skips say too little."""

    passed = 0

    def addSuccess(self, test):
        super().addSuccess(test)
        self.passed += 1


def main(argv):
    if len(argv) not in (2, 4) or (len(argv) == 4 and argv[2] not in ("--only", "--without")):
        sys.exit("usage: runtests.py <file.py> [--only <test> | --without <test>]")
    path = os.path.abspath(argv[1])
    name = os.path.splitext(os.path.basename(path))[0]
    # As when the file runs as a script: its own directory comes first.
    sys.path.insert(0, os.path.dirname(path))
    location = importlib.util.spec_from_file_location(name, path)
    module = importlib.util.module_from_spec(location)
    sys.modules[name] = module
    location.loader.exec_module(module)

    tests = list(flatten(unittest.defaultTestLoader.loadTestsFromModule(module)))
    if len(argv) == 4:
        wanted = argv[2] == "--only"
        tests = [t for t in tests if (getattr(t, "_testMethodName", None) == argv[3]) == wanted]
    if not tests:
        sys.exit("runtests.py: no test selected in " + path)

    result = unittest.TextTestRunner(verbosity=2, resultclass=CountingResult).run(
        unittest.TestSuite(tests))
    if not result.wasSuccessful():
        return 1
    if result.skipped and not result.passed:
        print("runtests.py: every test skipped", file=sys.stderr)
        return int(os.environ["TEST_SKIP_CODE"])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
