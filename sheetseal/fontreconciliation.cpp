/*
 * Recognises the marker fonts a document carries and sorts them by whether their text equals the
 * installed font file. The constructor prepares one resource line per font; checkResource() looks
 * a document line up among them, lets filesMatch() run the document against the file, and checks
 * the closing lines. The results gather in two sets of names until report() hands them to the
 * scan. Reader and line counter move on together, so the caller resumes after whatever was
 * consumed here.
 */
#include "fontreconciliation.h"

#include "dscnesting.h"
#include "fonts.h"
#include "prescan.h"
#include "linereader.h"
#include "messages.h"
#include "paths.h"

#include <QCoreApplication>
#include <QFile>

static bool isEndResource(const QByteArray& head)
{
    return head.startsWith("%%EndResource");
}

bool filesMatch(LineReader& document, QIODevice* fontFile, qint64& lineCounter,
                QByteArray* lastLine)
{
    QByteArray ignored;
    QByteArray& lastDocumentLine = lastLine ? *lastLine : ignored;
    lastDocumentLine.clear();
    for (;;) {
        // A blank line comes back as "\n", so an empty result means the end or an error. Only the
        // document's lines are folded; the font file itself must end its lines in "\n".
        const QByteArray fontLine = fontFile->readLine();
        if (fontLine.isEmpty())
            // A read error is no proof of equality.
            return fontFile->atEnd();
        // One byte more than the line with a "\r\n" end, so a longer line
        // never looks equal.
        QByteArray documentLine = document.readLine(fontLine.size() + 2);
        ++lineCounter;
        foldLineEnd(documentLine, document.lastLineWhole(documentLine));
        lastDocumentLine = documentLine;
        if (documentLine == fontLine)
            continue;
        traceMessage(QStringLiteral("%1: mismatch at line %2: line1='%3', line2='%4'")
                         .arg(QLatin1String(Q_FUNC_INFO))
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
        // Kept in the order of m_requiredFonts, since checkResource() uses one index for both. For
        // a font "Foo" the line has 26 bytes, which makes the head 27: just enough for the same
        // line with "\r\n".
        m_resourceLines << "%%BeginResource: font " + name.toLocal8Bit() + '\n';
        longest = qMax(longest, m_resourceLines.last().size());
    }
    // One byte more than the longest, so a longer line never looks equal.
    m_headSize = longest + 1;
    traceMessage(QStringLiteral("Required Fonts: %1").arg(requiredFonts.join(QStringLiteral(", "))));
}

void FontReconciliation::reset()
{
    // m_error stays, so failed() remains true after a reset.
    m_matching.clear();
    m_conflicting.clear();
}

bool FontReconciliation::checkResource(LineReader& input, const QByteArray& line,
                                       qint64& lineCounter, bool canCarry)
{
    // A "\r\n" end was folded to "\n".
    if (input.lastLineLength() > line.size() + 1)
        return false;
    const int k = m_resourceLines.indexOf(line);
    if (k < 0)
        return false;
    const QString name = m_requiredFonts.at(k);
    traceMessage(QStringLiteral("Line %1 matches font resource line. Font name is %2")
                     .arg(lineCounter - 1)
                     .arg(name));

    const QString path = CupsDataDir() + QStringLiteral("/fonts/") + name;
    QFile fontFile(path);
    if (!fontFile.open(QIODevice::ReadOnly)) {
        m_error = QCoreApplication::translate("PostScriptMarker", "Can not open marker font file %1")
                      .arg(path);
        return false;
    }
    QByteArray lastDocumentLine;
    const bool same = filesMatch(input, &fontFile, lineCounter, &lastDocumentLine);
    fontFile.close();

    if (same) {
        traceMessage(QStringLiteral("Resource content matches font file content"));
        // The closing lines may end in "\r\n" like every other.
        auto readFolded = [&input, &lineCounter] {
            // sizeof counts the terminating zero: 16 bytes, one more than the 15 of the line with
            // "\r\n", so that a longer line shows.
            QByteArray line = input.readLine(int(sizeof "%%EndResource\r\n"));
            ++lineCounter;
            foldLineEnd(line, input.lastLineWhole(line));
            return line;
        };
        lastDocumentLine = readFolded();
        // An equal copy must close with a blank line and then "%%EndResource". If the first line
        // read is already "%%EndResource", the name conflicts, yet the result is true because that
        // line is consumed.
        if (lastDocumentLine == "\n") {
            lastDocumentLine = readFolded();
            if (lastDocumentLine == "%%EndResource\n") {
                // An equal copy that cannot stand for ours enters neither set.
                if (canCarry)
                    m_matching.insert(name);
                return true;
            }
        }
    }
    traceMessage(QStringLiteral("Document font %1 doesn't match system one").arg(name));
    // One differing copy outweighs an equal one seen earlier in the document.
    m_matching.remove(name);
    m_conflicting.insert(name);
    return isEndResource(lastDocumentLine);
}

void FontReconciliation::report(DocumentScan& scan) const
{
    scan.matchingFonts = matchingFonts();
    scan.conflictingFonts = conflictingFonts();
    traceMessage(QStringLiteral("Renamed fonts: %1").arg(conflictingFonts().join(QStringLiteral(", "))));
}
