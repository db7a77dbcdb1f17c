// The lines sheetseal adds so that each page prints exactly once: the
// prolog saves the real page output under a name of its own and makes the
// job's "showpage" do nothing; each page then ends with that saved output.
#pragma once

#include <QByteArray>

inline const QByteArray ShowpageDefinitions[] = {
    QByteArrayLiteral("/showpagereal /showpage load def\n"),
    QByteArrayLiteral("/showpage {} def\n")};
inline const QByteArray ShowpageLine = QByteArrayLiteral("showpagereal\n");
