// The page guard of a marked document: the lines that make every sheet the
// interpreter prints carry marks, whichever way the job asks for it.
//
// Right after "%%BeginProlog" the guard installs, before any job code but
// the header's can run:
// - "showpagereal", which prints a page only when our own page end calls
//   it: the end pushes the page's marks as a procedure and the run's token
//   (a name of 32 random hexadecimal digits that the job cannot know in
//   advance and cannot read back from the interpreter), so that the job's
//   own "showpagereal" does nothing;
// - an /EndPage procedure in the page device that draws the marks last on
//   every sheet that goes out: the page's own marks when our page end
//   printed it, else the fallback marks (a page the job printed itself
//   through systemdict's showpage or copypage). A job's /EndPage given to
//   setpagedevice runs first, inside ours; one installed past that name,
//   through the operator itself, is found at our next page end and ours put
//   back (that page is erased by the reinstallation, so it shows only its
//   marks);
// - a setpagedevice that keeps that /EndPage whatever a job asks.
// Our state lives in a dictionary that only our procedures (execute-only,
// bound to systemdict's operators while no job code could have changed them)
// refer to. The marks are drawn in a fresh graphics state of their own
// (the transfer functions of the prolog, plain text and blend modes; the
// job's scale only when it is sane) with systemdict's operators. Solid black
// stays black under any halftone, so the job's is kept: setting one costs
// every sheet a screen.
//
// What it cannot close, the README says: code before the prolog, a job
// that reads its own stream ahead, marker fonts redefined by the job, an
// /EndPage installed through the operator and pages it prints before our
// next page end.
#pragma once

#include <QByteArray>

class QIODevice;

class PageGuard {
public:
    // Pages: every page ends with ours, the job's showpage does nothing.
    // Duplex: the job prints its pages, ours print the pages of marks; one
    // sheet of the job's own per page goes out without marks (its back has
    // them). Pageless: the job prints every page; each gets the fallback
    // marks (the first-page ones on the first).
    enum class Mode { Pages, Duplex, Pageless };

    static constexpr int TokenSize = 32;

    // A token from the system's random source.
    static QByteArray newToken();
    // token when it is TokenSize lowercase hexadecimal digits, else a new one.
    static QByteArray tokenOrNew(const QByteArray& token);

    explicit PageGuard(const QByteArray& token) : m_token(token) {}
    const QByteArray& token() const { return m_token; }

    // The lines after "%%BeginProlog". fallback draws the marks of a page
    // printed without our page end (and, Pageless, of every page but the
    // first); fallbackFirst those of the first page (Pageless only).
    void writeProlog(QIODevice* device, Mode mode, const QByteArray& fallback,
                     const QByteArray& fallbackFirst = QByteArray()) const;
    QByteArray prolog(Mode mode, const QByteArray& fallback,
                      const QByteArray& fallbackFirst = QByteArray()) const;

    // A page's end: marksStart(), the page's marker code, then pageEnd().
    static QByteArray marksStart() { return QByteArrayLiteral("{\n"); }
    QByteArray pageEnd() const;

    // Marks added to a page that has its page end already (a document marked
    // before): after its token line, joinStart(), the marker code, joinEnd();
    // the page end then draws the earlier marks, then these.
    static QByteArray joinStart() { return QByteArrayLiteral("pop\n{\n"); }
    QByteArray joinEnd() const;

    // The token of a page end's closing line, or nothing.
    static QByteArray tokenOfLine(const QByteArray& line);
    // Whether a line is the first line of a guard, and the token it names.
    static bool isPrologStart(const QByteArray& line);
    static QByteArray tokenOfPrologStart(const QByteArray& line);

private:
    QByteArray m_token;
};

// The line that prints a page, kept by every page end (kolvane and other
// readers of a marked document find the pages by it), and the line after
// the guard that makes the job's own showpage do nothing (Pages).
inline const QByteArray ShowpageLine = QByteArrayLiteral("showpagereal\n");
inline const QByteArray ShowpageVoid = QByteArrayLiteral("/showpage {} def\n");
