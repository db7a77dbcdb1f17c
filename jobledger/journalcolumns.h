#pragma once

// The columns of the table MarkingJournal after ID, in table order: the one
// list that every statement and every binding of the journal is made from.
// A column's attribute is its name with each "_" read as "-".

#include <QString>
#include <QStringList>

#include <array>

enum class ColumnKind {
    Time,        // 64-bit integer; 0 when absent or not a decimal number
    JobId,       // 32-bit integer; 0 when absent, not a number or out of range
    SearchText,  // the attribute lower-cased, for matching; NULL when absent
    Extra,       // every attribute of the job as JSON text
};

// Where a column's index is kept.
enum class ColumnIndex {
    None,
    Server,  // on a server alone: the file keeps its --add as cheap as it was
    Both,    // on the file too: every print job looks its column up
};

struct JournalColumn {
    const char* name;
    ColumnKind kind;
    const char* index;  // the name of its index, or nullptr
    ColumnIndex kept;
};

inline constexpr std::array<JournalColumn, 18> JournalColumns = {{
    {"time_at_completed", ColumnKind::Time, "MarkingJournal_completed", ColumnIndex::Server},
    {"time_at_creation", ColumnKind::Time, "MarkingJournal_creation", ColumnIndex::Server},
    {"time_at_processing", ColumnKind::Time, "MarkingJournal_processing", ColumnIndex::Server},
    {"job_id", ColumnKind::JobId, "MarkingJournal_job_id", ColumnIndex::Both},
    {"job_name", ColumnKind::SearchText, nullptr, ColumnIndex::None},
    {"job_printer_uri", ColumnKind::SearchText, nullptr, ColumnIndex::None},
    {"mac_distribution", ColumnKind::SearchText, nullptr, ColumnIndex::None},
    {"mac_inv_num", ColumnKind::SearchText, nullptr, ColumnIndex::None},
    {"mac_job_mac_label", ColumnKind::SearchText, nullptr, ColumnIndex::None},
    {"mac_job_user_name", ColumnKind::SearchText, nullptr, ColumnIndex::None},
    {"mac_owner_phone", ColumnKind::SearchText, nullptr, ColumnIndex::None},
    {"mac_workplace_id", ColumnKind::SearchText, nullptr, ColumnIndex::None},
    {"mac_job_mac_level_name", ColumnKind::SearchText, nullptr, ColumnIndex::None},
    {"mac_job_mac_level_reason", ColumnKind::SearchText, nullptr, ColumnIndex::None},
    {"mac_job_user_full_name", ColumnKind::SearchText, nullptr, ColumnIndex::None},
    {"mac_job_originating_user_full_name", ColumnKind::SearchText, nullptr, ColumnIndex::None},
    {"job_originating_user_name", ColumnKind::SearchText, nullptr, ColumnIndex::None},
    {"extra", ColumnKind::Extra, nullptr, ColumnIndex::None},
}};

// "job-name" for the column job_name.
QString attributeOf(const JournalColumn& column);

// "job_name" for the attribute job-name.
QString columnOf(const QString& attribute);

// The column names joined by ", ", in table order.
QString columnList();

// Attributes with a lower-cased search column of their own, in column order.
extern const QStringList JournalAttributes;
