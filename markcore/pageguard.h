// The page guard of a marked document: the lines that make every sheet the
// interpreter prints carry marks, whichever way the job asks for it.
//
// Right after "%%BeginProlog" the guard installs, before any job code but
// the header's can run:
// - a reader of the rest of the document: the job's code runs a page at a
//   time from a sub-file that ends at the page end's marker line (a comment
//   with the run's token, 32 random hexadecimal digits the job cannot know in
//   advance), then the reader reads the page's marks, the token and
//   "showpagereal" as data and prints the page itself. No name the job can
//   define is looked up on the way, the job cannot read past the marker, and
//   text of its own after it is not taken for marks: the marks must be
//   followed by the token;
// - an /EndPage procedure in the page device that draws the marks last on
//   every sheet that goes out: the page's own marks when our page end
//   printed it, else the fallback marks (a page the job printed itself
//   through systemdict's showpage or copypage). A job's /EndPage given to
//   setpagedevice runs first, inside ours; one installed past that name,
//   through the operator itself, is found at our next page end and ours put
//   back (that page is erased by the reinstallation, so it shows only its
//   marks). A sheet the device would print more than once does not go out,
//   and our page end prints with one copy;
// - a setpagedevice that keeps that /EndPage whatever a job asks and drops
//   NumCopies: every copy is a document of its own, marked as such.
// Our state and procedures are reachable by no name once the guard is in
// place: the procedures hold them as literals, are execute-only at every
// level and use systemdict's operators; what the job leaves on the operand
// stack is put aside before we push anything of ours. The marks are drawn in
// a graphics state of their own (see pageguard.cpp) with systemdict's
// operators.
//
// What it cannot close, the README says: code before the prolog, marker
// fonts redefined by the job, an /EndPage installed through the operator and
// the pages it prints before our next page end.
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

    // A page's end: marksStart() (the marker line), the page's marker code,
    // then pageEnd().
    QByteArray marksStart() const;
    QByteArray pageEnd() const;

    // Marks added to a page that has its page end already (a document marked
    // before): after its token line, joinStart(), the marker code, joinEnd();
    // the page end then draws the earlier marks, then these.
    static QByteArray joinStart() { return QByteArrayLiteral("{\n"); }
    QByteArray joinEnd() const;

    // Around each sheet of uncollated copies inside one document: the sheet
    // runs between save and restore, its page end inside.
    QByteArray sheetStart() const;
    QByteArray sheetEnd() const;
    // After the document's "%%Trailer" line: the reader stops, the rest runs
    // as it is (it may restore a save older than the guard's procedures).
    QByteArray documentEnd() const;

    // The token of a page end's closing line, or nothing.
    static QByteArray tokenOfLine(const QByteArray& line);
    // Whether a line is the first line of a guard, and the token it names.
    static bool isPrologStart(const QByteArray& line);
    static QByteArray tokenOfPrologStart(const QByteArray& line);

private:
    QByteArray m_token;
};

// The line that ends a page, kept by every page end (kolvane and other
// readers of a marked document find the pages by it), the line after the
// guard that makes the job's own showpage do nothing (Pages), and the one
// that starts the guard's reader (Pages, Duplex).
inline const QByteArray ShowpageLine = QByteArrayLiteral("showpagereal\n");
inline const QByteArray ShowpageVoid = QByteArrayLiteral("/showpage {} def\n");
inline const QByteArray GuardRun = QByteArrayLiteral("exec\n");
