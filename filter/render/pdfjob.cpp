// The job's PDF: its pages as forms, in the job's order.

#include "pdfjob.h"

#include "descriptors.h"
#include "markedcontent.h"

#include <qpdf/Pipeline.hh>
#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <sys/mman.h>
#include <sys/stat.h>
#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <map>
#include <regex>
#include <set>
#include <stdexcept>

namespace {

// Readers find the header within the first kilobyte.
constexpr size_t HeaderWindow = 1024;
// Content streams this short are read to see how the preparation placed
// a page; a job's own content is never decoded here.
constexpr long long PlacementSize = 512;

// What a printer is asked to inflate: any stream but an image decoded
// past StreamLimit, all of them past TotalLimit, or an image whose declared
// samples (four channels at most) pass StreamLimit, is no print job.
constexpr unsigned long long StreamLimit = 256ull << 20;
constexpr unsigned long long TotalLimit = 1ull << 30;

// Counts what a stream decodes to and stops past the limits.
class DecodedSize : public Pipeline {
public:
    explicit DecodedSize(unsigned long long& total)
        : Pipeline("decoded size", nullptr), m_total(total) {}

    void write(unsigned char const* data, size_t length) override
    {
        m_stream += length;
        m_total += length;
        if (tooLarge())
            throw std::length_error("decoded past the limit");
        if (!marking)
            marking = hasSequenceOperator(reinterpret_cast<const char*>(data), length, m_carry);
    }
    void finish() override {}
    bool tooLarge() const { return m_stream > StreamLimit || m_total > TotalLimit; }

    bool marking = false;  // it may open marked-content sequences

private:
    unsigned long long m_stream = 0;
    unsigned long long& m_total;
    std::string m_carry;
};

unsigned long long declaredSamples(QPDFObjectHandle image)
{
    long long width = 0, height = 0, bits = 8;
    QPDFObjectHandle dictionary = image.getDict();
    dictionary.getKey("/Width").getValueAsInt(width);
    dictionary.getKey("/Height").getValueAsInt(height);
    dictionary.getKey("/BitsPerComponent").getValueAsInt(bits);
    if (width <= 0 || height <= 0 || bits <= 0)
        return 0;
    // Past any sheet in either direction: no product that overflows.
    if (width > (1 << 24) || height > (1 << 24) || bits > 16)
        return StreamLimit + 1;
    return (unsigned long long)width * (unsigned long long)height * (unsigned long long)bits / 2;
}

// One pass over the job's objects: a /PS pdfmark makes a PostScript XObject,
// and a form may carry a /PS alternative: a PostScript device reading the
// PDF runs them, after the marks. The XObjects become empty forms, the
// alternatives go. Every stream is measured as it decodes; false with the
// reason when one decodes past the limits. marking: the streams with
// marked-content operators.
bool prepareObjects(QPDF& pdf, std::set<QPDFObjGen>& marking, std::string& error)
{
    unsigned long long total = 0;
    for (QPDFObjectHandle& object : pdf.getAllObjects()) {
        if (!object.isStream())
            continue;
        QPDFObjectHandle dictionary = object.getDict();
        QPDFObjectHandle subtype = dictionary.getKey("/Subtype");
        if (subtype.isNameAndEquals("/PS")) {
            object.replaceDict(
                QPDFObjectHandle::parse("<< /Type /XObject /Subtype /Form /BBox [0 0 0 0] >>"));
            object.replaceStreamData("", QPDFObjectHandle::newNull(),
                                     QPDFObjectHandle::newNull());
            continue;
        }
        if (dictionary.hasKey("/PS"))
            dictionary.removeKey("/PS");
        if (subtype.isNameAndEquals("/Image")) {
            if (declaredSamples(object) > StreamLimit) {
                error = "an image of it declares more than " + std::to_string(StreamLimit >> 20)
                    + " MB of samples";
                return false;
            }
            continue;
        }
        DecodedSize size(total);
        try {
            object.pipeStreamData(&size, 0, qpdf_dl_generalized, true);
        } catch (const std::exception&) {
        }
        if (size.marking)
            marking.insert(object.getObjGen());
        if (size.tooLarge()) {
            error = total > TotalLimit
                ? "its streams decode to more than " + std::to_string(TotalLimit >> 20) + " MB"
                : "a stream of it decodes to more than " + std::to_string(StreamLimit >> 20)
                    + " MB";
            return false;
        }
    }
    return true;
}

// Fields that ask a reader to make their appearances get them, so that
// flattening draws them. qpdf fills them in as the streams are read: they
// are read here, since copying them to the marked document would not.
void generateAppearances(QPDF& pdf)
{
    QPDFAcroFormDocumentHelper form(pdf);
    if (!form.hasAcroForm() || !form.getNeedAppearances())
        return;
    form.generateAppearancesIfNeeded();
    for (QPDFFormFieldObjectHelper& field : form.getFormFields()) {
        for (QPDFAnnotationObjectHelper& widget : form.getAnnotationsForField(field)) {
            QPDFObjectHandle appearance = widget.getAppearanceStream("/N");
            if (appearance.isStream())
                appearance.replaceStreamData(appearance.getStreamData(qpdf_dl_generalized),
                                             QPDFObjectHandle::newNull(),
                                             QPDFObjectHandle::newNull());
        }
    }
}

// Whether content drawn with these resources can be transparent: a state
// with a soft mask, a blend mode or an opacity, an image with a soft mask,
// at any depth of forms (each seen once). grouped: the forms met that are
// transparency groups; drawn opaque, a group is the same as no group.
bool drawsTransparency(QPDFObjectHandle resources, std::set<QPDFObjGen>& seen,
                       std::vector<QPDFObjectHandle>& grouped, int depth = 0)
{
    if (!resources.isDictionary() || depth > 16)
        return false;
    QPDFObjectHandle states = resources.getKey("/ExtGState");
    if (states.isDictionary()) {
        for (const std::string& name : states.getKeys()) {
            QPDFObjectHandle state = states.getKey(name);
            if (!state.isDictionary())
                continue;
            double alpha = 1;
            QPDFObjectHandle mask = state.getKey("/SMask"), blend = state.getKey("/BM");
            if ((!mask.isNull() && !mask.isNameAndEquals("/None"))
                || (!blend.isNull() && !blend.isNameAndEquals("/Normal")
                    && !blend.isNameAndEquals("/Compatible"))
                || (state.getKey("/ca").getValueAsNumber(alpha) && alpha < 1)
                || (state.getKey("/CA").getValueAsNumber(alpha) && alpha < 1))
                return true;
        }
    }
    QPDFObjectHandle xobjects = resources.getKey("/XObject");
    if (!xobjects.isDictionary())
        return false;
    for (const std::string& name : xobjects.getKeys()) {
        QPDFObjectHandle object = xobjects.getKey(name);
        if (!object.isStream() || !seen.insert(object.getObjGen()).second)
            continue;
        QPDFObjectHandle dictionary = object.getDict();
        if (dictionary.getKey("/Subtype").isNameAndEquals("/Image")) {
            if (dictionary.getKey("/SMask").isStream())
                return true;
            continue;
        }
        if (dictionary.hasKey("/Group"))
            grouped.push_back(object);
        if (drawsTransparency(dictionary.getKey("/Resources"), seen, grouped, depth + 1))
            return true;
    }
    return false;
}

// The pages that draw something transparent; the groups of forms only
// pages that draw nothing transparent show go: a PostScript converter
// makes an image of every page with a group (CUPS's preparation puts every
// page into a form in one), and drawn opaque a group changes nothing.
std::vector<bool> transparentPages(std::vector<QPDFPageObjectHelper>& pages)
{
    std::vector<bool> transparent;
    std::vector<std::vector<QPDFObjectHandle>> grouped(pages.size());
    std::set<QPDFObjGen> kept;
    for (size_t i = 0; i < pages.size(); ++i) {
        std::set<QPDFObjGen> seen;
        transparent.push_back(
            drawsTransparency(pages[i].getAttribute("/Resources", false), seen, grouped[i]));
        if (transparent.back())
            for (QPDFObjectHandle& form : grouped[i])
                kept.insert(form.getObjGen());
    }
    for (size_t i = 0; i < pages.size(); ++i) {
        for (QPDFObjectHandle& form : grouped[i]) {
            if (!transparent[i] && !kept.count(form.getObjGen()))
                form.getDict().removeKey("/Group");
        }
    }
    return transparent;
}

// The page's one content stream, or null.
QPDFObjectHandle soleContentStream(QPDFPageObjectHelper& page)
{
    QPDFObjectHandle contents = page.getObjectHandle().getKey("/Contents");
    if (contents.isArray() && contents.getArrayNItems() == 1)
        contents = contents.getArrayItem(0);
    return contents.isStream() ? contents : QPDFObjectHandle::newNull();
}

// The decoded data of a short stream; empty for a long or unreadable one.
std::string shortStreamData(QPDFObjectHandle stream)
{
    if (!stream.isStream())
        return {};
    long long length = 0;
    if (!stream.getDict().getKey("/Length").getValueAsInt(length) || length > PlacementSize)
        return {};
    try {
        const std::shared_ptr<Buffer> data = stream.getStreamData(qpdf_dl_generalized);
        return std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
    } catch (const std::exception&) {
        return {};
    }
}

QPDFObjectHandle resourcesOf(QPDFPageObjectHelper& page)
{
    QPDFObjectHandle resources = page.getAttribute("/Resources", false);
    return resources.isDictionary() ? resources : QPDFObjectHandle::newDictionary();
}

// A page that draws nothing at all: no XObject, no content but changes of
// state. CUPS's preparation puts one first when it reverses a job of an
// odd number of pages for two-sided printing.
bool drawsNothing(QPDFPageObjectHelper& page)
{
    QPDFObjectHandle xobjects = resourcesOf(page).getKey("/XObject");
    if (xobjects.isDictionary() && !xobjects.getKeys().empty())
        return false;
    QPDFObjectHandle contents = page.getObjectHandle().getKey("/Contents");
    if (contents.isNull())
        return true;
    QPDFObjectHandle stream = soleContentStream(page);
    if (stream.isNull())
        return false;
    long long length = 0;
    if (stream.getDict().getKey("/Length").getValueAsInt(length) && length == 0)
        return true;
    static const std::regex stateOnly("^(?:\\s|[-+0-9.]+|q|Q|cm)*$");
    const std::string data = shortStreamData(stream);
    return !data.empty() && std::regex_match(data, stateOnly);
}

}  // namespace

bool isPdfFile(const std::string& head)
{
    return head.substr(0, HeaderWindow).find("%PDF-") != std::string::npos;
}

bool preparedAsPdf(const std::string& head)
{
    return head.substr(0, HeaderWindow).find("% This file was generated by pdftopdf\n")
        != std::string::npos;
}

PdfJob::~PdfJob()
{
    if (m_mapped)
        munmap(m_mapped, m_size);
}

void PdfJob::setLandscape(size_t index, bool landscape)
{
    PageGeometry& page = m_pages.at(index).geometry;
    if (page.contentTurn == 0 && landscape && page.width <= page.height)
        page.contentTurn = 1;
}

int preparedCopies(const std::string& head)
{
    static const std::regex said("%%PDFTOPDFNumCopies : ([0-9]{1,4})\n");
    std::smatch match;
    const std::string window = head.substr(0, HeaderWindow);
    return std::regex_search(window, match, said) ? std::stoi(match[1].str()) : 0;
}

bool PdfJob::read(const std::string& path, bool reversed, bool twoSided, std::string& error)
{
    m_pages.clear();
    m_droppedBlank = false;
    Descriptor file(openFile(path.c_str(), O_RDONLY));
    struct stat info;
    if (file.get() < 0 || fstat(file.get(), &info) != 0) {
        error = std::strerror(errno);
        return false;
    }
    if (info.st_size == 0) {
        error = "the file is empty";
        return false;
    }
    m_size = size_t(info.st_size);
    m_mapped = mmap(nullptr, m_size, PROT_READ, MAP_PRIVATE, file.get(), 0);
    if (m_mapped == MAP_FAILED) {
        m_mapped = nullptr;
        error = std::strerror(errno);
        return false;
    }
    try {
        m_pdf.setSuppressWarnings(true);
        m_pdf.processMemoryFile(path.c_str(), static_cast<const char*>(m_mapped), m_size);
        // As CUPS's own preparation, which refuses it before any queue prints it.
        if (!m_pdf.allowPrintLowRes()) {
            error = "it does not allow printing";
            return false;
        }
        std::set<QPDFObjGen> marking;
        if (!prepareObjects(m_pdf, marking, error))
            return false;
        generateAppearances(m_pdf);
        QPDFPageDocumentHelper document(m_pdf);
        document.flattenAnnotations(an_print);
        std::vector<QPDFPageObjectHelper> pages = document.getAllPages();
        if (reversed && twoSided && pages.size() >= 2 && pages.size() % 2 == 0
            && drawsNothing(pages.front())) {
            pages.erase(pages.begin());
            m_droppedBlank = true;
        }
        // A content stream that several pages share cannot be the form of each.
        std::map<QPDFObjGen, int> uses;
        for (QPDFPageObjectHelper& page : pages) {
            QPDFObjectHandle stream = soleContentStream(page);
            if (stream.isStream())
                ++uses[stream.getObjGen()];
        }
        OpenSequences sequences(marking);
        const std::vector<bool> transparent = transparentPages(pages);
        for (size_t i = 0; i < pages.size(); ++i) {
            QPDFPageObjectHelper& page = pages[i];
            Page marked;
            marked.openSequences = sequences.after(page);
            std::string why;
            if (!readPageGeometry(page, marked.geometry, why)) {
                error = "page " + std::to_string(i + 1) + " can not be printed: " + why;
                return false;
            }
            QPDFObjectHandle resources = resourcesOf(page);
            QPDFObjectHandle stream = soleContentStream(page);
            marked.geometry.contentTurn = contentTurnOf(
                shortStreamData(stream), resources.getKey("/XObject"), marked.geometry);
            // The page's group goes with its content, the marks outside it; a
            // page that draws nothing transparent has none (producers name one
            // on every page).
            QPDFObjectHandle group = page.getObjectHandle().getKey("/Group");
            const bool grouped = group.isDictionary() && transparent[i];
            if (stream.isStream() && uses[stream.getObjGen()] == 1) {
                marked.form = stream;
                QPDFObjectHandle dictionary = stream.getDict();
                dictionary.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
                dictionary.replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
                dictionary.replaceKey("/Resources", resources);
                if (grouped)
                    dictionary.replaceKey("/Group", group);
            } else {
                marked.form = page.getFormXObjectForPage(false);
                if (!grouped)
                    marked.form.getDict().removeKey("/Group");
            }
            const PageGeometry& g = marked.geometry;
            QPDFObjectHandle dictionary = marked.form.getDict();
            dictionary.replaceKey("/BBox", pdfRectangle(g.visible));
            dictionary.replaceKey("/Matrix", pdfMatrix(g.toSheet));
            m_pages.push_back(marked);
        }
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
    if (reversed)
        std::reverse(m_pages.begin(), m_pages.end());
    return true;
}
