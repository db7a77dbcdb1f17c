// The page guard's PostScript: the prolog lines, the page ends and the
// sheet bounds.
#include "pageguard.h"

#include "hexdigits.h"

#include <QBuffer>
#include <QRandomGenerator>

namespace {

const QByteArray GuardPrefix = QByteArrayLiteral("/sheetsealGuard");
const QByteArray TokenPrefix = QByteArrayLiteral("/sheetsealPage");
const QByteArray PageEndPrefix = "} " + TokenPrefix;
const QByteArray MarkerPrefix = QByteArrayLiteral("%sheetsealPage");

// @D is the guard's dictionary, @T the token. The dictionary is reached by
// name only while these lines run (on the dictionary stack, as an immediate
// reference inside the procedures), before any job code; the procedures hold
// it and every object of ours as literals, and "@X" seals them: operators in
// place of their names (looked up in systemdict, not on the job's dictionary
// stack), every nested procedure execute-only, so that the execution stack
// shows the job nothing it can read ("@R": the same, readable, for the
// templates we copy). Constants go in as immediate references ("//").
//
// "run" reads the rest of the document a page at a time: the job's code up
// to the next marker line runs from a sub-file that ends there (the job can
// neither read nor skip past it through currentfile, and its "exit" stays in
// our inner loop), then "rd" reads what follows the marker as data: the
// page's marks, the token, "showpagereal" (or a sheet bound of uncollated
// copies, or the document's end: after its "%%Trailer" line the rest runs as
// it is). What is not that (the job closed its sub-file and left us in its
// own text, which may not even scan) prints the page with the fallback marks. No name the job can define is looked up on the way. The sub-file
// and the loops around it are made in global VM: a job that saves on one
// page and restores on the next (converted PDF does) would otherwise close
// the sub-file it runs from, or fail on the loops.
//
// Whenever the job had the operand stack last, what it left there goes into
// an array first ("st", "us" puts it back): had it filled the stack, a push
// of ours would overflow, and the error handler, the job's own, would get a
// copy of the stack with whatever of ours was on it.
//
// "ep", the /EndPage, reads its state before the job's own /EndPage runs and
// goes on in a procedure made for this sheet ("T" and "TI" with the state
// filled in), so that nothing the job's procedure does reaches what is drawn. A sheet
// the device would print more than once (NumCopies or #copies other than 1)
// does not go out, nor one at the device's deactivation (every sheet comes
// from a showpage or copypage); our page end first puts NumCopies back to 1 (and our
// /EndPage, when the job replaced it through the operator), which erases the
// page: it shows its marks only. No count follows a /NumCopies of ours but
// 1: the filter turns every such count before a document's first page into 1.
//
// "draw" paints in a graphics state of its own: the CTM the job left when it
// maps points to the device's pixels (HWResolution) along the device's axes,
// as the default matrix before the job ran did, else the default matrix
// when that does, else one built from the device; the transfer functions of
// the prolog; the prolog's halftone when the job's has transfer functions of
// its own; no overprint, dash, text rendering or blend mode; and, when the
// device remaps its colour spaces (UseCIEColor), the grays in a CIE space of
// ours with the prolog's colour rendering.
const char GuardStart[] =
    "/sheetsealGuard 80 dict def @D /tk /sheetsealPage@T put @D /mk true setglobal\n"
    "(%sheetsealPage@T\\n) false setglobal readonly put\n"
    "@D /home currentdict put @D /spd /setpagedevice load put systemdict begin\n"
    "@D /pk currentpacking put false setpacking @D begin\n"
    "/sl { dup length 1 sub -1 0 { 2 copy get dup xcheck { dup type /nametype eq\n"
    "{ systemdict 1 index known { systemdict 1 index get dup type /operatortype eq { exch } if\n"
    "pop } if } { dup type /arraytype eq { dup wcheck { sl executeonly } if } if } ifelse } if\n"
    "2 index 3 1 roll put } for } def\n"
    "/op { dup type /operatortype eq { 1 array astore cvx sl executeonly } if } def\n"
    "/armed false def /fronts 0 def /marks [] def /pd null def /pending null def /open false def\n"
    "/sn 0 def /sd 0 def /ss null def\n"
    "/jobep currentpagedevice /EndPage 2 copy known { get } { pop pop { exch pop 2 ne } sl\n"
    "executeonly } ifelse def /ep0 /jobep load def\n"
    "/spd /spd load op def /sp /showpage load op def /setpd /setpagedevice load op def\n"
    "/in currentfile cvlit def /tf [ currentcolortransfer ] readonly def\n"
    "/ht currenthalftone readonly def /crd currentcolorrendering readonly def\n"
    "/m0 matrix defaultmatrix readonly def\n"
    "/s0 [ m0 0 get abs m0 2 get abs add m0 1 get abs m0 3 get abs add ] readonly def\n"
    "/neg0 m0 aload pop pop pop 4 -1 roll mul 3 1 roll mul sub 0 lt def\n"
    "/one << /#copies 1 >> readonly def /nodash [] readonly def\n"
    "/tfn [ /TransferFunction /GrayTransferFunction /RedTransferFunction /GreenTransferFunction\n"
    "/BlueTransferFunction ] readonly def\n"
    "/cie [ /CIEBasedA << /WhitePoint [ 0.9505 1 1.089 ] /MatrixA [ 0.9505 1 1.089 ] >> ]\n"
    "readonly def\n";

// After the fallback marks ("fbm", Pageless also "fb1m"). "@F" computes, for
// a sheet without our page end, the marks, whether to reset the graphics
// first, and whether to draw at all.
const char GuardProcedures[] =
    "/st { array astore count 1 roll count 1 sub array astore exch aload pop } @X def\n"
    "/us { array astore exch aload pop count -1 roll aload pop } @X def\n"
    "/deep { count 16 gt } @X def\n"
    "/isp { dup xcheck exch type dup /arraytype eq exch /packedarraytype eq or and } @X def\n"
    "/ok { aload pop pop pop /d exch def /c exch def /b exch def /a exch def\n"
    "a d mul b c mul sub 0 lt //neg0 eq\n"
    "a abs sx sub abs e le b abs e le and c abs e le and d abs sy sub abs e le and\n"
    "a abs e le b abs sy sub abs e le and c abs sx sub abs e le and d abs e le and or and } @X def\n"
    "/dm { //m0 aload pop pop pop /d exch def /c exch def /b exch def /a exch def\n"
    "a abs b abs ge { a 0 lt { sx neg } { sx } ifelse 0 0 d 0 lt { sy neg } { sy } ifelse }\n"
    "{ 0 b 0 lt { sy neg } { sy } ifelse c 0 lt { sx neg } { sx } ifelse 0 } ifelse\n"
    "0 0 6 array astore } @X def\n"
    "/fixm { 12 dict begin dup /HWResolution known\n"
    "{ /HWResolution get aload pop 72 div exch 72 div exch } { pop //s0 aload pop } ifelse\n"
    "/sy exch def /sx exch def /e sx sy 2 copy gt { exch } if pop 0.005 mul def\n"
    "matrix currentmatrix dup //ok exec { pop }\n"
    "{ pop matrix defaultmatrix dup //ok exec not { pop //dm exec } if setmatrix } ifelse end }\n"
    "@X def\n"
    "/tfx { //false //tfn { 2 index exch known or } forall exch pop } @X def\n"
    "/htx { dup /HalftoneType known { dup /HalftoneType get 5 eq } { //false } ifelse\n"
    "{ //false exch { exch pop dup type /dicttype eq { //tfx exec or } { pop } ifelse } forall }\n"
    "{ //tfx exec } ifelse } @X def\n"
    "/cg { //cie setcolorspace setcolor } @X def\n"
    "/draw { gsave exch { initgraphics } if initclip dup //fixm exec\n"
    "currentcolortransfer //tf 3 get eq 4 1 roll //tf 2 get eq 4 1 roll //tf 1 get eq 4 1 roll\n"
    "//tf 0 get eq and and and not { //tf aload pop setcolortransfer } if\n"
    "currenthalftone //htx exec { //ht sethalftone } if\n"
    "//false setoverprint //nodash 0 setdash\n"
    "//systemdict /.settextrenderingmode known { 0 //systemdict /.settextrenderingmode get exec } if\n"
    "//systemdict /.setblendmode known { /Normal //systemdict /.setblendmode get exec } if\n"
    "dup /UseCIEColor known { /UseCIEColor get } { pop //false } ifelse\n"
    "//systemdict begin 40 dict begin { /setgray //cg def //crd setcolorrendering } if\n"
    "{ exec } forall end end grestore } @X def\n"
    "/cp { dup /NumCopies known { /NumCopies get } { pop //null } ifelse\n"
    "dup //null eq { pop /#copies where { /#copies get } { 1 } ifelse } if\n"
    "dup type /integertype eq { 1 eq } { pop //false } ifelse } @X def\n"
    "/TI { //null { pop //false } if //null //null { pop currentpagedevice } if exch\n"
    "dup { 1 index //cp exec not { pop //false } if } if dup //null and //null //null 4 index\n"
    "4 -1 roll { //draw exec } { pop pop pop } ifelse exch pop 1 //us exec } @R def\n"
    "/T { 2 copy //null exec 1 //st exec //deep exec { pop //false } //null ifelse 3 1 roll pop pop }\n"
    "@R def\n"
    "/ep { 2 //st exec //deep exec { //false } {\n"
    "@D /armed get { dup 2 ne { @D /armed //false put @D /fronts 0 put } if\n"
    "@D /marks get //false //true @D /pd get dup //null eq { pop currentpagedevice } if }\n"
    "@F ifelse @D /jobep get //ep0 ne 5 index 2 eq //TI dup length array copy\n"
    "dup 0 4 -1 roll put dup 4 4 -1 roll put dup 3 4 -1 roll put dup 12 4 -1 roll put\n"
    "dup 15 4 -1 roll put dup 14 4 -1 roll put cvx executeonly\n"
    "@D /jobep get //T dup length array copy dup 2 4 -1 roll put\n"
    "dup 10 4 -1 roll put cvx executeonly 3 //us exec exec } ifelse } @X def\n"
    "/ri << /EndPage /ep load /NumCopies 1 >> readonly def\n"
    "/pr0 { //one begin { //sp exec exit } loop end } @X def\n"
    "/pr1 { { //ri //setpd exec exit } loop //pr0 exec } @X def\n"
    "/pe { @D exch /marks exch put @D /armed //true put\n"
    "currentpagedevice dup /EndPage get dup //ep eq { pop //false }\n"
    "{ dup //isp exec { @D exch /jobep exch put } { pop } ifelse //true } ifelse\n"
    "1 index dup /NumCopies known { /NumCopies get dup //null ne exch 1 ne and } { pop //false }\n"
    "ifelse or { pop @D /pd //null put //pr1 } { @D exch /pd exch put //pr0 } ifelse } @X def\n"
    "/sht { @D /open get { dup length @D /sn get 2 copy gt { exch } if pop 0 exch getinterval\n"
    "countdictstack @D /sd get sub dup 0 gt { { end } repeat } { pop } ifelse\n"
    "@D /ss get exch aload pop count -1 roll restore } { 0 //us exec } ifelse } @X def\n"
    "/sbg { @D /open get not 1 index length 100 le and\n"
    "{ dup length @D exch /sn exch put countdictstack @D exch /sd exch put 0 //us exec\n"
    "save @D exch /ss exch put @D /open //true put } { 0 //us exec } ifelse } @X def\n"
    "/rd { 0 //st exec //deep exec { //false } {\n"
    "mark //false { { //in token } stopped { //false //true } if not { //null exit } if\n"
    "dup //isp exec { exch pop //false }\n"
    "{ dup //tk eq { pop pop //true } { exit } ifelse } ifelse } loop\n"
    "dup //null eq { cleartomark //sht exec //false } {\n"
    "counttomark 2 eq 1 index /SheetBegin eq and { cleartomark //sbg exec //true } {\n"
    "counttomark 2 eq 1 index /SheetEnd eq and { cleartomark //sht exec //true } {\n"
    "counttomark 2 eq 1 index /DocumentEnd eq and { cleartomark //sht exec //false } {\n"
    "/showpagereal eq and { counttomark 0 gt } { //false } ifelse\n"
    "{ counttomark array astore readonly exch pop } { cleartomark //fbm } ifelse\n"
    "//pe exec 1 //us exec exec //true } ifelse } ifelse } ifelse } ifelse } ifelse } @X def\n"
    "true setglobal /RI { //null cvx exec //null status not { exit } if } @R def\n"
    "/RO { //null loop //null status not { exit } if } @R def false setglobal\n"
    "/run { { currentglobal //true setglobal //in 0 //mk /SubFileDecode filter\n"
    "//RI dup length array copy dup 0 3 index put dup 3 3 index put cvx executeonly\n"
    "//RO dup length array copy dup 0 4 -1 roll put dup 2 4 -1 roll put cvx executeonly\n"
    "exch setglobal loop //rd exec not { exit } if } loop } @X def\n"
    "/wrap { @D /pending //null put dup type /dicttype eq {\n"
    "dup /EndPage known 1 index /NumCopies known or {\n"
    "dup length dict copy dup /NumCopies undef dup /EndPage known { dup /EndPage get\n"
    "dup //isp exec 1 index //ep ne and { @D exch /pending exch put dup /EndPage //ep put }\n"
    "{ pop } ifelse } if } if } if } @X def\n"
    "/commit { @D /pending get dup //null eq { pop } { @D exch /jobep exch put } ifelse } @X def\n"
    "/sw { 1 //st exec //deep exec { } { //wrap exec 1 //us exec //spd exec\n"
    "0 //st exec //deep exec { } { //commit exec 0 //us exec } ifelse } ifelse } @X def\n"
    "<< /EndPage /ep load >> spd home /setpagedevice /sw load put\n";

// "@F" of each mode, on the stack the count and the reason; it pushes the
// marks, whether to reset the graphics, whether to draw, and the page device.
const char* fallbackCode(PageGuard::Mode mode)
{
    switch (mode) {
    case PageGuard::Mode::Pages:
        return "{ //fbm //true //true currentpagedevice }";
    case PageGuard::Mode::Duplex:
        // The first sheet a page shows is its front; any further one is extra.
        return "{ dup 0 eq @D /fronts get 0 eq and { @D /fronts 1 put //fbm //true //false }\n"
               "{ //fbm //true //true } ifelse currentpagedevice }";
    case PageGuard::Mode::Pageless:
        break;
    }
    return "{ 1 index 0 eq { //fb1m } { //fbm } ifelse //true //true currentpagedevice }";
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
    auto expanded = [this, mode](QByteArray text) {
        return text.replace("@F", fallbackCode(mode))
            .replace("@X", "sl executeonly")
            .replace("@R", "sl readonly")
            .replace("@D", "//sheetsealGuard")
            .replace("@T", m_token);
    };
    device->write(expanded(GuardStart));
    device->write("/fbm [ {\n");
    device->write(fallback);
    device->write("} ] readonly def\n");
    if (mode == Mode::Pageless) {
        device->write("/fb1m [ {\n");
        device->write(fallbackFirst);
        device->write("} ] readonly def\n");
    }
    device->write(expanded(GuardProcedures));
    device->write(mode == Mode::Pageless ? "pk setpacking end\n" : "/run load pk setpacking end\n");
    device->write(expanded("@D /home get /sheetsealGuard undef end\n"));
    if (mode == Mode::Pages)
        device->write(ShowpageVoid);
    if (mode != Mode::Pageless)
        device->write(GuardRun);
}

QByteArray PageGuard::prolog(Mode mode, const QByteArray& fallback,
                             const QByteArray& fallbackFirst) const
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    writeProlog(&buffer, mode, fallback, fallbackFirst);
    return buffer.data();
}

QByteArray PageGuard::marksStart() const
{
    return MarkerPrefix + m_token + "\n{\n";
}

QByteArray PageGuard::pageEnd() const
{
    return joinEnd() + ShowpageLine;
}

QByteArray PageGuard::joinEnd() const
{
    return PageEndPrefix + m_token + '\n';
}

QByteArray PageGuard::sheetStart() const
{
    return MarkerPrefix + m_token + "\n/SheetBegin\n";
}

QByteArray PageGuard::sheetEnd() const
{
    return MarkerPrefix + m_token + "\n/SheetEnd\n";
}

QByteArray PageGuard::documentEnd() const
{
    return MarkerPrefix + m_token + "\n/DocumentEnd\n";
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
    if (!isPrologStart(line))
        return QByteArray();
    const int at = line.indexOf(TokenPrefix);
    const QByteArray token = at < 0 ? QByteArray() : line.mid(at + TokenPrefix.size(), TokenSize);
    return isToken(token) ? token : QByteArray();
}

bool PageGuard::isPrologStart(const QByteArray& line)
{
    return line.startsWith(GuardPrefix);
}
