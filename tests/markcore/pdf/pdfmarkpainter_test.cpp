// The PDF painter's contract with its callers: a form of the area with the
// fonts it uses, the quarter turn by the run's LANDSCAPE rule, a mark that
// cannot be drawn refused, the standalone stamp's page and its failures.
// Where the marks land is held against the PostScript painter by
// painters_test.py.
#include "fixturecatalogue.h"
#include "pdfmarkpainter.h"

#include <QBuffer>
#include <QTemporaryDir>

#include <qpdf/Buffer.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

namespace {

class PdfMarkPainterTest : public FixtureCatalogue {
protected:
    void SetUp() override
    {
        // The base class goes first, so that its own set-up is done before its run's fonts and
        // font directory are handed to the metrics.
        FixtureCatalogue::SetUp();
        pdf.emptyPDF();
        metrics = std::make_unique<FontMetrics>(m_run.fonts(), fontDirectory());
    }

    // Nothing here empties the run's format beforehand, so a test that parses more than once
    // assigns a fresh MarkerFormat first. The data goes in before open(), because QBuffer ignores
    // setData() once it is open.
    void parse(const QByteArray& format)
    {
        QBuffer device;
        device.setData(format);
        device.open(QIODevice::ReadOnly);
        m_run.format().parse(&device, m_run);
    }

    // getStreamData() undoes the stream's filters, so the tests can search for operators as plain
    // text. The size is passed along because the buffer need not end in a zero byte.
    static std::string content(QPDFObjectHandle form)
    {
        const std::shared_ptr<Buffer> data = form.getStreamData();
        return std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
    }

    QPDF pdf;
    std::unique_ptr<FontMetrics> metrics;
};

}  // namespace

TEST_F(PdfMarkPainterTest, FormOfTheAreaWithTheFontsItUses)
{
    // The first line puts text on an ordinary page, the second a code on the last one. The checks
    // below expect no font in the last page's form, so the text of the "any" line must not appear
    // there, and a code needs no font.
    parse("any:normal:10::r:top-left:AB {CURRENT_PAGE}\n"
          "last:code:40::r:bottom-right:SS1\n");
    PdfMarkPainter painter(pdf, m_run, *metrics);
    const MarkArea area{20, 30.5, 400, 500, false};
    QPDFObjectHandle first, last;
    m_run.variables().insert("CURRENT_PAGE", "1");
    ASSERT_TRUE(painter.drawPage(area, 1, false, first)) << painter.error().toStdString();
    ASSERT_TRUE(painter.drawPage(area, 2, true, last)) << painter.error().toStdString();
    ASSERT_TRUE(painter.finish());
    // A second finish() with nothing drawn in between must succeed as well.
    ASSERT_TRUE(painter.finish());

    QPDFObjectHandle dictionary = first.getDict();
    EXPECT_EQ(dictionary.getKey("/Type").getName(), "/XObject");
    EXPECT_EQ(dictionary.getKey("/Subtype").getName(), "/Form");
    // The area's four numbers become the form's box unchanged. A PDF box is given by its corners,
    // so 400 and 500 are the right and top edges and not a width and a height.
    EXPECT_EQ(dictionary.getKey("/BBox").unparse(), "[ 20 30.5 400 500 ]");
    EXPECT_EQ(dictionary.getKey("/Matrix").unparse(), "[ 1 0 0 1 0 0 ]");
    // Each form names only its own fonts, which the last finish() filled.
    QPDFObjectHandle fonts = dictionary.getKey("/Resources").getKey("/Font");
    EXPECT_EQ(fonts.getKeys(), std::set<std::string>({"/MF0"}));
    EXPECT_TRUE(fonts.getKey("/MF0").getKey("/FontDescriptor").isDictionary());
    EXPECT_TRUE(last.getDict().getKey("/Resources").getKey("/Font").getKeys().empty());
    const std::string marks = content(first);
    // Searching backwards from position 0 can match only at the very start. The opening q and the
    // closing Q keep the marks' graphics state from leaking into the page.
    EXPECT_EQ(marks.rfind("q ", 0), 0u);
    EXPECT_EQ(marks.substr(marks.size() - 2), "Q\n");
    // No matrix is set, because this area is not turned and LANDSCAPE is absent.
    EXPECT_EQ(marks.find(" cm"), std::string::npos);
    EXPECT_NE(marks.find("/MF0 10 Tf"), std::string::npos);

    // A page without marks still gets its form.
    m_run.format() = MarkerFormat();
    QPDFObjectHandle none;
    ASSERT_TRUE(PdfMarkPainter(pdf, m_run, *metrics).drawPage(area, 1, true, none));
    // A form inherits the graphics state in force where it is invoked, so the painter resets
    // spacing, scaling, rise, render mode and line style even when no mark follows.
    EXPECT_EQ(content(none), "q 0 Tc 0 Tw 100 Tz 0 Ts 0 Tr 0 J 0 j 10 M [] 0 d\nQ\n");
}

TEST_F(PdfMarkPainterTest, QuarterTurnByTheRunsLandscapeRule)
{
    parse("any:normal:10::r:top-left:A\nkolvane:normal:10::r:top-left:B\n");
    // "auto" follows the page's own orientation, "1" turns even an upright page, and "0" or an
    // absent variable leaves even a turned page alone.
    const struct {
        const char* landscape;  // the variable; nullptr: absent
        bool pageTurned;        // the page's own orientation
        bool turned;
    } cases[] = {
        {"auto", true, true}, {"auto", false, false}, {nullptr, true, false},
        {"0", true, false},   {"1", false, true},
    };
    for (const auto& c : cases) {
        // Starting from empty variables keeps the LANDSCAPE of the round before out of the case
        // where it must be absent.
        m_run.variables() = MarkerVariables();
        if (c.landscape)
            m_run.variables().insert("LANDSCAPE", c.landscape);
        PdfMarkPainter painter(pdf, m_run, *metrics);
        QPDFObjectHandle page, stamp;
        // The box is upright in every case, so only the flag can tell the painter that the page is
        // turned.
        const MarkArea area{0, 0, 595, 842, c.pageTurned};
        ASSERT_TRUE(painter.drawPage(area, 1, true, page));
        ASSERT_TRUE(painter.drawStamp(area, 1, stamp));
        // The matrix takes (x, y) to (-y, x), a quarter turn counterclockwise: (10, 0) lands on
        // (0, 10). The page and the stamp must agree on it.
        for (QPDFObjectHandle form : {page, stamp})
            EXPECT_EQ(content(form).find("0 1 -1 0 0 0 cm\n") != std::string::npos, c.turned)
                << (c.landscape ? c.landscape : "<absent>") << " " << c.pageTurned;
    }
}

TEST_F(PdfMarkPainterTest, MarkThatCannotBeDrawnIsRefused)
{
    // A QR code holds at most 2953 bytes, so 3000 can never fit. In the second case the first line
    // could be drawn by itself, yet the whole form is refused: a page gets all its marks or none.
    const struct {
        QByteArray format;
        const char* error;
    } cases[] = {
        {"any:code:40::r:top-left:" + QByteArray(3000, 'x') + "\n",
         "Marker text of 3000 bytes is too long for a code"},
        // U+0416 is of the range whose font file is missing.
        {"any:normal:10::r:top-left:A\nany:normal:10::r:bottom-left:\xd0\x96\n",
         "Can not read font file"},
    };
    for (const auto& c : cases) {
        m_run.format() = MarkerFormat();
        parse(c.format);
        PdfMarkPainter painter(pdf, m_run, *metrics);
        QPDFObjectHandle form;
        EXPECT_FALSE(painter.drawPage(MarkArea{0, 0, 595, 842, false}, 1, true, form));
        EXPECT_FALSE(form.isInitialized());
        // Only the start of the message is compared, cut to the length of the expected text, so
        // that details may follow it.
        EXPECT_EQ(painter.error().left(int(strlen(c.error))), c.error) << painter.error().toStdString();
    }
}

TEST_F(PdfMarkPainterTest, StandaloneStampPage)
{
    // The second line stays out of stamp 1 and comes in for stamp 7, where its overlong code makes
    // the drawing fail.
    parse("kolvane:normal:10::r:top-left:AB\n"
          "kolvane_gt_5:code:40::r:top-left:" + QByteArray(3000, 'x') + "\n");
    QTemporaryDir dir;
    const QString path = dir.filePath("stamp.pdf");
    // The device size counts only when PAGE_FORMAT is present and the width is a positive number;
    // otherwise the page falls back to A4, 595 by 842. The last width ends in the letter O, so it
    // is no number.
    const struct {
        const char* pageFormat;  // nullptr: absent
        const char* width;
        const char* height;
        const char* mediaBox;
    } cases[] = {
        {nullptr, "420", "595", "[ 0 0 595 842 ]"},
        {"A5", "420", "595", "[ 0 0 420 595 ]"},
        {"A5", "0", "595", "[ 0 0 595 842 ]"},
        {"A5", "42O", "595", "[ 0 0 595 842 ]"},
    };
    for (const auto& c : cases) {
        m_run.variables() = MarkerVariables();
        if (c.pageFormat)
            m_run.variables().insert("PAGE_FORMAT", c.pageFormat);
        m_run.variables().insert("DEVICEWIDTH", c.width);
        m_run.variables().insert("DEVICEHEIGHT", c.height);
        QString error;
        ASSERT_TRUE(writeStampPdf(m_run, 1, path, &error)) << error.toStdString();
        QPDF written;
        written.processFile(path.toLocal8Bit().constData());
        std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(written).getAllPages();
        ASSERT_EQ(pages.size(), 1u);
        EXPECT_EQ(pages[0].getObjectHandle().getKey("/MediaBox").unparse(), c.mediaBox)
            << c.width;
    }

    // A stamp that cannot be drawn leaves no stamp behind, nor the old one.
    QString error;
    EXPECT_FALSE(writeStampPdf(m_run, 7, path, &error));
    EXPECT_EQ(error, "Marker text of 3000 bytes is too long for a code");
    // The loop above left a finished stamp at this path, so a size of 0 shows it is gone.
    // QFileInfo reports 0 for an empty file and for an absent one alike.
    EXPECT_EQ(QFileInfo(path).size(), 0);
    // Stamp 1 was drawn without trouble above, so this failure comes from the output path alone.
    EXPECT_FALSE(writeStampPdf(m_run, 1, dir.filePath("no/such/dir/stamp.pdf"), &error));
    EXPECT_TRUE(error.startsWith("Can not open output file ")) << error.toStdString();
}
