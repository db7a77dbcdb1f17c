// Running with the suite's group: the directories a variable may move the
// server root to, the environment kept, and the group set aside, taken back
// for a moment and given up.
#include <gtest/gtest.h>

#include "privilege.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

// A directory of root's under /tmp, removed with the object.
struct Scratch {
    std::string path;
    Scratch()
    {
        char name[] = "/tmp/privilege-XXXXXX";
        // mkdtemp fills in the X's of name itself. On failure the path stays empty, which the test
        // asserts against and the destructor takes as nothing to remove.
        path = mkdtemp(name) ? name : "";
        chmod(path.c_str(), 0755);
    }
    ~Scratch()
    {
        const std::string command = "rm -rf '" + path + "'";
        if (!path.empty() && std::system(command.c_str()) != 0)
            ADD_FAILURE() << "could not remove " << path;
    }
    // The name may hold a slash, as in "theirs/below", but its parent must have been made before.
    std::string make(const std::string& name, mode_t mode, uid_t owner = 0) const
    {
        const std::string made = path + "/" + name;
        EXPECT_EQ(mkdir(made.c_str(), mode), 0) << made;
        // mkdir's mode is cut by the umask: with 022, 0777 would become 0755 and the directory
        // would no longer be one that others write. chmod sets the mode exactly.
        EXPECT_EQ(chmod(made.c_str(), mode), 0) << made;
        EXPECT_EQ(chown(made.c_str(), owner, 0), 0) << made;
        return made;
    }
};

TEST(Privilege, RootsDirectory)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to own the directories";
    const Scratch scratch;
    ASSERT_FALSE(scratch.path.empty());
    const std::string good = scratch.make("good", 0755);
    const uid_t nobody = 65534;
    const std::string others = scratch.make("others", 0777);
    // In a sticky directory other users cannot rename or remove root's entries, so sticky/below is
    // accepted while others/below, which could be exchanged, is refused.
    const std::string sticky = scratch.make("sticky", 01777);
    const std::string link = scratch.path + "/link";
    ASSERT_EQ(symlink(good.c_str(), link.c_str()), 0);
    const std::string file = scratch.path + "/file";
    // If creat fails it returns -1, close(-1) fails too, and the assertion catches both.
    ASSERT_EQ(close(creat(file.c_str(), 0644)), 0);
    // The rows are initialised from top to bottom, and some make their directory as they go:
    // "theirs" has to come before "theirs/below".
    const struct {
        const char* name;
        std::string path;
        std::string resolved;  // empty: refused
    } cases[] = {
        {"the root directory", "/", "/"},
        {"root's under the sticky /tmp", good, good},
        {"through a link, as it resolves", link, good},
        {"with a dot and a slash at its end", good + "/./", good},
        {"/tmp itself, which others write", "/tmp", ""},
        {"its group may write it", scratch.make("group", 0775), ""},
        {"another user's", scratch.make("theirs", 0755, nobody), ""},
        {"under another user's", scratch.make("theirs/below", 0755), ""},
        {"under one others write, not sticky", scratch.make("others/below", 0755), ""},
        {"under a sticky one others write", scratch.make("sticky/below", 0755),
         sticky + "/below"},
        {"a file", file, ""},
        {"missing", scratch.path + "/missing", ""},
        {"empty", "", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rootsDirectory(c.path), c.resolved) << c.name;
}

TEST(Privilege, OnlyTheNamedVariablesAreKept)
{
    // The value holds an equals sign itself, so name and value have to be parted at the first one.
    setenv("PRIVILEGE_KEPT", "a=b", 1);
    setenv("PRIVILEGE_GONE", "x", 1);
    // Set but empty is not the same as unset, and has to survive as empty.
    setenv("PRIVILEGE_KEPT_TOO", "", 1);
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    // PRIVILEGE_ABSENT is named but not set; keeping it must not create it.
    keepOnlyEnvironment({"PRIVILEGE_KEPT", "PRIVILEGE_KEPT_TOO", "PATH", "PRIVILEGE_ABSENT"});
    ASSERT_TRUE(std::getenv("PRIVILEGE_KEPT"));
    EXPECT_STREQ(std::getenv("PRIVILEGE_KEPT"), "a=b");
    ASSERT_TRUE(std::getenv("PRIVILEGE_KEPT_TOO"));
    EXPECT_STREQ(std::getenv("PRIVILEGE_KEPT_TOO"), "");
    EXPECT_FALSE(std::getenv("PRIVILEGE_GONE"));
    EXPECT_FALSE(std::getenv("PRIVILEGE_ABSENT"));
    EXPECT_EQ(std::getenv("PATH") ? std::getenv("PATH") : "", path);
}

gid_t effectiveGroup()
{
    gid_t real, effective, saved;
    // The effective group is the one permission checks use; the saved one tells whether it can be
    // taken back.
    getresgid(&real, &effective, &saved);
    return effective;
}

// Root makes a group of its own for the moment, as a set-group-ID start
// gives one.
TEST(Privilege, TheGroupSetAsideTakenBackAndGivenUp)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to change its groups";
    const gid_t suite = 65534;
    // Real group 0 with the suite's group as effective and saved is what a set-group-ID program
    // starts with.
    ASSERT_EQ(setresgid(0, suite, suite), 0);
    EXPECT_TRUE(runsWithOtherGroup());
    ASSERT_TRUE(setGroupAside());
    EXPECT_EQ(effectiveGroup(), 0u);
    // Set aside, the group is gone from the effective ID but can still be taken back, so this
    // stays true until dropGroup.
    EXPECT_TRUE(runsWithOtherGroup());
    {
        // The group is effective for the life of this object; the end of the block sets it aside
        // again, as the check after it shows.
        const SuiteGroup group;
        EXPECT_EQ(effectiveGroup(), suite);
    }
    EXPECT_EQ(effectiveGroup(), 0u);
    ASSERT_TRUE(dropGroup());
    EXPECT_FALSE(runsWithOtherGroup());
    {
        // Given up, it is not there to take back.
        const SuiteGroup group;
        EXPECT_EQ(effectiveGroup(), 0u);
    }
}

}  // namespace
