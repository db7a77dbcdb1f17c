// Laying out the report page. Every value from the journal passes through
// htmltext.h, and goes in by concatenation (see svgchart.cpp).
#include "reportpage.h"

#include "htmltext.h"
#include "svgchart.h"

#include <QCoreApplication>
#include <QLocale>

namespace {

// The text is looked up under the context JournalReport in the translators installed in the
// application; without a match the source text comes back. The report's language is not passed
// here, so in this code it decides only the number and date formats and the page's lang attribute.
QString tr(const char* text)
{
    return QCoreApplication::translate("JournalReport", text);
}

// The "others" bar comes on top of these rows, so a value chart has at most 13 bars.
const int ChartRows = 12;
const int ValueCharacters = 60;

// The class names are shared with the code below: verificationSection puts ok, bad or unknown
// beside verify, and figure and section bodies use figure, n, t and note. Renaming one here means
// renaming it there.
const char Style[] = R"(
body{font:14px/1.4 sans-serif;color:#1d2430;background:#f4f5f7;margin:0;padding:24px}
main{max-width:980px;margin:0 auto}
h1{font-size:22px;margin:0 0 4px}h2{font-size:16px;margin:0 0 10px}
section{background:#fff;border:1px solid #d8dce3;border-radius:6px;padding:14px 18px;margin:0 0 16px}
.meta{color:#5a6270;margin:0 0 16px}.meta span{margin-right:18px}
.verify.ok{border-left:6px solid #2e8540}.verify.bad{border-left:6px solid #c0392b}
.verify.unknown{border-left:6px solid #d4a017}
.verify ul{margin:8px 0 0;padding-left:20px;font-family:monospace}
.figures{display:flex;flex-wrap:wrap;gap:10px}
.figure{flex:1 1 130px;background:#f4f5f7;border-radius:4px;padding:8px 10px}
.figure .n{display:block;font-size:20px;font-weight:bold}.figure .t{color:#5a6270}
.grid{display:grid;grid-template-columns:repeat(auto-fit,minmax(470px,1fr));gap:0 16px}
svg.chart{max-width:100%;height:auto;font:12px sans-serif}
svg .bar rect{fill:#3a6ea5}svg .muted rect{fill:#9aa3ae}svg .value,svg .axis{fill:#5a6270}
svg .grid{stroke:#e3e6eb}
table{border-collapse:collapse;width:100%}th,td{text-align:left;padding:4px 6px;border-bottom:1px solid #e3e6eb;
vertical-align:top;overflow-wrap:anywhere}td.n,th.n{text-align:right}
.note{color:#5a6270;font-size:12px}
)";

// The value goes in twice: data-value holds plain digits that do not change with the language, the
// visible span the locale's form. The label is escaped, but name goes into the id as it is, so it
// must be a literal fit for an attribute.
QString figure(qint64 value, const QString& label, const QLocale& locale, const char* name)
{
    return QLatin1String("<div class=\"figure\" id=\"") + QLatin1String(name) + QLatin1String("\" data-value=\"")
           + QString::number(value) + QLatin1String("\"><span class=\"n\">") + locale.toString(value)
           + QLatin1String("</span><span class=\"t\">") + htmlText(label) + QLatin1String("</span></div>");
}

// Only the title is escaped. The body is taken as finished markup, so callers must have escaped
// every value in it, and escaping it again here would show its tags as text.
QString section(const QString& title, const QString& body, const char* name)
{
    return QLatin1String("<section id=\"") + QLatin1String(name) + QLatin1String("\"><h2>") + htmlText(title)
           + QLatin1String("</h2>") + body + QLatin1String("</section>\n");
}

QString timeText(qint64 time, const QLocale& locale)
{
    // Zero stands for a record without a time and gives an empty text; formatted, it would appear
    // as a date around the start of 1970.
    return time == 0 ? QString() : locale.toString(QDateTime::fromSecsSinceEpoch(time), QLocale::ShortFormat);
}

QString verificationSection(const ReportVerification& verification, const QLocale& locale)
{
    const ChainSummary& s = verification.summary;
    QString state;
    QString body;
    // Without a verification the summary's counts are not looked at, so zero problems there cannot
    // turn into a verdict that the chain holds.
    if (!verification.verified) {
        state = QStringLiteral("unknown");
        body = QLatin1String("<p>") + htmlText(tr("The journal was not verified: %1").arg(verification.reason))
               + QLatin1String("</p>");
    } else {
        // A journal none of whose records is chained proves nothing yet.
        const bool unchained = s.problems == 0 && s.chained + s.copied + s.sealed == 0 && verification.from.isEmpty();
        // The unchained case comes first but already requires zero problems, so a journal with 3
        // problems is bad even when nothing in it is chained. A walk that began at a head has from
        // set and is never taken as unchained, even if it met no chained record.
        state = unchained ? QStringLiteral("unknown") : s.problems == 0 ? QStringLiteral("ok") : QStringLiteral("bad");
        const QString verdict = unchained       ? tr("No record of this journal is chained yet.")
                                : s.problems == 0 ? tr("The chain holds: no record was changed, removed or inserted.")
                                                  : tr("Problems in the chain: %1.").arg(locale.toString(s.problems));
        // All five counts go in through one arg call, which fills the places by number, so a
        // translation may put them in another order. The finished sentence is escaped as a whole.
        body = QLatin1String("<p><strong>") + htmlText(verdict) + QLatin1String("</strong></p><p>")
               + htmlText(tr("Records checked: %1; in this journal's chain: %2; copies holding their source's "
                             "chain: %3; copies sealed when copied: %4; records older than the chain: %5.")
                              .arg(locale.toString(s.checked), locale.toString(s.chained), locale.toString(s.copied),
                                   locale.toString(s.sealed), locale.toString(s.beforeChain)))
               + QLatin1String("</p>");
        if (!verification.problems.isEmpty()) {
            body += QLatin1String("<ul>");
            for (const QString& line : verification.problems)
                body += QLatin1String("<li>") + htmlText(line) + QLatin1String("</li>");
            body += QLatin1String("</ul>");
            // The summary counts every problem, while the list may hold fewer lines: with 250
            // problems and 100 lines, the note tells of 150 more.
            if (s.problems > verification.problems.size())
                body += QLatin1String("<p class=\"note\">")
                        + htmlText(tr("More problems: %1; jobledger --verify lists every one.")
                                       .arg(locale.toString(s.problems - verification.problems.size())))
                        + QLatin1String("</p>");
        }
    }
    // The state is one of the three literals set above, so it needs no escaping in the class
    // attribute. A non-empty from changes the heading, so that a partial walk is not presented as
    // one of the whole journal.
    return QLatin1String("<section class=\"verify ") + state + QLatin1String("\" id=\"verification\"><h2>")
           + htmlText(verification.from.isEmpty() ? tr("Verification of the whole journal")
                                                  : tr("Verification of the journal from %1").arg(verification.from))
           + QLatin1String("</h2>") + body
           + QLatin1String("</section>\n");
}

// A tally's chart: the values with most pages, then the rest as one bar.
QString valueChart(const ValueTally& tally, const QString& description, const QString& empty)
{
    Tally rest;
    QVector<ChartBar> bars;
    // top fills rest before the first turn of the loop, with everything outside the 12 values. For
    // 15 users with no overflow that is the sum of the last 3.
    for (const auto& entry : tally.top(ChartRows, &rest)) {
        const QString value = QString::fromUtf8(entry.first);
        ChartBar bar;
        // An empty value is a group of its own, the records lacking this attribute, and gets the
        // caller's text, since a bar without a label could not be told apart.
        bar.label = value.isEmpty() ? empty : value;
        bar.value = entry.second.pages;
        // The label comes from the journal and may contain something like %2. One arg call with
        // all three values leaves such text alone, where chained calls would replace it with the
        // page count.
        bar.tip = tr("%1: pages %2, jobs %3").arg(bar.label, QString::number(entry.second.pages),
                                                  QString::number(entry.second.jobs));
        bars << bar;
    }
    // Jobs are tested, not pages: remaining records may all lack a page count, and their bar of
    // length zero still tells that they exist.
    if (rest.jobs > 0) {
        ChartBar bar;
        bar.label = tr("others");
        bar.value = rest.pages;
        bar.tip = tr("%1: pages %2, jobs %3").arg(bar.label, QString::number(rest.pages), QString::number(rest.jobs));
        bar.muted = true;
        bars << bar;
    }
    QString note;
    if (tally.overflow().jobs > 0)
        note = QLatin1String("<p class=\"note\">")
               + htmlText(tr("More than %1 different values: the records of later ones count among the others.")
                              .arg(ValueTally::MaxValues))
               + QLatin1String("</p>");
    return rowChart(bars, description) + note;
}

QString dayChart(const ReportFigures& figures, const QLocale& locale, QString* title)
{
    const QMap<QDate, Tally>& days = figures.days();
    QVector<ChartBar> columns;
    // The tip repeats the label with exact figures in plain digits, and both the daily and the
    // monthly layouts add their columns through here, so their tips read alike.
    const auto addColumn = [&](const QString& label, const Tally& tally) {
        ChartBar column;
        column.label = label;
        column.value = tally.pages;
        column.tip = tr("%1: pages %2, jobs %3").arg(label, QString::number(tally.pages), QString::number(tally.jobs));
        columns << column;
    };
    const QDate first = days.isEmpty() ? QDate() : days.firstKey();
    const QDate last = days.isEmpty() ? QDate() : days.lastKey();
    // A span of 400 days gives 401 columns, both ends included. The span counts, not the number of
    // days with records: two records two years apart already lead to months. An empty report takes
    // the other branch too and gets no columns.
    if (!days.isEmpty() && first.daysTo(last) <= 400) {
        *title = tr("Pages per day");
        // Every calendar day gets a column; value returns an empty tally for a day without
        // records, so gaps show as zero and the columns keep an even time scale.
        for (QDate day = first; day <= last; day = day.addDays(1))
            addColumn(locale.toString(day, QLocale::ShortFormat), days.value(day));
    } else {
        *title = tr("Pages per month");
        QMap<QDate, Tally> months;
        for (auto it = days.cbegin(); it != days.cend(); ++it) {
            // Each month is keyed by its first day, which keeps the map in time order and lets the
            // loop below step from key to key with addMonths. The operator[] starts a new month at
            // zero.
            Tally& month = months[QDate(it.key().year(), it.key().month(), 1)];
            month.jobs += it.value().jobs;
            month.pages += it.value().pages;
        }
        // The distance is counted in whole months: January 2020 to March 2021 is 12 + 3 - 1 = 14,
        // thus 15 columns. Up to 600 the gaps are filled.
        const bool dense = !months.isEmpty()
                           && (last.year() - first.year()) * 12 + last.month() - first.month() <= 600;
        if (dense) {
            for (QDate month = months.firstKey(); month <= months.lastKey(); month = month.addMonths(1))
                addColumn(locale.toString(month, QStringLiteral("MMM yyyy")), months.value(month));
        } else {
            // Beyond that only months with records get a column, so a single record with a time
            // far off, say 1970 among records of 2025 (660 months), does not add hundreds of empty
            // ones.
            for (auto it = months.cbegin(); it != months.cend(); ++it)
                addColumn(locale.toString(it.key(), QStringLiteral("MMM yyyy")), it.value());
        }
    }
    QString note;
    // Such records are missing from the columns though they count in the totals, so the note
    // accounts for the difference. The places in the text are out of order: %2 is the overflow and
    // %3 the bound.
    if (figures.undated() > 0 || figures.daysOverflow().jobs > 0)
        note = QLatin1String("<p class=\"note\">")
               + htmlText(tr("Not shown: records without a time: %1; records of days past the first %3: %2.")
                              .arg(locale.toString(figures.undated()), locale.toString(figures.daysOverflow().jobs),
                                   locale.toString(ReportFigures::MaxDays)))
               + QLatin1String("</p>");
    return columnChart(columns, *title) + note;
}

QString largestJobsTable(const ReportFigures& figures, const QLocale& locale)
{
    const std::vector<ReportJob> jobs = figures.largestJobs();
    // An empty selection gets a sentence instead of a table with only a header.
    if (jobs.empty())
        return QLatin1String("<p>") + htmlText(tr("No records.")) + QLatin1String("</p>");
    QString table = QLatin1String("<table><thead><tr><th class=\"n\">") + htmlText(tr("Record"))
                    + QLatin1String("</th><th>") + htmlText(tr("Completed")) + QLatin1String("</th><th class=\"n\">")
                    + htmlText(tr("Job")) + QLatin1String("</th><th>") + htmlText(tr("Name"))
                    + QLatin1String("</th><th>") + htmlText(tr("User")) + QLatin1String("</th><th>")
                    + htmlText(tr("Label")) + QLatin1String("</th><th>") + htmlText(tr("Printer"))
                    + QLatin1String("</th><th class=\"n\">") + htmlText(tr("Pages"))
                    + QLatin1String("</th></tr></thead><tbody>");
    for (const ReportJob& job : jobs) {
        // The id is written without the locale's group separators, so that it can be copied into a
        // query as it stands. The cells must keep the order of the header above, as nothing else
        // ties them together.
        table += QLatin1String("<tr><td class=\"n\">") + QString::number(job.id) + QLatin1String("</td><td>")
                 + htmlText(timeText(job.time, locale)) + QLatin1String("</td><td class=\"n\">")
                 + shownValue(job.jobId, ValueCharacters) + QLatin1String("</td><td>")
                 + shownValue(job.name, ValueCharacters) + QLatin1String("</td><td>")
                 + shownValue(job.user, ValueCharacters) + QLatin1String("</td><td>")
                 + shownValue(job.label, ValueCharacters) + QLatin1String("</td><td>")
                 + shownValue(job.printer, ValueCharacters) + QLatin1String("</td><td class=\"n\">")
                 + (job.pages < 0 ? QString() : locale.toString(job.pages)) + QLatin1String("</td></tr>");
    }
    return table + QLatin1String("</tbody></table>");
}

} // namespace

QByteArray reportPage(const ReportHeading& heading, const ReportVerification& verification,
                      const ReportFigures& figures)
{
    // This locale is handed to every helper that formats numbers or dates, so the page does not
    // depend on the process's default locale for them.
    const QLocale locale(heading.language);
    const QString title = tr("Journal report");
    // The policy lets the page load nothing and run no script; only inline styles are allowed,
    // which the style element needs. Anything added to the page must therefore be inline too: an
    // image, font or script file would not load.
    QString page = QLatin1String("<!DOCTYPE html>\n<html lang=\"") + htmlText(heading.language)
                   + QLatin1String("\"><head><meta charset=\"utf-8\">\n"
                                   "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
                                   "style-src 'unsafe-inline'\">\n"
                                   "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>")
                   + htmlText(title) + QLatin1String("</title>\n<style>") + QLatin1String(Style)
                   + QLatin1String("</style></head>\n<body><main>\n<h1>") + htmlText(title)
                   + QLatin1String("</h1>\n<p class=\"meta\"><span>") + htmlText(tr("Journal: %1").arg(heading.journal))
                   + QLatin1String("</span><span>")
                   + htmlText(heading.query.isEmpty() ? tr("All records") : tr("Query: %1").arg(heading.query))
                   + QLatin1String("</span><span>")
                   + htmlText(tr("Made: %1").arg(locale.toString(heading.made, QLocale::ShortFormat)))
                   + QLatin1String("</span></p>\n");

    page += verificationSection(verification, locale);

    const Tally& total = figures.total();
    // The first two figures and the last count every record added. The three between are the
    // distinct values kept by their tallies, each at most MaxValues, with an empty value counted
    // as one.
    QString figuresBody = QLatin1String("<div class=\"figures\">") + figure(total.jobs, tr("records"), locale, "records")
                          + figure(total.pages, tr("pages"), locale, "pages")
                          + figure(figures.users().distinct(), tr("users"), locale, "users")
                          + figure(figures.printers().distinct(), tr("printers"), locale, "printers")
                          + figure(figures.labels().distinct(), tr("labels"), locale, "labels")
                          + figure(figures.withoutPages(), tr("records without a page count"), locale, "without-pages")
                          + QLatin1String("</div>");
    // Zero means that no record had a usable time, and then the line is left out rather than shown
    // with two empty dates.
    if (figures.firstTime() != 0)
        figuresBody += QLatin1String("<p>") + htmlText(tr("From %1 to %2.").arg(timeText(figures.firstTime(), locale),
                                                                                    timeText(figures.lastTime(), locale)))
                       + QLatin1String("</p>");
    page += section(tr("Totals"), figuresBody, "totals");

    QString dayTitle;
    // dayChart chooses between the daily and the monthly title while it builds the chart, so it
    // must have run before section reads dayTitle. Putting the call inside section's arguments
    // would leave that order open.
    const QString days = dayChart(figures, locale, &dayTitle);
    page += section(dayTitle, days, "days");
    page += QLatin1String("<div class=\"grid\">")
            + section(tr("Pages per label"), valueChart(figures.labels(), tr("Pages per label"), tr("(no label)")), "labels")
            + section(tr("Pages per user"), valueChart(figures.users(), tr("Pages per user"), tr("(no user)")), "users")
            + section(tr("Pages per printer"),
                      valueChart(figures.printers(), tr("Pages per printer"), tr("(no printer)")), "printers")
            + QLatin1String("</div>\n");
    page += section(tr("Largest jobs"), largestJobsTable(figures, locale), "largest");
    page += QLatin1String("<p class=\"note\">")
            + htmlText(tr("Pages are NUM_PAGES_CONTINUOUS (every copy), else NUM_PAGES; labels are "
                          "mac-job-mac-level-name; printers are printer-name, else job-printer-uri."))
            + QLatin1String("</p>\n</main></body></html>\n");
    // The encoding must stay the one named in the meta charset above.
    return page.toUtf8();
}
