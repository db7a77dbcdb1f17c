#pragma once

#include <QByteArray>
#include <QVector>

// Which pages of a DSC job are landscape, as the job itself says: a page's
// %%PageOrientation:, else the defaults section, else the header's
// %%Orientation: (or the trailer's, for "(atend)"), else portrait.
class PageOrientation {
public:
    // Every line of the job that begins with "%%", in order; a line may be
    // cut short after its first few dozen bytes.
    void addLine(const QByteArray& line);

    // Page counted from 1, in the order of the job's own %%Page: lines; a
    // page the job did not announce gets the document's orientation.
    bool isLandscape(int pageNumber) const;
    bool lastPageLandscape() const { return isLandscape(int(m_pages.size())); }
    int pageCount() const { return int(m_pages.size()); }

private:
    enum Value : char { Unset, Portrait, Landscape };
    static Value valueOf(const QByteArray& line, int keyLength, bool* atEnd = nullptr);
    Value documentValue() const;

    QVector<Value> m_pages;
    Value m_header = Unset;
    Value m_trailer = Unset;
    Value m_defaults = Unset;
    bool m_headerAtEnd = false;
    bool m_inDefaults = false;
    bool m_inTrailer = false;
    int m_nesting = 0;  // embedded documents speak for themselves, not for the job
};
