// Marked-content sequences left open by a page's content.

#include "markedcontent.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <string>

namespace {

// Forms drawn in forms past this depth are taken as drawing nothing open.
constexpr int DeepestForm = 16;

// Gives a null object for a missing name, an image or any other XObject that is not a form, so
// callers need only test isStream().
QPDFObjectHandle formNamed(QPDFObjectHandle resources, const std::string& name)
{
    if (!resources.isDictionary())
        return QPDFObjectHandle::newNull();
    QPDFObjectHandle xobjects = resources.getKey("/XObject");
    QPDFObjectHandle form = xobjects.isDictionary() ? xobjects.getKey(name)
                                                    : QPDFObjectHandle::newNull();
    return form.isStream() && form.getDict().getKey("/Subtype").isNameAndEquals("/Form")
        ? form
        : QPDFObjectHandle::newNull();
}

QPDFObjectHandle resourcesOf(QPDFObjectHandle form, QPDFObjectHandle inherited)
{
    // A form without resources of its own finds its names in those of the content that draws it.
    QPDFObjectHandle own = form.getDict().getKey("/Resources");
    return own.isDictionary() ? own : inherited;
}

}  // namespace

class SequenceCounter : public QPDFObjectHandle::TokenFilter {
public:
    SequenceCounter(OpenSequences& sequences, QPDFObjectHandle resources, int depth)
        : m_sequences(sequences), m_resources(resources), m_depth(depth) {}

    void handleToken(QPDFTokenizer::Token const& token) override
    {
        if (token.getType() == QPDFTokenizer::tt_name) {
            // Operands come before their operator, so the last name seen when Do arrives is the
            // one it draws.
            m_name = token.getValue();
            return;
        }
        if (token.getType() != QPDFTokenizer::tt_word)
            return;
        const std::string& word = token.getValue();
        if (word == "BMC" || word == "BDC") {
            ++open;
        } else if (word == "EMC") {
            // A stray EMC closes nothing and must not go negative: "EMC BMC" leaves one sequence
            // open, not none.
            if (open > 0)
                --open;
        } else if (word == "Do" && !m_name.empty()) {
            QPDFObjectHandle form = formNamed(m_resources, m_name);
            // What the form leaves open counts on in the content that draws it, where a later EMC
            // may close it.
            if (form.isStream())
                open += m_sequences.afterForm(form, resourcesOf(form, m_resources), m_depth + 1);
        }
    }

    int open = 0;

private:
    OpenSequences& m_sequences;
    QPDFObjectHandle m_resources;
    int m_depth;
    std::string m_name;
};

bool OpenSequences::reaches(QPDFObjectHandle resources, int depth)
{
    // Stops the search in deeply nested forms, at the same depth where afterForm() stops reading.
    if (depth > DeepestForm || !resources.isDictionary())
        return false;
    QPDFObjectHandle xobjects = resources.getKey("/XObject");
    if (!xobjects.isDictionary())
        return false;
    for (const std::string& name : xobjects.getKeys()) {
        QPDFObjectHandle form = formNamed(resources, name);
        if (!form.isStream())
            continue;
        const QPDFObjGen id = form.getObjGen();
        auto known = m_reaches.find(id);
        if (known != m_reaches.end()) {
            if (known->second)
                return true;
            continue;
        }
        m_reaches[id] = false;  // a form that draws itself reaches nothing new
        // A form counts when its own stream has an operator or when a form it draws leads to such
        // a stream.
        const bool found = m_marking.count(id) || reaches(resourcesOf(form, resources), depth + 1);
        m_reaches[id] = found;
        if (found)
            return true;
    }
    return false;
}

int OpenSequences::afterForm(QPDFObjectHandle form, QPDFObjectHandle resources, int depth)
{
    if (depth > DeepestForm)
        return 0;
    const QPDFObjGen id = form.getObjGen();
    auto known = m_open.find(id);
    if (known != m_open.end())
        return known->second;
    // Entered before reading, so a form that draws itself finds 0 here instead of recursing
    // without end. It also stays as the answer for a form that needs no reading.
    m_open[id] = 0;
    if (!m_marking.count(id) && !reaches(resources, depth))
        return 0;
    SequenceCounter counter(*this, resources, depth);
    try {
        // No output is asked for: the tokens only pass through the counter. If reading fails, the
        // count reached so far stands.
        form.filterAsContents(&counter);
    } catch (const std::exception&) {
    }
    return m_open[id] = counter.open;
}

int OpenSequences::after(QPDFPageObjectHelper& page)
{
    QPDFObjectHandle resources = page.getAttribute("/Resources", false);
    // The resources are searched first; the page's own streams are looked up only while nothing is
    // found. With neither, the content is never tokenised.
    bool marking = reaches(resources, 0);
    for (QPDFObjectHandle& stream : page.getPageContents())
        marking = marking || m_marking.count(stream.getObjGen());
    if (!marking)
        return 0;
    SequenceCounter counter(*this, resources, 0);
    try {
        page.filterContents(&counter);
    } catch (const std::exception&) {
    }
    return counter.open;
}

bool hasSequenceOperator(const char* data, size_t length, std::string& carry)
{
    const size_t edge = std::min<size_t>(length, 2);
    // An operator split between pieces has at most two bytes on either side: after a piece ending
    // in "B", one starting with "MC" completes BMC here.
    const std::string window = carry + std::string(data, edge);
    const std::string tail = carry + std::string(data + length - edge, edge);
    // Taken from the old carry and the new end together, so one-byte pieces work too: "B", then
    // "M", carry "BM" to the "C".
    carry = tail.substr(tail.size() - std::min<size_t>(tail.size(), 2));
    // EMC is not looked for, since alone it leaves nothing open. A match inside a string or name
    // costs only a reading, as the counter goes by tokens.
    for (const char* op : {"BMC", "BDC"}) {
        if (window.find(op) != std::string::npos || memmem(data, length, op, 3))
            return true;
    }
    return false;
}
