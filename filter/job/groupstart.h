// The filter installed set-group-ID to the suite's group (privilege.h).
// Before any library reads the environment, startFilterGroup() takes these
// rules, which a plain start (a test, a filter that is not set-group-ID)
// skips:
//   1. No core dumps, nor the process's memory open to its user.
//   2. Only root and CUPS's user (lp), who run filters, keep the group; any
//      other user runs the filter without it, so with no key.
//   3. Only the variables CUPS gives a filter, and the site's SetEnv of
//      LUMO_TRANSLATIONS_DIR, PGPASSFILE and QT_LOGGING_RULES, are kept;
//      Qt's others, the loader's, HOME and every other one are removed.
//   4. CUPS_SERVERROOT, CUPS_DATADIR and LUMO_TRANSLATIONS_DIR are taken
//      only when they name a directory that is root's and root's alone to
//      write (rootsDirectory()), and then as it resolves, else the
//      installed ones are used: the site file there names the programs that
//      sign, the journal, the format.
//   5. TMPDIR, which the loader removes from a set-group-ID program, is the
//      scheduler's TempDir again, read from cups-files.conf in that server
//      root (RequestRoot/tmp, /var/spool/cups/tmp, when it is silent).
//   6. PATH is kept: Ghostscript, the one program found on it, runs without
//      the group, as does every program the marking core starts while the
//      filter marks (SCRIPT:, kinit, ipa).
//   7. The group is set aside: the filter opens the files it is given (the
//      job, the PPD) as its user, while it marks the copies and the stamp
//      too; the key (SiteKey::load()) and the journal alone are opened
//      with it.
#pragma once

// Whether the filter runs with the suite's group set aside (rules 1-7 taken).
bool startFilterGroup();
