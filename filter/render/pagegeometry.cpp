// A page's visible box, rotation and unit, and the turn of its content.

#include "pagegeometry.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <regex>

namespace {

// Larger than any sheet (a kilometre), small enough for every reader.
constexpr double LargestSide = 2834646;

bool usable(double value)
{
    // NaN and infinities fail, and the limit holds on both sides of zero, as box corners may be
    // negative.
    return std::isfinite(value) && std::fabs(value) <= LargestSide;
}

QPDFObjectHandle::Rectangle normalised(const QPDFObjectHandle::Rectangle& r)
{
    // A box may name any two opposite corners: [612 792 0 0] becomes 0 0 612 792.
    return {std::min(r.llx, r.urx), std::min(r.lly, r.ury), std::max(r.llx, r.urx),
            std::max(r.lly, r.ury)};
}

PageMatrix matrixOf(QPDFObjectHandle array)
{
    // Anything but six usable numbers gives the identity, which is also what a form without
    // /Matrix has.
    if (!array.isArray() || array.getArrayNItems() != 6)
        return {};
    double v[6];
    for (int i = 0; i < 6; ++i) {
        if (!array.getArrayItem(i).getValueAsNumber(v[i]) || !usable(v[i]))
            return {};
    }
    return {v[0], v[1], v[2], v[3], v[4], v[5]};
}

}  // namespace

PageMatrix PageMatrix::then(const PageMatrix& n) const
{
    // The order matters: a scaling by 2, then a shift by 10, takes x = 3 to 16; the other way
    // round it would be 26.
    return {a * n.a + b * n.c,       a * n.b + b * n.d,       c * n.a + d * n.c,
            c * n.b + d * n.d,       e * n.a + f * n.c + n.e, e * n.b + f * n.d + n.f};
}

std::string PageMatrix::text() const
{
    std::string out;
    char number[32];
    for (const double v : {a, b, c, d, e, f}) {
        // Exact zeros stay zeros; -0 reads badly.
        std::snprintf(number, sizeof number, "%.6g", v == 0 ? 0.0 : v);
        if (!out.empty())
            out += ' ';
        out += number;
    }
    return out;
}

QPDFObjectHandle pdfNumber(double value)
{
    // The limit keeps the cast well within range. 595 becomes an integer and 595.276 a real.
    const double whole = std::round(value);
    return whole == value && std::fabs(whole) < 1e9
        ? QPDFObjectHandle::newInteger(static_cast<long long>(whole))
        : QPDFObjectHandle::newReal(value, 4);
}

QPDFObjectHandle pdfRectangle(const QPDFObjectHandle::Rectangle& box)
{
    return QPDFObjectHandle::newArray(
        {pdfNumber(box.llx), pdfNumber(box.lly), pdfNumber(box.urx), pdfNumber(box.ury)});
}

QPDFObjectHandle pdfMatrix(const PageMatrix& m)
{
    return QPDFObjectHandle::newArray({pdfNumber(m.a), pdfNumber(m.b), pdfNumber(m.c),
                                       pdfNumber(m.d), pdfNumber(m.e), pdfNumber(m.f)});
}

bool readPageGeometry(QPDFPageObjectHelper& page, PageGeometry& geometry, std::string& error)
{
    // Clears what an earlier page left. contentTurn stays 0 here; it is not read from the page's
    // dictionary.
    geometry = PageGeometry();
    QPDFObjectHandle mediaBox = page.getMediaBox();
    if (!mediaBox.isRectangle()) {
        error = "it has no media box";
        return false;
    }
    const QPDFObjectHandle::Rectangle media = normalised(mediaBox.getArrayAsRectangle());
    QPDFObjectHandle::Rectangle visible = media;
    QPDFObjectHandle cropBox = page.getCropBox();
    if (cropBox.isRectangle()) {
        const QPDFObjectHandle::Rectangle crop = normalised(cropBox.getArrayAsRectangle());
        // A media box from 0 to 612 and a crop box from 100 to 700 show 100 to 612. Boxes that do
        // not meet give a negative side, which the size test below refuses.
        visible = {std::max(media.llx, crop.llx), std::max(media.lly, crop.lly),
                   std::min(media.urx, crop.urx), std::min(media.ury, crop.ury)};
    }
    QPDFObjectHandle dictionary = page.getObjectHandle();
    double unit = 1;
    // A unit that is zero, negative or out of range counts as 1; one that is no number leaves the
    // 1 set above.
    if (dictionary.getKey("/UserUnit").getValueAsNumber(unit) && !(unit > 0 && usable(unit)))
        unit = 1;
    // Brought into 0 to 270 below: -90 becomes 270, 450 becomes 90 and 45 becomes 0. The second
    // remainder is needed because % keeps the sign in C++.
    long long rotate = 0;
    QPDFObjectHandle rotation = page.getAttribute("/Rotate", false);
    if (rotation.isInteger())
        rotate = rotation.getIntValue();
    // Readers take only quarter turns; anything else is no turn.
    rotate = rotate % 90 == 0 ? ((rotate % 360) + 360) % 360 : 0;

    const double w = (visible.urx - visible.llx) * unit;
    const double h = (visible.ury - visible.lly) * unit;
    // The sides are tested besides the corners, since the unit can scale a box within range beyond
    // it.
    for (const double v : {visible.llx, visible.lly, visible.urx, visible.ury, w, h}) {
        if (!usable(v)) {
            error = "its page box is out of range";
            return false;
        }
    }
    // A sheet narrower than a point shows nothing, marks least of all.
    if (!(w >= 1 && h >= 1)) {
        // If the media box alone would be large enough, the crop box is to blame.
        error = (media.urx - media.llx) * unit >= 1 && (media.ury - media.lly) * unit >= 1
            ? "it shows nothing: its crop box lies outside its media box"
            : "it shows nothing: its media box is narrower than a point";
        return false;
    }
    geometry.visible = visible;
    geometry.unit = unit;
    geometry.rotate = int(rotate);
    // Each matrix scales, turns clockwise and moves the visible box's corner to the origin. For a
    // 612 by 792 box at the origin with /Rotate 90 it is 0 -1 1 0 0 612: the lower left corner
    // goes to (0, 612), the upper left of a sheet 792 wide.
    const double u = unit, x = visible.llx, y = visible.lly;
    switch (geometry.rotate) {
    case 90:
        geometry.toSheet = {0, -u, u, 0, -u * y, w + u * x};
        break;
    case 180:
        geometry.toSheet = {-u, 0, 0, -u, w + u * x, h + u * y};
        break;
    case 270:
        geometry.toSheet = {0, u, -u, 0, h + u * y, -u * x};
        break;
    default:
        geometry.toSheet = {u, 0, 0, u, -u * x, -u * y};
    }
    // w and h are measured before the turn, so a quarter turn swaps them.
    const bool turned = geometry.rotate == 90 || geometry.rotate == 270;
    geometry.width = turned ? h : w;
    geometry.height = turned ? w : h;
    return true;
}

int contentTurnOf(const std::string& content, QPDFObjectHandle xobjects,
                  const PageGeometry& geometry)
{
    // The preparation's content is a few dozen bytes; a job's own is not read.
    if (content.size() > 512 || !xobjects.isDictionary())
        return 0;
    // The whole content must be one placed form, as in "q 0 1 -1 0 612 0 cm /P0 Do Q"; any further
    // operator means no match. Static, so the pattern is compiled once.
    static const std::regex placed(
        "^\\s*(?:q\\s+)+((?:[-+0-9.]+\\s+){6})cm\\s+/([^\\s/\\[\\]()<>{}%]+)\\s+Do\\s+(?:Q\\s*)+$");
    std::smatch match;
    if (!std::regex_match(content, match, placed))
        return 0;
    double v[6];
    const std::string numbers = match[1].str();
    // The pattern lets through runs of signs and dots that are no numbers; the count of six
    // catches those.
    if (std::sscanf(numbers.c_str(), "%lf %lf %lf %lf %lf %lf", &v[0], &v[1], &v[2], &v[3],
                    &v[4], &v[5])
        != 6)
        return 0;
    // The pattern captures the name without its slash, which the dictionary's keys have.
    QPDFObjectHandle form = xobjects.getKey("/" + match[2].str());
    if (!form.isStream())
        return 0;
    // From the form outwards: its own matrix, then the cm, then the page's turn onto the sheet, so
    // /Rotate counts in the result.
    const PageMatrix drawn = matrixOf(form.getDict().getKey("/Matrix"))
                                 .then({v[0], v[1], v[2], v[3], v[4], v[5]})
                                 .then(geometry.toSheet);
    // Where the form's x axis points on the sheet.
    if (std::fabs(drawn.a) >= std::fabs(drawn.b))
        return drawn.a >= 0 ? 0 : 2;
    return drawn.b > 0 ? 1 : 3;
}
