// The suite's group: the site key and the journal's directory are root's
// and the group's, and the filter is installed set-group-ID to it, so that
// no other process of CUPS's user, nor any member of CUPS's group, can read
// the key or sign for the suite. A program started with that group takes
// these steps before any library reads its environment; the rules of what
// it keeps are its own (the filter's are in its main).
#pragma once

#include <string>
#include <vector>

// Started with an effective group other than its real one, as a
// set-group-ID program is.
bool runsWithOtherGroup();

// No core of it, nor its memory read by another process of its user (the
// kernel sees to it for a program it runs set-group-ID; this holds for one
// that merely inherited the group too).
void refuseCoreDumps();

// Gives up the group for good: real, effective and saved alike.
bool dropGroup();

// Sets the group aside: the real one effective, the suite's kept as the
// saved one, so that every file the program opens by a name it was given
// is opened with the rights of its user alone.
bool setGroupAside();

// While it lives, the suite's group set aside is the effective one again:
// for reading the key and writing the journal, nothing else.
class SuiteGroup {
public:
    SuiteGroup();
    ~SuiteGroup();
    SuiteGroup(const SuiteGroup&) = delete;
    SuiteGroup& operator=(const SuiteGroup&) = delete;

private:
    bool m_raised = false;
};

// Removes from the environment every variable whose name is not in names.
void keepOnlyEnvironment(const std::vector<std::string>& names);

// The directory path names, its links resolved, when root owns it and root
// alone may write it, as is every directory above it (one that others may
// write only when it is sticky, as /tmp is: nobody else can then move
// root's entry in it away); empty otherwise. What is opened under the
// resolved path is then root's to change alone, unlike under a name that
// passes through a link another user may change.
std::string rootsDirectory(const std::string& path);
