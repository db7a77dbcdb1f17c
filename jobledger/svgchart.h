#pragma once

// The report's charts, drawn as inline SVG: no script, no fonts or images
// from elsewhere. Labels and tips are plain text; the charts escape them.

#include <QString>
#include <QVector>

struct ChartBar {
    QString label;
    qint64 value = 0;
    QString tip;         // shown on pointing; the label when empty
    bool muted = false;  // drawn grey: "others"
};

// One row per bar, the label on the left and the value after the bar.
QString rowChart(const QVector<ChartBar>& bars, const QString& description);

// Columns along a time axis, with the first, the last and a few labels
// between under them and the largest value beside the axis.
QString columnChart(const QVector<ChartBar>& columns, const QString& description);
