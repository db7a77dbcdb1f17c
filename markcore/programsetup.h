#pragma once

#include <QString>

class QCoreApplication;

// Identity and translation catalogues shared by sheetseal and kolvane: the
// framework's "qtbase" catalogue, then the program's own.
void setUpMarkingProgram(QCoreApplication& app, const QString& programName);

class MarkingContext;
class QIODevice;

// Loads the run's marker format from an open template, then its font
// catalogue for the format's charset and the styles it uses. Returns why the
// marks cannot be drawn (Fonts::loadError), which the caller must treat as
// fatal, or an empty text.
QString loadMarkerFormatAndFonts(MarkingContext& run, QIODevice* templateFile);

// Ends the run when outputPath names the same file as otherPath (an empty
// otherPath names none): opening the output truncates it, and that file is
// still to be read.
void refuseOverwrite(const QString& outputPath, const QString& otherPath);
