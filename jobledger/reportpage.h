#pragma once

// The report as one self-contained HTML page: styles and charts inside it,
// no script, and a content policy that lets the page load nothing at all.

#include "chaincheck.h"
#include "reportfigures.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

struct ReportHeading {
    QString journal;     // as the administrator named it
    QString query;       // as given
    QDateTime made;
    QString language;    // BCP 47, for the page's lang
};

struct ReportVerification {
    bool verified = false;  // false: the chain could not be walked (reason)
    QString reason;
    ChainSummary summary;
    QStringList problems;   // the first MaxProblems lines
    QString from;           // "the head of T (record R)": walked from there on
    static constexpr int MaxProblems = 100;
};

QByteArray reportPage(const ReportHeading& heading, const ReportVerification& verification,
                      const ReportFigures& figures);
