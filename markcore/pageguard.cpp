// The page guard's PostScript: the prolog lines and the page ends.
#include "pageguard.h"

#include "hexdigits.h"

#include <QBuffer>
#include <QRandomGenerator>

namespace {

const QByteArray GuardPrefix = QByteArrayLiteral("/sheetsealGuard");
const QByteArray PageEndPrefix = QByteArrayLiteral("} /sheetsealPage");

// @D is the guard's dictionary (an immediate reference: procedures hold the
// dictionary itself, not its name, which is gone before any job code after
// the header runs), @T the token. Every line runs with systemdict on top of the dictionary
// stack, so that "bind" takes the real operators. "draw" takes the marks and
// whether to reset the graphics first (a page the job printed itself); a
// scale more than 16 times off the device's is dropped, since marks drawn
// with it would be too small to read or far beyond the sheet. "ep" runs the
// job's own /EndPage (at first the one in place before the guard) first,
// so that whatever that draws lies under the marks. "take" accepts our page end: the marks and the
// token on the operand stack, anything else leaves the stack alone.
const char GuardTemplate[] =
    "/sheetsealGuard 32 dict def @D /token /sheetsealPage@T put\n"
    "@D /home currentdict put @D /spd /setpagedevice load put systemdict begin\n"
    "@D begin /armed false def /fronts 0 def /marks {} def /pending null def\n"
    "/jobep currentpagedevice /EndPage 2 copy known { get } { pop pop { exch pop 2 ne } } ifelse def\n"
    "/tf [ currentcolortransfer ] def\n"
    "/sp /showpage load def end\n"
    "@D /draw { gsave { initgraphics } if initclip\n"
    "matrix currentmatrix dup 0 get dup mul 1 index 1 get dup mul add sqrt\n"
    "exch dup 2 get dup mul 1 index 3 get dup mul add sqrt exch pop\n"
    "matrix defaultmatrix dup 0 get dup mul 1 index 1 get dup mul add sqrt\n"
    "exch dup 2 get dup mul 1 index 3 get dup mul add sqrt exch pop\n"
    "exch 4 -1 roll exch div 3 1 roll div dup 16 gt exch 0.0625 lt or\n"
    "exch dup 16 gt exch 0.0625 lt or or { initmatrix } if\n"
    "@D /tf get aload pop setcolortransfer\n"

    "//systemdict /.settextrenderingmode known\n"
    "{ 0 //systemdict /.settextrenderingmode get exec } if\n"
    "//systemdict /.setblendmode known { /Normal //systemdict /.setblendmode get exec } if\n"
    "//systemdict begin 40 dict begin exec end end grestore } bind executeonly put\n"
    "@D /ep { 2 copy @D /jobep get exec dup { @D /armed get\n"
    "{ @D /marks get false @D /draw get exec } @F ifelse } if\n"
    "@D /armed get { @D /fronts 0 put } if @D /armed false put 3 1 roll pop pop }\n"
    "bind executeonly put\n"
    "@D /take { count 2 ge { dup @D /token get eq { 1 index xcheck } { false } ifelse }\n"
    "{ false } ifelse { pop @D exch /marks exch put @D /armed true put\n"
    "currentpagedevice /EndPage get dup @D /ep get eq { pop }\n"
    "{ @D exch /jobep exch put << /EndPage @D /ep get >> @D /spd get exec } ifelse true }\n"
    "{ false } ifelse } bind executeonly put\n"
    "@D /wrap { @D /pending null put dup type /dicttype eq { dup /EndPage known\n"
    "{ dup /EndPage get dup xcheck exch @D /ep get ne and { dup length 1 add dict copy\n"
    "dup /EndPage get @D exch /pending exch put dup /EndPage @D /ep get put } if } if } if }\n"
    "bind executeonly put\n"
    "@D /commit { @D /pending get dup null eq { pop } { @D exch /jobep exch put } ifelse }\n"
    "bind executeonly put\n"
    "@D /home get /showpagereal { @D /take get exec { @D /sp get exec } if }\n"
    "bind executeonly put\n"
    "@D /home get /setpagedevice { @D /wrap get exec @D /spd get exec @D /commit get exec }\n"
    "bind executeonly put\n";

// What "ep" does with a sheet that goes out without our page end; the
// operand stack holds the count, the reason and the answer.
const char* fallbackCode(PageGuard::Mode mode)
{
    switch (mode) {
    case PageGuard::Mode::Pages:
        return "{ @D /fb get true @D /draw get exec }";
    case PageGuard::Mode::Duplex:
        // The first sheet a page shows is its front; any further one is extra.
        return "{ 1 index 0 eq @D /fronts get 0 eq and { @D /fronts 1 put } "
               "{ @D /fb get true @D /draw get exec } ifelse }";
    case PageGuard::Mode::Pageless:
        break;
    }
    return "{ 2 index 0 eq { @D /fb1 get } { @D /fb get } ifelse true @D /draw get exec }";
}

bool isToken(const QByteArray& text)
{
    if (text.size() != PageGuard::TokenSize)
        return false;
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

}  // namespace

QByteArray PageGuard::newToken()
{
    quint32 words[TokenSize / 8];
    QRandomGenerator::system()->fillRange(words);
    QByteArray token(TokenSize, '0');
    char* o = token.data();
    for (const quint32 word : words) {
        o = putHex4(o, word >> 16);
        o = putHex4(o, word & 0xFFFF);
    }
    return token;
}

QByteArray PageGuard::tokenOrNew(const QByteArray& token)
{
    return isToken(token) ? token : newToken();
}

void PageGuard::writeProlog(QIODevice* device, Mode mode, const QByteArray& fallback,
                            const QByteArray& fallbackFirst) const
{
    // The marks go through as they are: a page's marks can be megabytes.
    auto expanded = [this](QByteArray text) {
        return text.replace("@D", "//sheetsealGuard").replace("@T", m_token);
    };
    device->write(expanded(QByteArray(GuardTemplate).replace("@F", fallbackCode(mode))));
    device->write(expanded("@D /fb {\n"));
    device->write(fallback);
    device->write("} put\n");
    if (mode == Mode::Pageless) {
        device->write(expanded("@D /fb1 {\n"));
        device->write(fallbackFirst);
        device->write("} put\n");
    }
    device->write(expanded("<< /EndPage @D /ep get >> @D /spd get exec\n"
                           "@D /home get /sheetsealGuard undef end\n"));
    if (mode == Mode::Pages)
        device->write(ShowpageVoid);
}

QByteArray PageGuard::prolog(Mode mode, const QByteArray& fallback,
                             const QByteArray& fallbackFirst) const
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    writeProlog(&buffer, mode, fallback, fallbackFirst);
    return buffer.data();
}

QByteArray PageGuard::pageEnd() const
{
    return PageEndPrefix + m_token + '\n' + ShowpageLine;
}

QByteArray PageGuard::joinEnd() const
{
    return "} [ 3 1 roll /exec cvx exch /exec cvx ] cvx /sheetsealPage" + m_token + '\n';
}

QByteArray PageGuard::tokenOfLine(const QByteArray& line)
{
    if (!line.startsWith(PageEndPrefix))
        return QByteArray();
    const QByteArray token = line.mid(PageEndPrefix.size()).trimmed();
    return isToken(token) ? token : QByteArray();
}

QByteArray PageGuard::tokenOfPrologStart(const QByteArray& line)
{
    static const QByteArray name = QByteArrayLiteral("/sheetsealPage");
    if (!isPrologStart(line))
        return QByteArray();
    const int at = line.indexOf(name);
    const QByteArray token = at < 0 ? QByteArray() : line.mid(at + name.size(), TokenSize);
    return isToken(token) ? token : QByteArray();
}

bool PageGuard::isPrologStart(const QByteArray& line)
{
    return line.startsWith(GuardPrefix);
}
