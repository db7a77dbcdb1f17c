// The table of the layout's places and their PostScript fragments.
#include "positioncode.h"

namespace {

// TopPos is the upper edge of the next box: pageT 800 with a shift of 20 gives 780.
const char topStart[] = "/TopPos pageT markerTopShift sub def\n";
// Moves down by the box just drawn and the gap, so it must run while tPart and bPart still
// describe that mark: 780 with parts 10 and 3 and interval 4 gives 763.
const char topStep[] = "/TopPos TopPos tPart sub bPart sub markerStringInterval sub def\n";
const char bottomStart[] = "/BottomPos pageB markerBottomShift add def\n";
// BottomPos is the lower edge of the next box, so a stack at the bottom grows upwards: 20 becomes
// 37 with the same parts.
const char bottomStep[] = "/BottomPos BottomPos tPart add bPart add markerStringInterval add def\n";
// Leaves one number on the operand stack. With pageL 0, pageR 600 and shifts 30 and 20 it is 550,
// where centreSpace leaves 540.
const char sideSpace[] = "pageR pageL sub markerLeftShift sub markerRightShift sub";
// Centred lines must clear the larger shift on both sides.
const char centreSpace[] =
    "pageR pageL sub markerLeftShift markerRightShift 2 copy lt { exch } if pop 2 mul sub";

// The box is filled white before the text is drawn in black; in the other order it would cover the
// text. The baseline lies tPart below TopPos, and the text starts lPart inside the box.
const PositionCode topLeft = {
    topStart, topStep,
    "1 setgray pageL markerLeftShift add\nTopPos tPart sub bPart sub\n"
    "rPart lPart add tPart bPart add rectfill\n",
    "0 setgray pageL markerLeftShift add lPart add\nTopPos tPart sub moveto ",
    "newpath font-underline-thickness setlinewidth pageL markerLeftShift add TopPos tPart sub "
    "bPart sub font-underline-pos add moveto rPart 0 rlineto closepath stroke\n",
    sideSpace};

const PositionCode topCenter = {
    topStart, topStep,
    "1 setgray pageR pageL add 2 div rPart lPart add 2 div sub TopPos tPart sub bPart sub\n"
    "rPart lPart add tPart bPart add rectfill\n",
    "0 setgray pageR pageL add 2 div rPart 2 div sub\nTopPos tPart sub moveto ",
    "newpath font-underline-thickness setlinewidth pageR pageL add 2 div rPart 2 div sub "
    "TopPos tPart sub bPart sub font-underline-pos add moveto rPart 0 rlineto closepath stroke\n",
    centreSpace};

// The box ends at the right shift: with pageR 600, shift 20, rPart 100 and lPart 4 it runs from
// 476 to 580, and the text starts at 480.
const PositionCode topRight = {
    topStart, topStep,
    "1 setgray pageR markerRightShift sub rPart sub\nlPart sub TopPos tPart sub bPart sub\n"
    "rPart lPart add tPart bPart add rectfill\n",
    "0 setgray pageR markerRightShift sub rPart sub\nTopPos tPart sub moveto ",
    "newpath font-underline-thickness setlinewidth pageR markerRightShift sub rPart sub "
    "TopPos tPart sub bPart sub font-underline-pos add moveto rPart 0 rlineto closepath stroke\n",
    sideSpace};

// rectfill grows upwards from its corner, so BottomPos serves as the box's y unchanged and the
// baseline lies bPart above it.
const PositionCode bottomLeft = {
    bottomStart, bottomStep,
    "1 setgray pageL markerLeftShift add BottomPos rPart lPart add tPart bPart add rectfill\n",
    "0 setgray pageL markerLeftShift add lPart add\nBottomPos bPart add moveto ",
    "newpath font-underline-thickness setlinewidth pageL markerLeftShift add BottomPos "
    "font-underline-pos add moveto rPart 0 rlineto closepath stroke\n",
    sideSpace};

const PositionCode bottomCenter = {
    bottomStart, bottomStep,
    "1 setgray pageL pageR add 2 div rPart lPart add 2 div sub BottomPos rPart lPart add "
    "tPart bPart add rectfill\n",
    "0 setgray pageL pageR add 2 div rPart lPart add 2 div sub BottomPos bPart add moveto ",
    "newpath font-underline-thickness setlinewidth pageR pageL add 2 div rPart 2 div sub "
    "BottomPos font-underline-pos add moveto rPart 0 rlineto closepath stroke\n",
    centreSpace};

// Shares its horizontal sums with topRight and its vertical ones with bottomLeft, so a change to
// either belongs here too.
const PositionCode bottomRight = {
    bottomStart, bottomStep,
    "1 setgray pageR markerRightShift sub rPart sub\nlPart sub BottomPos\n"
    "rPart lPart add tPart bPart add rectfill\n",
    "0 setgray pageR markerRightShift sub rPart sub\nBottomPos bPart add moveto ",
    "newpath font-underline-thickness setlinewidth pageR markerRightShift sub rPart sub "
    "BottomPos font-underline-pos add moveto rPart 0 rlineto closepath stroke\n",
    sideSpace};

// Must stay below topLeft, whose members it reads when it is initialised. Its space leaves out the
// right shift, so lines may run up to pageR.
const PositionCode absolutePlace = {topStart, topLeft.step, topLeft.box, topLeft.text,
                                    topLeft.underline, "pageR pageL sub markerLeftShift sub"};

}  // namespace

const PositionCode& positionCode(MarkPlace place)
{
    // Without a default, compilers that warn about unhandled enumerators can point out a place
    // added without a row.
    switch (place) {
    case MarkPlace::TopLeft:
        return topLeft;
    case MarkPlace::TopCenter:
        return topCenter;
    case MarkPlace::TopRight:
        return topRight;
    case MarkPlace::BottomLeft:
        return bottomLeft;
    case MarkPlace::BottomCenter:
        return bottomCenter;
    case MarkPlace::BottomRight:
        return bottomRight;
    case MarkPlace::Absolute:
        break;
    }
    return absolutePlace;
}
