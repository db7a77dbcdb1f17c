#pragma once

class MarkerFormat;

// Whether a marker format, as a run read it, puts at least one marker line
// on every page of a job of `pages` pages (0: a job without page comments,
// whose first page takes the first-page lines and every other the lines for
// any page). Returns 0 when it does, else the first page without marks. An
// empty format, or one whose every line names a page set or position that
// does not exist, marks no page.
int firstUnmarkedPage(const MarkerFormat& format, int pages);
