#pragma once

#include <QString>
#include <QStringList>

class QCommandLineParser;
class QCoreApplication;

// Identity and translation catalogues shared by sheetseal and kolvane: the
// framework's "qtbase" catalogue, then the program's own.
void setUpMarkingProgram(QCoreApplication& app, const QString& programName);

// The positional arguments of a command line the parser has processed
// (--help and --version end the program there), when there are count of
// them; else an empty list, and the help text printed for exit status 1.
QStringList positionalArguments(const QCommandLineParser& parser, int count);

// The end of a program's run: its error line printed, if it has one; the
// exit status.
int exitStatus(const QString& error);

class MarkingContext;
class QIODevice;

// Loads the run's marker format from an open template, then its font
// catalogue for the format's charset and the styles it uses. Returns why the
// marks cannot be drawn (Fonts::loadError), which the caller must treat as
// fatal, or an empty text.
QString loadMarkerFormatAndFonts(MarkingContext& run, QIODevice* templateFile);

// Why outputPath may not be written when it names the same file as
// otherPath (an empty path names none): opening the output truncates it,
// and that file is still to be read. Empty when it may.
QString sameFileError(const QString& outputPath, const QString& otherPath);
