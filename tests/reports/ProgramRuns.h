#pragma once
// What the tests of korva-antemortem as a program share: running a program to its end, what
// a PDF's page count and the program's messages are, and a demo plant on a scratch database
// with the arguments that reach it.

#include "DbSchema.h"
#include "DemoData.h"
#include "TestBackends.h"

#include <QDate>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStringList>

namespace korva::test {

struct Result {
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs a poppler tool or the program; a run that does not finish in two minutes is killed and
// gives exit code -1.
inline Result
runProcess(const QString& program, const QStringList& args,
           const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        return {};
    }
    Result r;
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

inline int pageCount(const QString& pdf) {
    const Result r = runProcess(QStringLiteral("pdfinfo"), {pdf});
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("^Pages:\\s+(\\d+)"), QRegularExpression::MultilineOption)
            .match(r.out);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// The lines of stderr, without what Qt itself says about the environment.
inline QStringList messages(const QString& err) {
    QStringList out;
    for (const QString& line : err.split(u'\n', Qt::SkipEmptyParts)) {
        if (!line.startsWith(QLatin1String("QStandardPaths:")))
            out << line;
    }
    return out;
}

// The demo plant's data for `days` slaughter days from `firstDay` on a scratch database.
class DemoPlant {
public:
    DemoPlant(db::Backend backend, const QDate& firstDay, int days = 1, int lotsPerDay = 60)
        : scratch(backend) {
        if (!scratch.isValid())
            return;
        dbtools::installSchema(scratch.db());
        dbtools::generateDemoData(scratch.db(), {20261215, firstDay, days, lotsPerDay});
    }

    QStringList databaseArgs() const {
        if (scratch.backend() == db::Backend::SQLite)
            return {QStringLiteral("--sqlite"), scratch.serverName()};
        return {QStringLiteral("--pg"), scratch.serverName(), QStringLiteral("--user"),
                scratch.userName()};
    }

    ScratchDatabase scratch;
};

} // namespace korva::test
