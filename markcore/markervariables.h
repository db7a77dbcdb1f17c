#pragma once

#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QString>

class QIODevice;

// A table of marker variables, name -> value: a run's (in its marking
// context), or one read from any key=value file.
class MarkerVariables {
public:
    // The current marking context's.
    static MarkerVariables& instance();

    MarkerVariables() = default;

    QString value(const QString& name, const QString& defaultValue = QString()) const;
    bool contains(const QString& name) const;
    void insert(const QString& name, const QString& value);
    void remove(const QString& name)
    {
        m_values.remove(name);
        m_read.remove(name);
    }

    // Reads key=value lines until the device ends; never fails.
    void readFrom(QIODevice* device);
    // Writes every pair as name=value\n in name order (local 8-bit).
    bool writeTo(QIODevice* device) const;
    // The same lines as one block. A pair read from a file and not changed
    // since comes back with the bytes it was read with, whatever their
    // encoding.
    QByteArray toBytes() const;

    const QMap<QString, QString>& all() const { return m_values; }

private:
    struct ReadPair {
        QByteArray name;
        QByteArray value;
        QString decodedValue;
    };

    QMap<QString, QString> m_values;
    QHash<QString, ReadPair> m_read;
};

// Start-up load sequence of sheetseal and kolvane into a run's variables:
// variables file, DATE and TIME, then the definition file. Returns why it
// failed, in one line, or an empty text.
QString loadMarkerVariables(MarkerVariables& variables, const QString& variablesPath,
                         const QString& definitionFileName, const QString& programName);
