// The PDF route's pieces without a process: where each page of a job's PDF
// prints and how its content stands, the order of the printed sides, the
// job's pages as forms and the marked document made of them, whether CUPS's
// preparation reversed the pages, the queue's setup and the arguments that
// write the printer's PostScript.
#include <gtest/gtest.h>

#include "markedpdf.h"
#include "pagegeometry.h"
#include "pdfjob.h"
#include "printedsides.h"
#include "printeroutput.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <QTemporaryDir>

#include <cmath>
#include <fstream>
#include <map>
#include <set>

namespace {

using Handle = QPDFObjectHandle;
using Kind = PrintedSide::Kind;

// The corners go in as given, without being put in order, so that a case can pass a box that is
// upside down.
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
    // These go in after the keys above, so a case could also replace one of them.
    for (const auto& [key, value] : keys)
        page.replaceKey(key, value);
    // The page is made an object of the document before it is added, so the handle returned is
    // that of the page itself: a key replaced through it later still reaches the document. The
    // false appends, so pages stand in the order of the calls.
    Handle indirect = pdf.makeIndirectObject(page);
    QPDFPageDocumentHelper(pdf).addPage(QPDFPageObjectHelper(indirect), false);
    return indirect;
}

// The geometry of a page of its own with that media box and keys.
bool geometryOf(Handle media, const std::map<std::string, Handle>& keys, PageGeometry& geometry,
                std::string& error)
{
    // The document ends with this call, and the geometry is read before that. A null media box
    // works as a missing one, because in PDF a null entry equals an absent one.
    QPDF pdf;
    pdf.emptyPDF();
    QPDFPageObjectHelper page(addPage(pdf, media, "", keys));
    return readPageGeometry(page, geometry, error);
}

void write(QPDF& pdf, const std::string& path)
{
    QPDFWriter writer(pdf, path.c_str());
    // Gives the file a fixed ID in place of one made anew for each run, so the same pages give the
    // same bytes.
    writer.setStaticID(true);
    writer.write();
}

std::string streamText(Handle stream)
{
    // Decodes whatever filters the stream has, so that texts compare equal whether or not the
    // writer compressed them.
    auto data = stream.getStreamData(qpdf_dl_all);
    return std::string(reinterpret_cast<char*>(data->getBuffer()), data->getSize());
}

std::string contentOf(QPDFPageObjectHelper page)
{
    // A page's content may be split over several streams; they are joined in order, with nothing
    // put between them.
    std::string all;
    for (Handle& stream : page.getPageContents())
        all += streamText(stream);
    return all;
}

Handle xobject(QPDFPageObjectHelper page, const char* name)
{
    // In the marked document /P is the form with the job's page and /M the one with the marks.
    return page.getObjectHandle().getKey("/Resources").getKey("/XObject").getKey(name);
}

// Marks that say which side they are for.
bool namedMarks(QPDF& pdf, const PrintedSide& side, Handle& form)
{
    // The text names the copy and the page, so a form found in the written document shows which
    // side it was made for. It is created in the document passed in, the one whose pages will use
    // it.
    form = pdf.newStream("% marks of copy " + std::to_string(side.copy) + " page "
                         + std::to_string(side.page));
    form.replaceDict(Handle::parse("<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] >>"));
    return true;
}

// Each test gets a directory of its own, removed with its content when the fixture is destroyed.
class Route : public testing::Test {
protected:
    std::string path(const std::string& name) const
    {
        return m_dir.path().toStdString() + "/" + name;
    }
    QTemporaryDir m_dir;
};

}  // namespace

TEST(PageGeometry, TheVisibleBoxTurnedAndScaledIsThePage)
{
    const struct {
        const char* name;
        Handle media;
        std::map<std::string, Handle> keys;
        // The size of the page as printed, in points, after the turn and the user unit: a box of
        // 300 x 400 with a unit of 2 gives 600 x 800, and a quarter turn swaps the two.
        double width, height;
        // The six numbers are in the order of PDF's cm: x' = a*x + c*y + e and y' = b*x + d*y + f.
        // For the quarter turn clockwise, {0, -1, 1, 0, 0, 595} takes (0, 0) to (0, 595), the top
        // left corner, and (595, 842) to (842, 0).
        PageMatrix matrix;
    } cases[] = {
        {"plain", box(0, 0, 595, 842), {}, 595, 842, {1, 0, 0, 1, 0, 0}},
        {"upside down box", box(595, 842, 0, 0), {}, 595, 842, {1, 0, 0, 1, 0, 0}},
        {"crop box inside, offset", box(0, 0, 595, 842), {{"/CropBox", box(100, 200, 400, 700)}},
         300, 500, {1, 0, 0, 1, -100, -200}},
        {"crop box over the edge: clipped to the media box", box(10, 20, 595, 842),
         {{"/CropBox", box(-50, -50, 300, 400)}}, 290, 380, {1, 0, 0, 1, -10, -20}},
        {"turned a quarter clockwise", box(0, 0, 595, 842), {{"/Rotate", Handle::newInteger(90)}},
         842, 595, {0, -1, 1, 0, 0, 595}},
        {"turned half", box(0, 0, 595, 842), {{"/Rotate", Handle::newInteger(-180)}}, 595, 842,
         {-1, 0, 0, -1, 595, 842}},
        {"turned three quarters, offset", box(10, 20, 605, 862),
         {{"/Rotate", Handle::newInteger(270)}}, 842, 595, {0, 1, -1, 0, 862, -10}},
        {"not a quarter turn: none", box(0, 0, 595, 842), {{"/Rotate", Handle::newInteger(45)}},
         595, 842, {1, 0, 0, 1, 0, 0}},
        {"a user unit of 2", box(0, 0, 300, 400), {{"/UserUnit", Handle::newReal(2.0, 1)}}, 600,
         800, {2, 0, 0, 2, 0, 0}},
        {"a user unit of 0: none", box(0, 0, 300, 400), {{"/UserUnit", Handle::newInteger(0)}},
         300, 400, {1, 0, 0, 1, 0, 0}},
    };
    for (const auto& c : cases) {
        PageGeometry geometry;
        std::string error;
        ASSERT_TRUE(geometryOf(c.media, c.keys, geometry, error)) << c.name << ": " << error;
        EXPECT_EQ(geometry.width, c.width) << c.name;
        EXPECT_EQ(geometry.height, c.height) << c.name;
        EXPECT_EQ(geometry.toSheet.text(), c.matrix.text()) << c.name;
        // The visible box lands on the page exactly.
        const PageMatrix& m = geometry.toSheet;
        const Handle::Rectangle& v = geometry.visible;
        // Two opposite corners are enough, as these turns keep the sides of the box upright and
        // level. A turn can swap which corner is the lower one, hence the minimum and maximum
        // below: in "turned three quarters, offset" (10, 20) goes to (842, 0) and (605, 862) to
        // (0, 595).
        double xs[2], ys[2];
        for (int i = 0; i < 2; ++i) {
            const double x = i ? v.urx : v.llx, y = i ? v.ury : v.lly;
            xs[i] = m.a * x + m.c * y + m.e;
            ys[i] = m.b * x + m.d * y + m.f;
        }
        EXPECT_EQ(std::fmin(xs[0], xs[1]), 0) << c.name;
        EXPECT_EQ(std::fmax(xs[0], xs[1]), c.width) << c.name;
        EXPECT_EQ(std::fmin(ys[0], ys[1]), 0) << c.name;
        EXPECT_EQ(std::fmax(ys[0], ys[1]), c.height) << c.name;
    }
}

TEST(PageGeometry, APageThatShowsNothingIsRefused)
{
    const struct {
        const char* name;
        Handle media;
        std::map<std::string, Handle> keys;
        const char* error;
    } cases[] = {
        {"no width", box(0, 0, 0, 842), {}, "it shows nothing: its media box is narrower than a "
                                            "point"},
        {"crop box beside the media box", box(0, 0, 595, 842),
         {{"/CropBox", box(600, 0, 900, 842)}},
         "it shows nothing: its crop box lies outside its media box"},
        {"beyond any sheet", box(0, 0, 1e7, 842), {}, "its page box is out of range"},
        {"a unit beyond any sheet", box(0, 0, 595, 842), {{"/UserUnit", Handle::newReal(1e5, 1)}},
         "its page box is out of range"},
        {"no media box", Handle::newNull(), {}, "it has no media box"},
    };
    // The message is compared whole because PdfJob puts it behind the page number for the user to
    // read. The unit of 100000 fails through its product with the box, 595 x 100000, although the
    // box itself is an ordinary one.
    for (const auto& c : cases) {
        PageGeometry geometry;
        std::string error;
        EXPECT_FALSE(geometryOf(c.media, c.keys, geometry, error)) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
    }
}

TEST(PageGeometry, ContentTurnedByThePreparationIsSeen)
{
    // As pdftopdf places a page: "q q <scale> cm /Xn Do Q Q", the turn in the form's matrix.
    const struct {
        const char* name;
        std::string content;
        const char* matrix;  // of the placed form
        // Quarter turns counterclockwise, from 0 to 3. A matrix beginning 0 1 -1 0 is one such
        // turn; 0 -1 1 0 is a turn clockwise and so counts as 3. It counts the same in the form's
        // matrix as in the placement's cm.
        int turns;
    } cases[] = {
        {"portrait page on portrait paper", "q\nq\n  0.897862 0 0 0.897862 38.885986 18 cm\n"
                                            "  /X1 Do\nQ\nQ\n", "[1 0 0 1 0 0]", 0},
        {"landscape page on portrait paper: text runs down", "q q 0.9 0 0 0.9 38 18 cm /X1 Do Q Q",
         "[0 -1 1 0 0 842]", 3},
        {"turned the other way", "q q 1 0 0 1 0 0 cm /X1 Do Q Q", "[0 1 -1 0 595 0]", 1},
        {"upside down", "q q 1 0 0 1 0 0 cm /X1 Do Q Q", "[-1 0 0 -1 595 842]", 2},
        {"the turn in the placement", "q q 0 1 -1 0 612 0 cm /X1 Do Q Q", "[1 0 0 1 0 0]", 1},
        {"a job's own content", "q 0 1 -1 0 612 0 cm /X1 Do Q BT (x) Tj ET", "[1 0 0 1 0 0]", 0},
        {"a form the page does not have", "q q 0 1 -1 0 612 0 cm /X2 Do Q Q", "[1 0 0 1 0 0]",
         0},
        {"long content is not read", "q q 0 1 -1 0 612 0 cm /X1 Do Q Q" + std::string(600, ' '),
         "[1 0 0 1 0 0]", 0},
    };
    // A turn is reported when the content is nothing but the placement of one form. Text after it,
    // a form name not in the dictionary or content that is too long gives 0, so what a job draws
    // by itself is not taken for the work of the preparation.
    for (const auto& c : cases) {
        QPDF pdf;
        pdf.emptyPDF();
        Handle form = pdf.newStream("");
        form.replaceDict(Handle::parse(std::string("<< /Type /XObject /Subtype /Form /BBox [0 0 "
                                                   "595 842] /Matrix ")
                                       + c.matrix + " >>"));
        QPDFPageObjectHelper page(addPage(pdf, box(0, 0, 612, 792), c.content));
        PageGeometry geometry;
        std::string error;
        ASSERT_TRUE(readPageGeometry(page, geometry, error)) << error;
        // The names in the content are looked up in the dictionary passed here, which holds /X1
        // alone; /X2 therefore finds no form. The page built above has empty resources and just
        // supplies the geometry.
        EXPECT_EQ(contentTurnOf(c.content, Handle::newDictionary({{"/X1", form}}), geometry),
                  c.turns)
            << c.name;
    }
}

TEST(PrintedSides, CopiesMarksBacksAndTheStampInPrintingOrder)
{
    const auto page = [](int copy, int page) { return PrintedSide{Kind::MarkedPage, copy, page}; };
    const auto bare = [](int copy, int page) { return PrintedSide{Kind::Page, copy, page}; };
    const auto marks = [](int copy, int page) { return PrintedSide{Kind::Marks, copy, page}; };
    const auto blank = [](int copy, int page) { return PrintedSide{Kind::Blank, copy, page}; };
    // The stamp belongs to the last copy and to no page, hence page 0. The cases that have one
    // print two copies.
    const PrintedSide stamp{Kind::Stamp, 2, 0};
    const struct {
        const char* name;
        // In order: pages, copies, collated, two-sided, marks on the backs, stamp, reversed.
        SidePlan plan;
        std::vector<PrintedSide> sides;
    } cases[] = {
        {"one copy", {2, 1, true, false, false, false, false}, {page(1, 1), page(1, 2)}},
        {"collated", {2, 2, true, false, false, false, false},
         {page(1, 1), page(1, 2), page(2, 1), page(2, 2)}},
        {"uncollated", {2, 2, false, false, false, false, false},
         {page(1, 1), page(2, 1), page(1, 2), page(2, 2)}},
        {"two-sided, a copy of an odd count ends on a blank back",
         {3, 2, true, true, false, false, false},
         {page(1, 1), page(1, 2), page(1, 3), blank(1, 3), page(2, 1), page(2, 2), page(2, 3),
          blank(2, 3)}},
        {"two-sided uncollated: each page a sheet of its own",
         {1, 2, false, true, false, false, false},
         {page(1, 1), blank(1, 1), page(2, 1), blank(2, 1)}},
        {"marks on the backs", {2, 1, true, true, true, false, false},
         {bare(1, 1), marks(1, 1), bare(1, 2), marks(1, 2)}},
        {"marks on the backs, uncollated", {1, 2, false, true, true, false, false},
         {bare(1, 1), marks(1, 1), bare(2, 1), marks(2, 1)}},
        {"the stamp last", {1, 2, true, false, false, true, false}, {page(1, 1), page(2, 1), stamp}},
        {"reversed", {2, 2, true, false, false, true, true},
         {stamp, page(2, 2), page(2, 1), page(1, 2), page(1, 1)}},
        {"reversed two-sided: made even first, as CUPS reverses",
         {1, 2, true, true, false, true, true},
         {PrintedSide{Kind::Blank, 2, 0}, stamp, blank(2, 1), page(2, 1), blank(1, 1),
          page(1, 1)}},
    };
    // The last case adds up as follows: one page in two copies, each with a blank back, makes four
    // sides and the stamp a fifth. A blank of copy 2 and page 0 makes them six, and the whole is
    // then turned round, so that blank comes first and page 1 of copy 1 last.
    for (const auto& c : cases)
        EXPECT_EQ(printedSides(c.plan), c.sides) << c.name;
}

TEST_F(Route, ThePagesGoIntoFormsAndTheMarksAfterThem)
{
    // The first page carries what a job could set to cut, turn or cover
    // the marks, content that leaves its graphics state unbalanced, and an
    // annotation to print; the second PostScript for a PostScript device.
    QPDF job;
    job.emptyPDF();
    Handle appearance = Handle::newStream(&job, "0 0 1 rg 0 0 50 50 re f");
    appearance.replaceDict(Handle::parse("<< /Type /XObject /Subtype /Form /BBox [0 0 50 50] >>"));
    // The 4 in /F is the flag that lets an annotation print; without it the annotation would be
    // for the screen alone.
    Handle annotation = job.makeIndirectObject(
        Handle::parse("<< /Type /Annot /Subtype /Square /Rect [100 100 150 150] /F 4 >>"));
    annotation.replaceKey("/AP", Handle::newDictionary({{"/N", appearance}}));
    // Two more Q than q, and at the end a wide line and a white fill left set. Were this put
    // straight into the page's content, the marks after it would inherit that state; a form's
    // state ends with the form.
    const std::string firstContent = "q 1 0 0 RG 10 10 m 20 20 l S Q Q Q 9 w 1 1 1 rg";
    addPage(job, box(0, 0, 595, 842), firstContent,
            {{"/Rotate", Handle::newInteger(90)}, {"/CropBox", box(0, 0, 300, 400)},
             {"/UserUnit", Handle::newReal(2.0, 1)}, {"/Annots", Handle::newArray({annotation})}});
    // The two ways for a PDF to hand PostScript to a PostScript device: an XObject of subtype /PS,
    // and a form that carries a /PS stream as its alternative. Either could run erasepage over
    // what is already drawn.
    Handle postscript = Handle::newStream(&job, "erasepage");
    postscript.replaceDict(Handle::parse("<< /Type /XObject /Subtype /PS >>"));
    Handle alternative = Handle::newStream(&job, "0 0 1 1 re f");
    alternative.replaceDict(Handle::parse("<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] >>"));
    alternative.getDict().replaceKey("/PS", Handle::newStream(&job, "erasepage"));
    // Both XObjects are drawn by the content, so they can't be left out as unused resources.
    const std::string secondContent = "0 0 1 RG 30 30 m 40 40 l S /P Do /A Do";
    Handle second = addPage(job, box(10, 20, 852, 615), secondContent);
    // This replaces the empty resources from addPage and has to come before the document is
    // written below.
    second.replaceKey("/Resources",
                      Handle::newDictionary({{"/XObject", Handle::newDictionary(
                                                              {{"/P", postscript},
                                                               {"/A", alternative}})}}));
    // Compressed, as a producer writes it: the form keeps the very bytes.
    QPDFWriter writer(job, path("job.pdf").c_str());
    writer.setStaticID(true);
    writer.setCompressStreams(true);
    writer.write();

    PdfJob read;
    std::string error;
    ASSERT_TRUE(read.read(path("job.pdf"), false, false, error)) << error;
    ASSERT_EQ(read.pages().size(), 2u);
    // Opened a second time, apart from PdfJob, to take the content bytes as they stand in the
    // file. rawData doesn't decode, so a stream that was unpacked and packed again could differ.
    QPDF original;
    original.processFile(path("job.pdf").c_str());
    const auto rawData = [](Handle stream) {
        auto data = stream.getRawStreamData();
        return std::string(reinterpret_cast<char*>(data->getBuffer()), data->getSize());
    };
    const std::string secondRaw =
        rawData(QPDFPageDocumentHelper(original).getAllPages()[1].getPageContents().at(0));

    MarkedPdf marked(read);
    // Two pages in two collated copies, in the order (1,1), (1,2), (2,1), (2,2). Output page i
    // therefore belongs to copy i / 2 + 1 and page i % 2 + 1, which the checks of the marks use
    // below.
    std::vector<PrintedSide> sides = printedSides({2, 2, true, false, false, false, false});
    std::vector<PrintedSide> drawn;
    QString why;
    // addSides asks this function once for each side, in printing order, for the marks to draw
    // there. The half turn is asked for on page 2 alone, so that the output shows both placements.
    ASSERT_TRUE(marked.addSides(
        sides,
        [&](const PrintedSide& side, const PageGeometry&, Handle& form, bool& halfTurn, QString&) {
            drawn.push_back(side);
            halfTurn = side.page == 2;
            return namedMarks(marked.pdf(), side, form);
        },
        why))
        << why.toStdString();
    EXPECT_EQ(drawn, sides);
    ASSERT_TRUE(marked.write(path("out.pdf"), error)) << error;

    // The checks read the file back instead of looking at the document in memory, so they cover
    // writing as well.
    QPDF out;
    out.processFile(path("out.pdf").c_str());
    std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(out).getAllPages();
    ASSERT_EQ(pages.size(), 4u);
    for (size_t i = 0; i < pages.size(); ++i) {
        // Nothing of the job's page but its content, on a page of the visible size.
        EXPECT_EQ(pages[i].getObjectHandle().getKeys(),
                  (std::set<std::string>{"/Contents", "/MediaBox", "/Parent", "/Resources",
                                         "/Type"}))
            << i;
        EXPECT_EQ(streamText(xobject(pages[i], "/M")),
                  "% marks of copy " + std::to_string(i / 2 + 1) + " page "
                      + std::to_string(i % 2 + 1));
    }
    // The crop box of 300 x 400 at a unit of 2 is 600 x 800, and the quarter turn makes it 800 x
    // 600.
    EXPECT_EQ(pages[0].getMediaBox().unparse(), "[ 0 0 800 600 ]");
    // The page stands between its own q and Q and the marks come after it, so they lie on top and
    // start from a clean state.
    EXPECT_EQ(contentOf(pages[0]), "q /P Do Q\nq /M Do Q\n");
    EXPECT_EQ(pages[1].getMediaBox().unparse(), "[ 0 0 842 595 ]");
    // The half turn about the middle of the page: (0, 0) goes to (842, 595) and back.
    EXPECT_EQ(contentOf(pages[1]), "q /P Do Q\nq -1 0 0 -1 842 595 cm /M Do Q\n");
    // The first page's form: its content whole, unbalanced as it is, the
    // annotation drawn after it; turned, scaled and clipped as the page was.
    Handle first = xobject(pages[0], "/P");
    // The line ends around the content keep its first and last words from running into what is put
    // beside it. The job's content has no Do of its own, so the one found is that of the
    // annotation.
    const std::string content = streamText(first);
    EXPECT_NE(content.find("\n" + firstContent + "\n"), std::string::npos) << content;
    EXPECT_NE(content.find(" Do"), std::string::npos) << content;
    EXPECT_EQ(first.getDict().getKey("/BBox").unparse(), "[ 0 0 300 400 ]");
    // Scale and turn in one: (x, y) goes to (2y, 600 - 2x), so the corner (300, 400) of the box
    // lands on (800, 0).
    EXPECT_EQ(first.getDict().getKey("/Matrix").unparse(), "[ 0 -2 2 0 0 600 ]");
    // The second page's form is its content stream, its bytes as they were.
    Handle secondForm = xobject(pages[1], "/P");
    // The packed bytes are compared first, then the text they unpack to: the stream is carried
    // over as it was, not written anew.
    EXPECT_EQ(rawData(secondForm), secondRaw);
    EXPECT_EQ(streamText(secondForm), secondContent);
    EXPECT_EQ(secondForm.getDict().getKey("/Matrix").unparse(), "[ 1 0 0 1 -10 -20 ]");
    // Copies share the pages' forms.
    EXPECT_EQ(xobject(pages[2], "/P").getObjGen(), first.getObjGen());
    // The same object number means one form used twice, so more copies do not store the page's
    // content again.
    EXPECT_EQ(xobject(pages[3], "/P").getObjGen(), secondForm.getObjGen());
    // Nothing of the job's PostScript is left.
    for (Handle& object : out.getAllObjects()) {
        if (!object.isStream())
            continue;
        EXPECT_FALSE(object.getDict().getKey("/Subtype").isNameAndEquals("/PS"));
        EXPECT_FALSE(object.getDict().hasKey("/PS"));
        EXPECT_EQ(streamText(object).find("erasepage"), std::string::npos);
    }
}

TEST_F(Route, ReversedPagesComeBackInTheJobsOrder)
{
    // As pdftopdf reverses three pages for two-sided printing: a side that
    // draws nothing first, then the last page.
    QPDF job;
    job.emptyPDF();
    // Sets a scale and draws nothing: the side put in front to make three pages an even number
    // before they are reversed.
    addPage(job, box(0, 0, 595, 842), "q 0.1 0 0 0.1 0 0 cm\nQ\n");
    for (const int page : {3, 2, 1})
        addPage(job, box(0, 0, 595, 842), "BT (page " + std::to_string(page) + ") Tj ET");
    write(job, path("job.pdf"));
    // Dropping the blank side takes both flags. Reversed but one-sided, it is treated as a page of
    // the job and ends up last; not reversed, the order of the file stays.
    const struct {
        bool reversed;
        bool twoSided;
        std::vector<std::string> pages;
    } cases[] = {
        {true, true, {"page 1", "page 2", "page 3"}},
        // One-sided, the preparation adds no side: it is the job's.
        {true, false, {"page 1", "page 2", "page 3", "q 0.1 0 0 0.1 0 0 cm\nQ\n"}},
        {false, true, {"q 0.1 0 0 0.1 0 0 cm\nQ\n", "page 3", "page 2", "page 1"}},
    };
    for (const auto& c : cases) {
        PdfJob read;
        std::string error;
        ASSERT_TRUE(read.read(path("job.pdf"), c.reversed, c.twoSided, error)) << error;
        std::vector<std::string> pages;
        for (const PdfJob::Page& page : read.pages()) {
            const std::string text = streamText(page.form);
            // For "BT (page 1) Tj ET" the six characters from position 4 are "page 1". The side
            // that draws nothing has no such start and is listed by its whole content.
            pages.push_back(text.rfind("BT (", 0) == 0 ? text.substr(4, 6) : text);
        }
        EXPECT_EQ(pages, c.pages) << c.reversed << c.twoSided;
        EXPECT_EQ(read.droppedBlankSide(), c.reversed && c.twoSided);
    }
}

TEST_F(Route, WhatIsNoPdfOrShowsNothingIsRefused)
{
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before it is read below.
    std::ofstream(path("not.pdf")) << "%!PS\nshowpage\n";
    PdfJob job;
    std::string error;
    EXPECT_FALSE(job.read(path("not.pdf"), false, false, error));
    EXPECT_FALSE(error.empty());

    // One page that can't be printed refuses the whole job, though the first page is fine. The
    // message counts pages from 1 and ends with the reason given by readPageGeometry.
    QPDF pdf;
    pdf.emptyPDF();
    addPage(pdf, box(0, 0, 595, 842), "");
    addPage(pdf, box(0, 0, 595, 842), "", {{"/CropBox", box(700, 0, 800, 842)}});
    write(pdf, path("hidden.pdf"));
    EXPECT_FALSE(job.read(path("hidden.pdf"), false, false, error));
    EXPECT_EQ(error,
              "page 2 can not be printed: it shows nothing: its crop box lies outside its media "
              "box");
}

TEST(JobFormat, PdfAndCupssPreparationOfItAreSeenInTheHead)
{
    EXPECT_TRUE(isPdfFile("%PDF-1.7\n"));
    // The header may stand after other bytes, but near the start: after 1000 spaces its "%PDF-"
    // ends at byte 1005 and counts, after 1020 it ends at byte 1025 and does not. That fits the
    // first 1024 bytes in which PDF readers commonly look.
    EXPECT_TRUE(isPdfFile(std::string(1000, ' ') + "%PDF-1.4"));
    EXPECT_FALSE(isPdfFile(std::string(1020, ' ') + "%PDF-1.4"));
    EXPECT_FALSE(isPdfFile("%!PS-Adobe-3.0\n"));
    EXPECT_TRUE(preparedAsPdf("%PDF-1.4\n% This file was generated by pdftopdf\n"
                              "%%PDFTOPDFNumCopies : 1\n"));
    // An ordinary PDF with its usual line of binary bytes has no line of pdftopdf's and is not
    // taken as prepared.
    EXPECT_FALSE(preparedAsPdf("%PDF-1.4\n%\xe2\xe3\xcf\xd3\n"));
    // The copies it leaves to the printer; 1 when it made them itself.
    EXPECT_EQ(preparedCopies("%PDF-1.4\n% This file was generated by pdftopdf\n"
                             "%%PDFTOPDFNumCopies : 3\n%%PDFTOPDFCollate : true\n"), 3);
    // The count is also found behind a PJL header. A head without such a line gives 0, which keeps
    // "not stated" apart from one copy.
    EXPECT_EQ(preparedCopies("\x1b%-12345X@PJL JOB\n%PDF-1.4\n%%PDFTOPDFNumCopies : 1\n"), 1);
    EXPECT_EQ(preparedCopies("%PDF-1.4\n"), 0);
}

TEST(PrinterOutput, ThePreparationReversesForAFaceUpTray)
{
    const std::string fixture = std::string(TEST_SOURCE_DIR) + "/fixture/";
    const struct {
        const char* ppd;
        const char* options;
        // Which filter prepared the job: pdftopdf for Pdf, pstops for PostScript. They read
        // different options, so the same options can give different answers.
        Preparation preparation;
        bool reversed;
    } cases[] = {
        {"postscript.ppd", "", Preparation::Pdf, false},
        {"faceup.ppd", "", Preparation::Pdf, true},
        {"faceup.ppd", "", Preparation::PostScript, true},
        {"faceup.ppd", "OutputBin=FaceDown", Preparation::Pdf, false},
        {"faceup.ppd", "outputorder=normal", Preparation::PostScript, false},
        {"postscript.ppd", "OutputOrder=Reverse", Preparation::PostScript, true},
        {"faceup.ppd", "page-delivery=same-order", Preparation::Pdf, false},
        {"postscript.ppd", "page-delivery=reverse-order", Preparation::PostScript, true},
        {"postscript.ppd", "page-delivery=reverse-order OutputOrder=Normal", Preparation::Pdf,
         false},
        // pstops does not read output-order.
        {"postscript.ppd", "output-order=reverse", Preparation::Pdf, true},
        {"postscript.ppd", "output-order=reverse", Preparation::PostScript, false},
        {"none.ppd", "", Preparation::Pdf, false},
    };
    // Without an option the PPD decides, as with the tray of faceup.ppd. An option in the job goes
    // before it, its name read in any letter case, and OutputOrder goes before page-delivery when
    // both are given.
    for (const auto& c : cases)
        EXPECT_EQ(preparationReverses(fixture + c.ppd, c.options, c.preparation), c.reversed)
            << c.ppd << ' ' << c.options << ' ' << int(c.preparation);
}

TEST(PrinterOutput, SetupIsThePpdCodeForTheOptions)
{
    const std::string ppd = std::string(TEST_SOURCE_DIR) + "/fixture/postscript.ppd";
    // job-name is no option of the PPD and does no harm beside those that are.
    const std::string setup = printerSetup(ppd, "Duplex=DuplexNoTumble PageSize=A3 job-name=x");
    EXPECT_NE(setup.find("<</Duplex true/Tumble false>>setpagedevice"), std::string::npos) << setup;
    EXPECT_NE(setup.find("<</PageSize[842 1191]>>setpagedevice"), std::string::npos) << setup;
    // With no option given, the setup still holds the PPD's default, here one-sided printing. A
    // PPD that is not named or can't be read gives an empty setup instead of an error.
    EXPECT_NE(printerSetup(ppd, "").find("<</Duplex false>>setpagedevice"), std::string::npos);
    EXPECT_EQ(printerSetup("", "Duplex=DuplexNoTumble"), "");
    EXPECT_EQ(printerSetup("/nonexistent.ppd", "Duplex=DuplexNoTumble"), "");
}

TEST(PrinterOutput, PdfGoesInsideThePrintersJobLanguage)
{
    const std::string fixture = std::string(TEST_SOURCE_DIR) + "/fixture/";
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
    // begin goes before the PDF and end after it. The job's sides option also has to reach begin:
    // two-sided-long-edge turns DUPLEX on with LONGEDGE binding, and no option gives the PPD's
    // default of OFF.
    for (const auto& c : cases) {
        const PdfJobLanguage language = pdfJobLanguage(fixture + c.ppd, c.options);
        EXPECT_EQ(language.begin, c.begin) << c.ppd << ' ' << c.options;
        EXPECT_EQ(language.end, c.end) << c.ppd << ' ' << c.options;
    }
}

TEST(PrinterOutput, SetupReachesGhostscriptAsData)
{
    // The setup is written as a hex string: 29 is ")", 20 a space and 5c the backslash. Between
    // parentheses the ")" would end the string and quit would run as code; hex digits can't do
    // that. The code between -c and -f runs before in.pdf is read, so the setting is in place for
    // its first page.
    const std::vector<std::string> arguments =
        postScriptArguments("in.pdf", "out.ps", ") quit (\\");
    EXPECT_EQ(arguments, (std::vector<std::string>{
                             "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=ps2write",
                             "-sOutputFile=out.ps", "-c",
                             "<< /PSDocOptions <29207175697420285c> >> setdistillerparams", "-f",
                             "in.pdf"}));
    EXPECT_EQ(printerFormatFor("application/pdf"), PrinterFormat::Pdf);
    EXPECT_EQ(printerFormatFor("application/vnd.cups-postscript"), PrinterFormat::PostScript);
    // A null content type falls back to PostScript.
    EXPECT_EQ(printerFormatFor(nullptr), PrinterFormat::PostScript);
}
