// Render marking's pieces without a process: the sheets read from a PDF, the
// blank sheets sheetseal marks, the marks put onto the sheets, the queue's
// setup and the arguments that write the printer's PostScript.
#include <gtest/gtest.h>

#include "markoverlay.h"
#include "printeroutput.h"
#include "renderedjob.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <QTemporaryDir>

#include <fstream>
#include <sstream>

namespace {

using Handle = QPDFObjectHandle;

// The corners go into the array as given, not put in order, so a test can hand in a box with its
// corners swapped.
Handle box(double llx, double lly, double urx, double ury)
{
    return Handle::newFromRectangle(Handle::Rectangle(llx, lly, urx, ury));
}

// A page of a document being built: its media box, its content, and any
// other keys of its dictionary.
Handle addPage(QPDF& pdf, const Handle& mediaBox, const std::string& content,
               std::map<std::string, Handle> keys = {})
{
    Handle page = Handle::newDictionary();
    page.replaceKey("/Type", Handle::newName("/Page"));
    page.replaceKey("/MediaBox", mediaBox);
    page.replaceKey("/Resources", Handle::newDictionary());
    page.replaceKey("/Contents", Handle::newStream(&pdf, content));
    // Set after the standard entries, so a key given here also replaces one of those.
    for (const auto& [key, value] : keys)
        page.replaceKey(key, value);
    // Made indirect before it is added, so that the handle returned is the page in the document. A
    // caller can still change the page afterwards, as the overlay test does with the second page's
    // resources.
    Handle indirect = pdf.makeIndirectObject(page);
    QPDFPageDocumentHelper(pdf).addPage(QPDFPageObjectHelper(indirect), false);
    return indirect;
}

void write(QPDF& pdf, const std::string& path)
{
    QPDFWriter writer(pdf, path.c_str());
    // A fixed file ID keeps the written bytes the same from run to run.
    writer.setStaticID(true);
    writer.write();
}

std::string streamText(Handle stream)
{
    // Decodes the stream's filters first, so the tests compare the content itself however the
    // writer compressed it.
    auto data = stream.getStreamData(qpdf_dl_all);
    return std::string(reinterpret_cast<char*>(data->getBuffer()), data->getSize());
}

std::string contentOf(QPDFPageObjectHelper page)
{
    // A page's content may be an array of streams. They are joined with nothing between them, so
    // an extra stream or stray byte shows up in an exact comparison.
    std::string all;
    for (Handle& stream : page.getPageContents())
        all += streamText(stream);
    return all;
}

// Gives each test a directory of its own for the PDFs and PostScript it writes. QTemporaryDir
// removes it with the fixture, so a file name used by two tests can not clash.
class Render : public testing::Test {
protected:
    std::string path(const std::string& name) const
    {
        return m_dir.path().toStdString() + "/" + name;
    }
    QTemporaryDir m_dir;
};

}  // namespace

TEST_F(Render, SheetsAreTheMediaBoxes)
{
    QPDF pdf;
    pdf.emptyPDF();
    addPage(pdf, box(0, 0, 595, 842), "");
    // Turned, cropped and scaled by keys a job could set: the sheet is its media box.
    addPage(pdf, box(10, 20, 852, 615), "",
            {{"/Rotate", Handle::newInteger(90)}, {"/CropBox", box(0, 0, 1, 1)},
             {"/UserUnit", Handle::newReal(2.0, 1)}});
    // The corners are given upper right first. The sheet must still come out with its origin at 0
    // 0 and a positive width and height.
    addPage(pdf, box(842, 1191, 0, 0), "");
    write(pdf, path("job.pdf"));

    std::vector<Sheet> sheets;
    std::string error;
    ASSERT_TRUE(readSheets(path("job.pdf"), sheets, error)) << error;
    ASSERT_EQ(sheets.size(), 3u);
    // Left, bottom, width and height. The second box runs from 10 20 to 852 615, so its sheet is
    // 852 - 10 = 842 wide and 615 - 20 = 595 high. Had the rotation counted, the two would be
    // swapped; had the user unit, they would be doubled; had the crop box, the sheet would be one
    // point wide.
    const double expected[3][4] = {{0, 0, 595, 842}, {10, 20, 842, 595}, {0, 0, 842, 1191}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(sheets[i].left, expected[i][0]) << i;
        EXPECT_EQ(sheets[i].bottom, expected[i][1]) << i;
        EXPECT_EQ(sheets[i].width, expected[i][2]) << i;
        EXPECT_EQ(sheets[i].height, expected[i][3]) << i;
    }
}

TEST_F(Render, SheetsTheMarksCannotGoOntoAreRefused)
{
    // The bad box is the second page after a good one, so the error also shows that sheets are
    // counted from 1. The boxes are of zero width, half a point each way, and ten million points
    // wide.
    const struct {
        const char* name;
        Handle mediaBox;
        const char* error;
    } cases[] = {
        {"no width", box(0, 0, 0, 842), "sheet 2 has no usable size"},
        {"a point", box(5, 5, 5.5, 5.5), "sheet 2 has no usable size"},
        {"beyond any sheet", box(0, 0, 1e7, 842), "sheet 2 has no usable size"},
    };
    for (const auto& c : cases) {
        QPDF pdf;
        pdf.emptyPDF();
        addPage(pdf, box(0, 0, 595, 842), "");
        addPage(pdf, c.mediaBox, "");
        write(pdf, path("bad.pdf"));
        std::vector<Sheet> sheets;
        std::string error;
        EXPECT_FALSE(readSheets(path("bad.pdf"), sheets, error)) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
    }
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // readSheets opens the file. It is PostScript, which the PDF reader has to turn down with some
    // message.
    std::ofstream(path("not.pdf")) << "%!PS\n";
    std::vector<Sheet> sheets;
    std::string error;
    EXPECT_FALSE(readSheets(path("not.pdf"), sheets, error));
    EXPECT_FALSE(error.empty());
}

TEST_F(Render, BlankSheetsNameTheirSheetsAtTheirSizes)
{
    // The second sheet starts at 10 20, but a page size has only a width and a height, so the
    // origin does not appear in the PostScript. 842.5 is written with four decimals, as 842.5000.
    ASSERT_TRUE(writeBlankSheets({{0, 0, 595, 842}, {10, 20, 842.5, 595}}, path("blank.ps")));
    std::ifstream file(path("blank.ps"));
    std::stringstream text;
    text << file.rdbuf();
    // Compared whole, because the order matters: the page size is set first, then the pdfmark puts
    // the sheet's number on the current page, and showpage ends that page. A mark after showpage
    // would land on the next sheet.
    EXPECT_EQ(text.str(),
              "%!PS-Adobe-3.0\n%%Pages: 2\n%%EndComments\n%%BeginProlog\n%%EndProlog\n"
              "%%Page: 1 1\n%%BeginPageSetup\n<< /PageSize [595.0000 842.0000] >> setpagedevice\n"
              "%%EndPageSetup\n[ /SheetsealSheet 1 /PAGE pdfmark\nshowpage\n"
              "%%Page: 2 2\n%%BeginPageSetup\n<< /PageSize [842.5000 595.0000] >> setpagedevice\n"
              "%%EndPageSetup\n[ /SheetsealSheet 2 /PAGE pdfmark\nshowpage\n"
              "%%Trailer\n%%EOF\n");
    // The directory does not exist, so the file can not be opened and the failure has to be
    // reported.
    EXPECT_FALSE(writeBlankSheets({}, "/nonexistent/blank.ps"));
}

TEST_F(Render, MarksGoOverTheSheetsTheyName)
{
    // The job: two sheets, the first carrying what a job could set to cut,
    // turn or cover the marks, and an annotation to print.
    QPDF job;
    job.emptyPDF();
    Handle appearance = Handle::newStream(&job, "0 0 1 rg 0 0 50 50 re f");
    appearance.replaceDict(Handle::parse("<< /Type /XObject /Subtype /Form /BBox [0 0 50 50] >>"));
    // The flag value 4 is the bit that lets an annotation print. Without it the annotation would
    // have no place on paper.
    Handle annotation = job.makeIndirectObject(Handle::parse(
        "<< /Type /Annot /Subtype /Square /Rect [100 100 150 150] /F 4 >>"));
    annotation.replaceKey("/AP", Handle::newDictionary({{"/N", appearance}}));
    // The content saves the graphics state once and restores it three times, then changes the line
    // width. Next to the marks in one content stream, the two extra restores would undo state that
    // is not its own.
    addPage(job, box(0, 0, 595, 842), "q 1 0 0 RG 10 10 m 20 20 l S Q Q Q 9 w",
            {{"/Rotate", Handle::newInteger(90)}, {"/CropBox", box(0, 0, 1, 1)},
             {"/UserUnit", Handle::newReal(2.0, 1)},
             {"/Annots", Handle::newArray({annotation})}});
    // PostScript of the job's that the PDF writer keeps: an XObject of its
    // own, the alternative of a form.
    Handle postscript = Handle::newStream(&job, "erasepage");
    postscript.replaceDict(Handle::parse("<< /Type /XObject /Subtype /PS >>"));
    Handle alternative = Handle::newStream(&job, "0 0 1 1 re f");
    alternative.replaceDict(Handle::parse("<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] >>"));
    alternative.replaceKey("/PS", Handle::newStream(&job, "erasepage"));
    Handle second = addPage(job, box(10, 20, 852, 615), "0 0 1 RG 30 30 m 40 40 l S /P Do /A Do");
    // Both kinds of PostScript hang on the second page's resources, and its content draws both, so
    // they are in use and not merely left in the file.
    second.replaceKey("/Resources", Handle::newDictionary(
        {{"/XObject", Handle::newDictionary({{"/P", postscript}, {"/A", alternative}})}}));
    write(job, path("job.pdf"));

    // The marks: copy 1's two sheets, a page of marks of its own, copy 2's first sheet.
    QPDF marks;
    marks.emptyPDF();
    // A page of marks names its sheet by this key, counted from 1. A page without the key belongs
    // to no sheet.
    const auto named = [](int sheet) {
        return std::map<std::string, Handle>{{SheetKey, Handle::newInteger(sheet)}};
    };
    // The text after the percent sign is a PDF comment. It draws nothing, but tells the pages of
    // marks apart when the output is read back.
    addPage(marks, box(0, 0, 595, 842), "BT ET % marks 1", named(1));
    addPage(marks, box(0, 0, 842, 595), "BT ET % marks 2", named(2));
    addPage(marks, box(0, 0, 595, 842), "BT ET % a page of marks");
    addPage(marks, box(0, 0, 595, 842), "BT ET % copy 2", named(1));
    write(marks, path("marks.pdf"));

    int placed = 0;
    std::string error;
    ASSERT_TRUE(overlayMarks(path("job.pdf"), path("marks.pdf"), path("out.pdf"), placed, error))
        << error;
    // Three of the four pages of marks name a sheet. The one without a number is passed on but not
    // counted.
    EXPECT_EQ(placed, 3);

    QPDF out;
    out.processFile(path("out.pdf").c_str());
    std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(out).getAllPages();
    // The output follows the marks, not the job: four pages of marks give four pages, although the
    // job has two sheets.
    ASSERT_EQ(pages.size(), 4u);
    // Page 2 is left out because it is the page of marks of its own, which is not built from a
    // sheet.
    for (const int i : {0, 1, 3}) {
        Handle page = pages[i].getObjectHandle();
        // Nothing of the job's page but its content and its media box.
        std::set<std::string> keys = page.getKeys();
        // An exact set, so that a rotation, crop box, user unit or annotation list taken over from
        // the job fails the test.
        EXPECT_EQ(keys, (std::set<std::string>{"/Contents", "/MediaBox", "/Parent", "/Resources",
                                               "/Type"}))
            << i;
        Handle xobjects = page.getKey("/Resources").getKey("/XObject");
        EXPECT_TRUE(xobjects.getKey("/Sheet").isStream()) << i;
        EXPECT_TRUE(xobjects.getKey("/Marks").isStream()) << i;
    }
    // The sheet is drawn first and the marks over it, each inside its own save and restore, so
    // that neither changes how the other is drawn.
    EXPECT_EQ(contentOf(pages[0]), "q /Sheet Do Q q 1 0 0 1 0 0 cm /Marks Do Q\n");
    // The page of marks has its origin at 0 0, while this sheet's lower left corner is at 10 20.
    // The marks are moved by that much to fall on the sheet.
    EXPECT_EQ(contentOf(pages[1]), "q /Sheet Do Q q 1 0 0 1 10 20 cm /Marks Do Q\n");
    // The page keeps the job's coordinates: the right edge is 852, not the width of 842.
    EXPECT_EQ(pages[1].getMediaBox().getArrayAsRectangle().urx, 852);
    // The sheet's content whole, unbalanced as it is, inside its own form;
    // the printable annotation drawn into it.
    Handle sheet = pages[0].getObjectHandle().getKey("/Resources").getKey("/XObject").getKey(
        "/Sheet");
    const std::string drawn = streamText(sheet);
    EXPECT_NE(drawn.find("q 1 0 0 RG 10 10 m 20 20 l S Q Q Q 9 w"), std::string::npos) << drawn;
    // The first page's own content has no Do operator, so one found here comes from drawing the
    // annotation's appearance.
    EXPECT_NE(drawn.find(" Do"), std::string::npos) << drawn;
    EXPECT_EQ(streamText(pages[0].getObjectHandle().getKey("/Resources").getKey("/XObject").getKey(
                  "/Marks")),
              "BT ET % marks 1");
    // Copies share the sheet.
    EXPECT_EQ(pages[3].getObjectHandle().getKey("/Resources").getKey("/XObject").getKey("/Sheet")
                  .getObjGen(),
              sheet.getObjGen());
    // A page of marks of its own comes as it is.
    EXPECT_EQ(contentOf(pages[2]), "BT ET % a page of marks");
    // Nothing of the job's PostScript is left.
    for (Handle& object : out.getAllObjects()) {
        // Goes over every object of the output, used by a page or not. A stream fails if it is a
        // PostScript XObject, if it has a PostScript alternative, or if its decoded bytes still
        // hold the job's text.
        if (!object.isStream())
            continue;
        EXPECT_FALSE(object.getDict().getKey("/Subtype").isNameAndEquals("/PS"));
        EXPECT_FALSE(object.getDict().hasKey("/PS"));
        EXPECT_EQ(streamText(object).find("erasepage"), std::string::npos);
    }
}

TEST_F(Render, MarksNamingASheetTheJobLacksAreRefused)
{
    QPDF job;
    job.emptyPDF();
    addPage(job, box(0, 0, 595, 842), "");
    write(job, path("job.pdf"));
    QPDF marks;
    marks.emptyPDF();
    // The job has one sheet and the marks ask for the second. The error gives both numbers, so the
    // mismatch can be read from the message.
    addPage(marks, box(0, 0, 595, 842), "", {{SheetKey, Handle::newInteger(2)}});
    write(marks, path("marks.pdf"));
    int placed = 0;
    std::string error;
    EXPECT_FALSE(overlayMarks(path("job.pdf"), path("marks.pdf"), path("out.pdf"), placed, error));
    EXPECT_EQ(error, "the marks name sheet 2 of 1");
    // Marks that can not be opened also end in false and not in an exception, which would stop the
    // test.
    EXPECT_FALSE(overlayMarks(path("job.pdf"), path("none.pdf"), path("out.pdf"), placed, error));
}

TEST(PrinterOutput, SetupIsThePpdCodeForTheOptions)
{
    const std::string ppd = std::string(TEST_SOURCE_DIR) + "/fixture/postscript.ppd";
    // Two options are asked for, and the code of both must be in the setup, whatever order it is
    // in. The job name stands among them as in a real option string.
    const std::string setup = printerSetup(ppd, "Duplex=DuplexNoTumble PageSize=A3 job-name=x");
    EXPECT_NE(setup.find("<</Duplex true/Tumble false>>setpagedevice"), std::string::npos) << setup;
    EXPECT_NE(setup.find("<</PageSize[842 1191]>>setpagedevice"), std::string::npos) << setup;
    // With no options given the setup is not empty: it still turns duplex off, so the printer does
    // not keep what an earlier job set.
    EXPECT_NE(printerSetup(ppd, "").find("<</Duplex false>>setpagedevice"), std::string::npos);
    // No PPD path and an unreadable PPD both give an empty setup, which the caller can not tell
    // from a PPD without code.
    EXPECT_EQ(printerSetup("", "Duplex=DuplexNoTumble"), "");
    EXPECT_EQ(printerSetup("/nonexistent.ppd", "Duplex=DuplexNoTumble"), "");
}

TEST(PrinterOutput, PdfGoesInsideThePrintersJobLanguage)
{
    const std::string fixture = std::string(TEST_SOURCE_DIR) + "/fixture/";
    // begin goes before the PDF and end after it. With two sides on the long edge, begin has
    // DUPLEX=ON and a BINDING line; without options it has DUPLEX=OFF and no BINDING. Both are
    // empty when the PPD has no switch to PDF, and when the PPD does not exist.
    const struct {
        const char* ppd;
        const char* options;
        const char* begin;
        const char* end;
    } cases[] = {
        {"pdf-job-language.ppd", "sides=two-sided-long-edge",
         "\x1b%-12345X@PJL JOB\n@PJL SET DUPLEX=ON\n@PJL SET BINDING=LONGEDGE\n"
         "@PJL ENTER LANGUAGE = PDF\n",
         "\x1b%-12345X@PJL EOJ \n\x1b%-12345X"},
        {"pdf-job-language.ppd", "", "\x1b%-12345X@PJL JOB\n@PJL SET DUPLEX=OFF\n"
         "@PJL ENTER LANGUAGE = PDF\n", "\x1b%-12345X@PJL EOJ \n\x1b%-12345X"},
        // No switch to PDF: the PDF goes as it is.
        {"postscript.ppd", "sides=two-sided-long-edge", "", ""},
        {"none.ppd", "", "", ""},
    };
    for (const auto& c : cases) {
        const PdfJobLanguage language = pdfJobLanguage(fixture + c.ppd, c.options);
        EXPECT_EQ(language.begin, c.begin) << c.ppd << ' ' << c.options;
        EXPECT_EQ(language.end, c.end) << c.ppd << ' ' << c.options;
    }
}

TEST(PrinterOutput, SetupReachesGhostscriptAsData)
{
    // The setup would close a PostScript string in parentheses and run quit. Written as a hex
    // string it can not: its nine characters become 18 digits, the closing parenthesis 29 first
    // and the backslash 5c last.
    const std::vector<std::string> arguments =
        postScriptArguments("in.pdf", "out.ps", ") quit (\\");
    // The order counts for Ghostscript: -c takes PostScript up to -f, and what follows -f is a
    // file to read. The setup must be in place before the input is.
    EXPECT_EQ(arguments, (std::vector<std::string>{
                             "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=ps2write",
                             "-sOutputFile=out.ps", "-c",
                             "<< /PSDocOptions <29207175697420285c> >> setdistillerparams", "-f",
                             "in.pdf"}));
    EXPECT_EQ(printerFormatFor("application/pdf"), PrinterFormat::Pdf);
    EXPECT_EQ(printerFormatFor("application/vnd.cups-postscript"), PrinterFormat::PostScript);
    // Without a content type the answer is PostScript, the same as for the PostScript type.
    EXPECT_EQ(printerFormatFor(nullptr), PrinterFormat::PostScript);
}
