// The marks of pages and stamps as PostScript: the page setup block, the
// named positions in their order, then the absolute ones.
#include "markerpainter.h"

#include "codemark.h"
#include "fonts.h"
#include "markingcontext.h"
#include "positioncode.h"
#include "wrapping.h"

#include <QIODevice>

namespace {

// The entries go by the index of layout.shifts, so their order must match shiftNames in the
// layouter. The trailing blank keeps each name apart from the number written after it.
const char* const shiftDefinitions[] = {"/markerTopShift ", "/markerBottomShift ",
                                        "/markerLeftShift ", "/markerRightShift ",
                                        "/markerStringInterval "};

// The dup leaves one copy of the string on the operand stack for the closing show, while charpath
// uses up the other to measure it. pathbbox pushes left, bottom, right and top, so the names are
// taken off in reverse. bPart is negated: a descender reaching to -3 gives bPart 3, a depth below
// the baseline.
void appendText(QByteArray& out, Fonts& fonts, const LaidMark& mark, const PositionCode& code)
{
    fonts.appendFontSelection(out, mark.style, mark.size);
    out += "newpath 0 0 moveto ";
    fonts.appendEncodedText(out, mark.text);
    out += " dup true charpath closepath pathbbox\n"
           "/tPart exch def /rPart exch def neg /bPart exch def /lPart exch def\n";
    out += code.box;
    out += code.text;
    out += "show\n";
    if (mark.underline) {
        fonts.appendUnderlineProcedures(out);
        out += code.underline;
    }
    out += code.step;
}

}  // namespace

MarkerPainter::MarkerPainter(MarkingContext& run) : m_fonts(run.fonts()), m_layouter(run) {}

void MarkerPainter::appendCommonVariables(QByteArray& out, const MarkLayout& layout)
{
    out += "% Common variables:\n";
    // The rotation must precede pathbbox, which answers in the current user space. Emitted later,
    // it would leave pageL to pageT describing the unturned sheet.
    if (layout.landscape)
        out += "90 rotate\n";
    out += "initclip newpath clippath pathbbox closepath\n"
           "/pageT exch def /pageR exch def /pageB exch def /pageL exch def\n";
    for (int i = 0; i < LayoutShiftCount; ++i) {
        out += shiftDefinitions[i];
        out += layout.shifts[size_t(i)].text;
        out += " def\n";
    }
}

void MarkerPainter::appendStack(QByteArray& out, const MarkStack& stack, bool& codeProcedures)
{
    // An absolute stack redefines the page's top and left shifts, and nothing restores them within
    // the block. That works because the layouter puts the named stacks first and each absolute
    // stack sets both values again.
    if (stack.place == MarkPlace::Absolute) {
        out += "/markerTopShift ";
        out += stack.top.text;
        out += " def\n/markerLeftShift ";
        out += stack.left.text;
        out += " def\n";
    }
    const PositionCode& code = positionCode(stack.place);
    out += code.start;
    for (const LaidMark& mark : stack.marks) {
        switch (mark.kind) {
        case LaidMark::Code:
            // The flag belongs to draw() and spans its stacks, so the procedures come before the
            // first code and a page without codes does not carry them.
            if (!codeProcedures) {
                CodeMarks::appendProcedures(out);
                codeProcedures = true;
            }
            m_codes.append(out, mark.size, mark.symbol, code);
            break;
        case LaidMark::Wrapped:
            appendWrappedString(out, m_fonts, mark, stack.place);
            break;
        case LaidMark::Text:
            appendText(out, m_fonts, mark, code);
            break;
        }
    }
}

void MarkerPainter::writeCommonVariables(QIODevice* device, bool stampMode, bool landscape)
{
    // With no entries there is no text to encode and so nothing that can fail, which is why the
    // result is not checked. The call still fills the shifts, and it overwrites the layout of the
    // last page.
    m_layouter.layOut(PositionEntries(), stampMode, landscape, m_layout);
    QByteArray block;
    appendCommonVariables(block, m_layout);
    device->write(block);
}

void MarkerPainter::draw(QIODevice* device, const MarkLayout& layout)
{
    // One block per page, handed to the device in one write: sheetseal runs
    // this for every page of very long jobs.
    m_block.reserve(8192);
    m_block.resize(0);
    appendCommonVariables(m_block, layout);
    if (layout.wrap)
        appendWrapProcedures(m_block, m_fonts);
    bool codeProcedures = false;  // the page block defines them once
    for (const MarkStack& stack : layout.stacks)
        appendStack(m_block, stack, codeProcedures);
    device->write(m_block);
    m_block.resize(0);
}

bool MarkerPainter::drawLaidOut(QIODevice* device, bool laidOut)
{
    // The layout call is an argument of this function, so it has finished by now and error()
    // belongs to it. Copying on success as well clears the reason left by an earlier failed page.
    m_error = m_layouter.error();
    if (laidOut)
        draw(device, m_layout);
    return laidOut;
}

bool MarkerPainter::drawMarkers(QIODevice* device, const PositionEntries& entries,
                                bool stampMode, bool landscape)
{
    return drawLaidOut(device, m_layouter.layOut(entries, stampMode, landscape, m_layout));
}

bool MarkerPainter::drawPage(QIODevice* device, int pageNumber, bool isLastPage,
                             bool jobLandscape)
{
    return drawLaidOut(device,
                       m_layouter.layOutPage(pageNumber, isLastPage, jobLandscape, m_layout));
}

bool MarkerPainter::drawStamp(QIODevice* device, int count, bool jobLandscape)
{
    return drawLaidOut(device, m_layouter.layOutStamp(count, jobLandscape, m_layout));
}
