#pragma once

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

struct DocumentScan;
class LineReader;
class QIODevice;

// Compares the font file, line by line, with the document lines that follow
// the current position. Every document line read advances lineCounter; the
// first differing line has been consumed when this returns false, and its
// head is in *lastLine. A document line may end in "\r\n" instead of "\n".
bool filesMatch(LineReader& document, QIODevice* fontFile, qint64& lineCounter,
                QByteArray* lastLine = nullptr);

// Finds the marker fonts that the document already carries as resources and
// tells whether each copy equals our font file. Used by the pre-scan.
class FontReconciliation {
public:
    explicit FontReconciliation(const QStringList& requiredFonts);

    // Called with a line that begins with "%%BeginResource: font ", just
    // read from input (head in line). lineCounter is the index of the next
    // unread line and is advanced by every further line consumed here.
    // True when the resource's "%%EndResource" line was consumed as well.
    // An equal copy is noted as matching only when it can stand for ours
    // (canCarry); a differing one always conflicts. When our font file
    // cannot be read nothing is consumed and error() says why: the run
    // cannot go on.
    bool checkResource(LineReader& input, const QByteArray& line, qint64& lineCounter,
                       bool canCarry = true);
    bool failed() const { return !m_error.isEmpty(); }
    const QString& error() const { return m_error; }

    // Forgets every resource seen, for a second scan of the same input.
    void reset();

    // How many bytes of a line checkResource needs to see.
    int headSize() const { return m_headSize; }

    QStringList matchingFonts() const { return m_matching.values(); }
    QStringList conflictingFonts() const { return m_conflicting.values(); }

    // Hands both sets to the scan, for the runs that mark after it.
    void report(DocumentScan& scan) const;

private:
    QStringList m_requiredFonts;
    QList<QByteArray> m_resourceLines;
    int m_headSize = 0;
    QSet<QString> m_matching;
    QSet<QString> m_conflicting;
    QString m_error;
};
