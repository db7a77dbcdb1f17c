// The state of one marking run, in one object its caller makes, fills,
// makes current, uses and drops: the marker variables, the marker format,
// the fonts (the catalogue drawn with and the run's decisions about fonts),
// the identity service's answers, and where the run's messages go. Nothing
// of a run outlives its context, so a process may mark any number of jobs
// (or a test build any number of runs) one after another.
//
// Library code reaches the current context through MarkingContext::current()
// and the instance() of its parts; the entry points of sheetseal and kolvane
// make the context they are given current for their call. One thread marks.
#pragma once

#include "directorylookup.h"
#include "fonts.h"
#include "markerformat.h"
#include "markervariables.h"

#include <QString>
#include <QtGlobal>

#include <functional>

class MarkingContext {
public:
    // Receives every message of the run while its context is current: Qt's
    // warnings and traces, and the run's own warnings.
    using MessageSink = std::function<void(QtMsgType type, const QString& text)>;

    MarkingContext() = default;
    MarkingContext(const MarkingContext&) = delete;
    MarkingContext& operator=(const MarkingContext&) = delete;

    MarkerVariables& variables() { return m_variables; }
    const MarkerVariables& variables() const { return m_variables; }
    MarkerFormat& format() { return m_format; }
    const MarkerFormat& format() const { return m_format; }
    Fonts& fonts() { return m_fonts; }
    DirectoryLookup& directory() { return m_directory; }

    // Without a sink (the programs' way) messages go to standard error as
    // they always did.
    void setMessageSink(MessageSink sink) { m_sink = std::move(sink); }

    // The context made current last; a program error (the process ends)
    // when there is none.
    static MarkingContext& current();
    // A warning of the run: to the current context's sink, else to standard
    // error in one write, as printMessage writes it.
    static void warning(const QString& text);

    // Makes a context current while it lives, then the one before again;
    // with a sink of its context, Qt's messages go there meanwhile.
    class Activation {
    public:
        explicit Activation(MarkingContext& context);
        ~Activation();
        Activation(const Activation&) = delete;
        Activation& operator=(const Activation&) = delete;

    private:
        friend class MarkingContext;
        MarkingContext& m_context;
        Activation* m_outer;
        QtMessageHandler m_previousHandler = nullptr;  // set when this one installed ours
    };

private:
    static void forwardMessage(QtMsgType type, const QMessageLogContext& where,
                               const QString& text);

    MarkerVariables m_variables;
    MarkerFormat m_format;
    Fonts m_fonts;
    DirectoryLookup m_directory;
    MessageSink m_sink;
};
