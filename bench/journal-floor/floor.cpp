// The least a journal insert can cost with our framework: start the
// application object, open the file with the same driver, run one INSERT
// (read from a file: floor JOURNAL STATEMENT-FILE).
#include <QCoreApplication>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3)
        return 2;
    int status = 1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("floor"));
        db.setDatabaseName(QString::fromLocal8Bit(argv[1]));
        QFile statement(QString::fromLocal8Bit(argv[2]));
        if (db.open() && statement.open(QIODevice::ReadOnly))
            status = QSqlQuery(db).exec(QString::fromUtf8(statement.readAll())) ? 0 : 1;
    }
    QSqlDatabase::removeDatabase(QStringLiteral("floor"));
    return status;
}
