#include "fontreconciliation.h"

#include "fonts.h"
#include "linereader.h"
#include "messages.h"
#include "paths.h"

#include <QCoreApplication>
#include <QFile>

bool filesMatch(LineReader& document, QIODevice* fontFile, qint64& lineCounter)
{
    for (;;) {
        const QByteArray fontLine = fontFile->readLine();
        if (fontLine.isEmpty())
            // A read error is no proof of equality.
            return fontFile->atEnd();
        const QByteArray documentLine = document.readLine(fontLine.size() + 1);
        ++lineCounter;
        if (document.lastLineLength() == fontLine.size() && documentLine == fontLine)
            continue;
        traceMessage(QStringLiteral("filesMatch: mismatch at line %1: line1='%2', line2='%3'")
                         .arg(lineCounter)
                         .arg(QString::fromLatin1(documentLine), QString::fromLatin1(fontLine)));
        return false;
    }
}

FontReconciliation::FontReconciliation(const QStringList& requiredFonts)
    : m_requiredFonts(requiredFonts)
{
    int longest = 0;
    for (const QString& name : requiredFonts) {
        m_resourceLines << "%%BeginResource: font " + name.toLocal8Bit() + '\n';
        longest = qMax(longest, m_resourceLines.last().size());
    }
    // One byte more than the longest, so a longer line never looks equal.
    m_headSize = longest + 1;
    traceMessage(QStringLiteral("Required Fonts: %1").arg(requiredFonts.join(QStringLiteral(", "))));
}

void FontReconciliation::checkResource(LineReader& input, const QByteArray& line,
                                       qint64& lineCounter)
{
    if (input.lastLineLength() != line.size())
        return;
    const int k = m_resourceLines.indexOf(line);
    if (k < 0)
        return;
    const QString name = m_requiredFonts.at(k);
    traceMessage(QStringLiteral("Line %1 matches font resource line. Font name is %2")
                     .arg(lineCounter - 1)
                     .arg(name));

    const QString path = CupsDataDir() + QStringLiteral("/fonts/") + name;
    QFile fontFile(path);
    if (!fontFile.open(QIODevice::ReadOnly))
        fatalError(QCoreApplication::translate("PostScriptMarker", "Can not open marker font file %1")
                       .arg(path));
    const bool same = filesMatch(input, &fontFile, lineCounter);
    fontFile.close();

    if (same) {
        traceMessage(QStringLiteral("Resource content matches font file content"));
        const QByteArray blank = input.readLine(2);
        const bool blankOk = input.lastLineLength() == 1 && blank == "\n";
        ++lineCounter;
        static const QByteArray endResource = QByteArrayLiteral("%%EndResource\n");
        const QByteArray end = input.readLine(endResource.size() + 1);
        const bool endOk = input.lastLineLength() == endResource.size() && end == endResource;
        ++lineCounter;
        if (blankOk && endOk) {
            m_matching.insert(name);
            return;
        }
    }
    traceMessage(QStringLiteral("Document font %1 doesn't match system one").arg(name));
    m_matching.remove(name);
    m_conflicting.insert(name);
}

void FontReconciliation::report() const
{
    Fonts& fonts = Fonts::instance();
    fonts.setMatchingDocumentFonts(matchingFonts());
    fonts.setConflictingDocumentFonts(conflictingFonts());
    traceMessage(QStringLiteral("Renamed fonts: %1").arg(conflictingFonts().join(QStringLiteral(", "))));
}
