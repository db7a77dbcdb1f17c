#include "stampdocument.h"

#include "drawing.h"
#include "fonts.h"
#include "markerformat.h"
#include "markervariables.h"
#include "messages.h"
#include "pagesize.h"

#include <QCoreApplication>
#include <QFile>

static QString tr(const char* text)
{
    return QCoreApplication::translate("PostScriptMarker", text);
}

namespace {

// The output document. A run that fails after the file was opened leaves it
// empty, never a truncated document that a spooler would take for the stamp.
class OutputDocument {
public:
    explicit OutputDocument(const QString& path) : m_file(path)
    {
        if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            fatalError(tr("Can not open output file %1 for writing").arg(path));
    }
    QFile* device() { return &m_file; }
    void write(const QByteArray& bytes) { m_file.write(bytes); }

    [[noreturn]] void fail(const QString& message)
    {
        m_file.close();
        m_file.resize(0);
        fatalError(message);
    }
    void finish()
    {
        m_file.close();
        if (m_file.error() != QFileDevice::NoError)
            fail(tr("Can not write output file %1").arg(m_file.fileName()));
    }

private:
    QFile m_file;
};

QByteArray variable(const char* name)
{
    return dscCommentValue(MarkerVariables::instance().value(QString::fromLatin1(name)));
}

} // namespace

QByteArray dscCommentValue(const QString& value)
{
    QString clean = value;
    for (QChar& c : clean) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = QLatin1Char(' ');
    }
    return clean.toLocal8Bit();
}

void writeStandaloneStamp(const QString& outputPath, const QString& templatePath, int copies)
{
    OutputDocument output(outputPath);
    QFile templateFile(templatePath);
    if (!templateFile.open(QIODevice::ReadOnly))
        output.fail(tr("Can not open template file %1").arg(templatePath));

    output.write("%!PS-Adobe-3.0\n"
                 "%%Creator: kolvane\n");
    output.write("%%CreationDate: " + variable("DATE") + ' ' + variable("TIME") + '\n');
    output.write("%%LanguageLevel: 2\n"
                 "%%DocumantData: Clean7Bit\n");
    output.write("%%Title: (kolvane for " + variable("job-name") + ")\n");
    output.write("%%For: (" + variable("PRINT_USER_NAME") + ")\n");
    output.write("%%DocumentSuppliedResources: font ");

    MarkerFormat& format = MarkerFormat::instance();
    format.parse(&templateFile);
    templateFile.close();
    Fonts& fonts = Fonts::instance();
    fonts.initialize(format.charset());
    fonts.setUsedStyles(format.usedStyles());

    output.write(fonts.requiredFonts().join(QStringLiteral("\n%% + font ")).toLocal8Bit());
    output.write("\n"
                 "%KVTNumCopies: 1\n"
                 "%%Pages: 1\n"
                 "%%EndComments\n"
                 "%%BeginProlog\n");
    fonts.writeFontResources(output.device());
    output.write("%%EndProlog\n"
                 "%%BeginSetup\n");
    if (!MarkerVariables::instance().value(QStringLiteral("PAGE_FORMAT")).isEmpty())
        output.write(pageSizeLine());
    output.write("%%EndSetup\n"
                 "%%Page: 1\n"
                 "%%BeginPageSetup\n"
                 "%%EndPageSetup\n");
    drawKolvaneMarkers(format, output.device(), copies);
    output.write("showpage\n"
                 "%%Trailer\n"
                 "%%Pages: 1\n"
                 "%%EOF\n"
                 "\x04");
    output.finish();
}
