#pragma once

#include <QString>
#include <QtGlobal>
#include <QList>

class LineReader;

// Where the marks go: found by the pre-scan.
struct DocumentLayout {
    qint64 prologLine = 0;
    qint64 beforeFirstPage = 0;
    QList<qint64> pageEnds;
};

// The document pass of sheetseal. Holds no state of its own.
class PostScriptMarker {
public:
    void process(const QString& inputPath, const QString& templatePath,
                 const QString& variablesPath, const QString& outputPath, bool duplex);
    bool scanDocument(LineReader& input, DocumentLayout& layout);
};
