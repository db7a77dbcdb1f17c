#pragma once

#include <QByteArray>
#include <QString>

// The variables file sheetseal rewrites with the page counts. Callers put it
// where suits them: in a spool directory they may not write, behind a link,
// as a device or a FIFO. It is opened before any output is made (without
// truncating it) and written once the counts are known:
// - a regular file with one link, not a symbolic link, in a directory this
//   process may write and whose new file can keep its owner and mode is
//   replaced through a new file and a rename, so a failed or killed run
//   leaves the old table whole;
// - any other regular file is rewritten in place: room reserved, new table,
//   truncated to its length, synced;
// - a device or a FIFO is written as a stream.
// A caller's own scratch file, gone with its run, may go without the syncs.
class VariablesFile {
public:
    VariablesFile() = default;
    ~VariablesFile();
    VariablesFile(const VariablesFile&) = delete;
    VariablesFile& operator=(const VariablesFile&) = delete;

    // False when the file cannot be opened for writing.
    bool open(const QString& path);
    // Without syncs: neither the table nor its rename need reach the disk.
    void setSynced(bool synced) { m_synced = synced; }
    // Writes the table; false on any failure of a write, truncate, sync or
    // rename. Opened in place, the file may then be partly written.
    bool write(const QByteArray& table);

private:
    bool writeInPlace(const QByteArray& table);
    bool writeReplacement(const QByteArray& table);

    QString m_path;
    int m_fd = -1;
    bool m_regular = false;
    bool m_replace = false;
    bool m_synced = true;
};
