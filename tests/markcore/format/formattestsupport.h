#pragma once

#include <QCoreApplication>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

// Process runs in these tests need an application object (event
// dispatcher for the pipe notifiers), as in the real programs.
inline void ensureApplication()
{
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "format-tests";
    static char* argv[] = {name, nullptr};
    new QCoreApplication(argc, argv);
}

// Collects the texts sent to the warning channel while it lives.
class WarningCapture {
public:
    WarningCapture()
    {
        warnings().clear();
        previous = qInstallMessageHandler(&WarningCapture::handler);
    }
    ~WarningCapture() { qInstallMessageHandler(previous); }
    static QStringList& warnings()
    {
        static QStringList list;
        return list;
    }

private:
    static void handler(QtMsgType type, const QMessageLogContext&, const QString& text)
    {
        if (type == QtWarningMsg)
            warnings() << text;
    }
    QtMessageHandler previous;
};

// Writes an executable shell script into dir and returns its path.
inline QString writeScript(const QTemporaryDir& dir, const QString& name, const QByteArray& body)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write("#!/bin/sh\n" + body + "\n");
    file.close();
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}
