#include "formattestsupport.h"

#include "expansion.h"
#include "markingcontext.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

namespace {

// Stand-in kinit and ipa first on PATH; both log their arguments, ipa
// prints canned output by user name.
class FreeIpa : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ensureApplication(); }

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        log = dir.filePath("calls");
        const QByteArray logPath = log.toUtf8();
        writeScript(dir, "kinit",
                    "printf 'kinit' >> " + logPath + "\n"
                    "for a in \"$@\"; do printf ' <%s>' \"$a\" >> " + logPath + "; done\n"
                    "echo >> " + logPath + "\n"
                    "if [ -e " + dir.filePath("kinit-hangs").toUtf8() + " ]; then\n"
                    "  trap '' TERM; exec sleep 30\n"
                    "fi\n"
                    "exit 1");
        writeScript(dir, "ipa",
                    "printf 'ipa' >> " + logPath + "\n"
                    "for a in \"$@\"; do printf ' <%s>' \"$a\" >> " + logPath + "; done\n"
                    "echo >> " + logPath + "\n"
                    "case \"$2\" in\n"
                    "alice)\n"
                    "  echo '  dn: uid=alice,cn=users,dc=example'\n"
                    "  echo '  uid: alice'\n"
                    "  echo '  mail: alice@example.org'\n"
                    "  echo '  title: Head: Operations'\n"
                    "  echo '  Member of groups: staff, print'\n"
                    "  echo '  displayname: First'\n"
                    "  echo '  displayname: Second'\n"
                    "  echo '------------'\n"
                    "  echo 'Number of entries returned 1'\n"
                    "  ;;\n"
                    "bob)\n"
                    "  echo 'mail: bob@example.org'\n"
                    "  ;;\n"
                    "flood)\n"
                    "  echo 'mail: early@example.org'\n"
                    "  head -c 300000 /dev/zero | tr '\\000' '\\n'\n"
                    "  echo 'late: never seen'\n"
                    "  ;;\n"
                    "esac");
        oldPath = qgetenv("PATH");
        qputenv("PATH", dir.path().toUtf8() + ':' + oldPath);
    }

    void TearDown() override { qputenv("PATH", oldPath); }

    // Asked in the run of the test, or in another.
    QString attribute(const QString& user, const QString& name)
    {
        return attribute(run, user, name);
    }
    static QString attribute(MarkingContext& in, const QString& user, const QString& name)
    {
        in.variables().insert("job-originating-user-name", user);
        return expandMarkerText("{FREEIPA: " + name + " }", in, false);
    }

    QStringList calls() const
    {
        QFile file(log);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    }

    MarkingContext run;
    QTemporaryDir dir;
    QString log;
    QByteArray oldPath;
};

TEST_F(FreeIpa, ReadsAttributeLinesOfTheUserWithoutRealm)
{
    EXPECT_EQ(attribute("alice@EXAMPLE.ORG", "mail"), "alice@example.org");
    EXPECT_EQ(calls(), QStringList({"kinit <-kt> </etc/krb5.keytab>",
                                    "ipa <user-show> <alice> <--raw> <--all>"}));
    EXPECT_EQ(attribute("alice", "Member of groups"), "staff, print");
    // alice has two displayname lines, and the later one wins.
    EXPECT_EQ(attribute("alice", "displayname"), "Second");
    EXPECT_EQ(attribute("alice", "title"), ""); // value holds ": "
    EXPECT_EQ(attribute("alice", "Mail"), "");
    EXPECT_EQ(attribute("alice", "nosuch"), "");
}

TEST_F(FreeIpa, EachToolRunsOncePerRunAndUser)
{
    for (int page = 0; page < 5; ++page) {
        EXPECT_EQ(attribute("alice", "mail"), "alice@example.org");
        EXPECT_EQ(attribute("alice@REALM", "uid"), "alice");
    }
    EXPECT_EQ(attribute("bob", "mail"), "bob@example.org");
    EXPECT_EQ(attribute("nobody", "mail"), "");
    EXPECT_EQ(attribute("nobody", "mail"), "");
    EXPECT_EQ(calls(), QStringList({"kinit <-kt> </etc/krb5.keytab>",
                                    "ipa <user-show> <alice> <--raw> <--all>",
                                    "ipa <user-show> <bob> <--raw> <--all>",
                                    "ipa <user-show> <nobody> <--raw> <--all>"}));
    // The next run asks again: what the service said belongs to the run.
    MarkingContext next;
    EXPECT_EQ(attribute(next, "alice", "mail"), "alice@example.org");
    EXPECT_EQ(calls().mid(4), QStringList({"kinit <-kt> </etc/krb5.keytab>",
                                           "ipa <user-show> <alice> <--raw> <--all>"}));
}

TEST_F(FreeIpa, UnusableUserNamesRunNothing)
{
    // Names that are empty, also after cutting the realm, that start with a dash and would read as
    // an option, or that hold blanks or control characters. QChar(1) is added separately because
    // in "\x01ce" the hex escape would swallow the letters c and e.
    const QStringList names = {"", "@EXAMPLE.ORG", "-rf", "--all@EXAMPLE.ORG", "ali ce",
                               "ali\tce", QString("ali") + QChar(1) + "ce", "alice\n"};
    for (const QString& name : names)
        EXPECT_EQ(attribute(name, "mail"), "") << name.toStdString();
    EXPECT_EQ(calls(), QStringList());
}

TEST_F(FreeIpa, MissingIpaGivesEmpty)
{
    QFile::remove(dir.filePath("ipa"));
    EXPECT_EQ(attribute("alice", "mail"), "");
    EXPECT_EQ(calls(), QStringList({"kinit <-kt> </etc/krb5.keytab>"}));
}

TEST_F(FreeIpa, FloodingIpaIsCut)
{
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(attribute("flood", "mail"), "early@example.org");
    // This line comes after 300000 line ends, past the point where reading stops, while the early
    // line was already read and is kept.
    EXPECT_EQ(attribute("flood", "late"), "");
    EXPECT_LT(clock.elapsed(), 3000);
}

TEST_F(FreeIpa, HungKinitIsKilledAndIpaStillAsked)
{
    QFile marker(dir.filePath("kinit-hangs"));
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.close();
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(attribute("alice", "mail"), "alice@example.org");
    // The sleep lasts 30 seconds, so staying under 6.5 shows that kinit was killed, and the lower
    // bound that it was given nearly four seconds first.
    EXPECT_GE(clock.elapsed(), 3900);
    EXPECT_LT(clock.elapsed(), 6500);
    EXPECT_EQ(calls().size(), 2);
}

} // namespace
