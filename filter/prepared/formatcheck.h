#pragma once

#include <QString>

// Whether the marker format at path puts at least one marker line on every
// page of a job of `pages` pages (0: a job without page comments, whose
// first page takes the first-page lines and every other the lines for any
// page). Returns 0 when it does, else the first page without marks; -1 when
// the file cannot be read. An empty file, or one whose every line names a
// page set or position that does not exist, marks no page.
int firstUnmarkedPage(const QString& path, int pages);
