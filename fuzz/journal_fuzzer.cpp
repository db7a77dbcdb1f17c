// The journal's add and get with hostile attribute and query strings on a
// scratch journal: whatever the text, the statements stay well formed (add
// fails only for a missing job-id or job-name, get only for a filter too
// long to match) and get prints a count line and at most one page of records.

#include "attributes.h"
#include "fuzzsupport.h"
#include "journalquery.h"
#include "journaltestaccess.h"

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <cstdio>
#include <cstdlib>

namespace {

MarkerJournal* journal = nullptr;
int added = 0;

void scratchJournal()
{
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/fuzz-journal-XXXXXX"));
    journal = new MarkerJournal;
    if (!dir.isValid() || !journal->setFile(dir.filePath(QStringLiteral("journal.db"))))
        std::abort();
    // Durability only slows the run down.
    QSqlQuery pragmas(QSqlDatabase::database(QStringLiteral("local")));
    pragmas.exec(QStringLiteral("PRAGMA synchronous=OFF"));
    pragmas.exec(QStringLiteral("PRAGMA journal_mode=MEMORY"));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    new QCoreApplication(*argc, *argv);
    fuzz::silenceWarnings();
    scratchJournal();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input = fuzz::bytes(data, size);
    const int newline = input.indexOf('\n');
    const QString attributes = QString::fromUtf8(newline < 0 ? input : input.left(newline));
    const QString query = QString::fromUtf8(newline < 0 ? input : input.mid(newline + 1));

    const AttributeMap map = parseAttributes(attributes);
    const bool complete = map.contains(QStringLiteral("job-id"))
                          && map.contains(QStringLiteral("job-name"));
    FUZZ_CHECK(journal->add(attributes) == complete);
    if (complete && ++added % 1000 == 0)
        QSqlQuery(QSqlDatabase::database(QStringLiteral("local")))
            .exec(QStringLiteral("DELETE FROM MarkingJournal"));

    char* text = nullptr;
    size_t length = 0;
    std::FILE* out = open_memstream(&text, &length);
    JournalTestAccess::setOutput(*journal, out);
    const bool answered = journal->get(query);
    std::fclose(out);
    const QList<QByteArray> lines = QByteArray(text, int(length)).split('\n');
    std::free(text);
    const bool tooLong = !buildJournalQuery(parseAttributes(query), JournalDialect::file()).refusal.isEmpty();
    FUZZ_CHECK(answered != tooLong);
    if (tooLong) {
        FUZZ_CHECK(length == 0);
        return 0;
    }
    FUZZ_CHECK(lines.size() >= 2 && lines.first().startsWith("count=") && lines.last().isEmpty());
    bool ok = false;
    const int count = lines.first().mid(6).toInt(&ok);
    FUZZ_CHECK(ok && count >= 0);
    // A record line may hold escaped line ends, so it can span lines; it
    // cannot make more records than the page holds.
    FUZZ_CHECK(count > 0 || lines.size() == 2);
    return 0;
}
