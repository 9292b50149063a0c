// korva-soapgen: turns one binding description file into the C++ data classes, message
// classes, interface declarations and registration routine of one service module.
//
//   korva-soapgen INPUT.soap OUTPUT_DIR [Module.Setting=value ...]
//
// Writes OUTPUT_DIR/<Module>.h and OUTPUT_DIR/<Module>.cpp, only when their text changed.
// The description format is documented in src/services/README.md.

#include "Model.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTextStream>

#include <cstdio>
#include <stdexcept>

using namespace korva::soapgen;

namespace {

void writeIfChanged(const QString& path, const QString& text) {
    QFile f(path);
    const QByteArray bytes = text.toUtf8();
    if (f.open(QIODevice::ReadOnly) && f.readAll() == bytes)
        return;
    f.close();
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        throw Failure(QStringLiteral("cannot write %1").arg(path).toStdString());
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fprintf(stderr,
                     "usage: korva-soapgen INPUT.soap OUTPUT_DIR [Module.Setting=value ...]\n");
        return 2;
    }
    QMap<QString, QString> overrides;
    for (int i = 3; i < args.size(); ++i) {
        const qsizetype eq = args[i].indexOf(u'=');
        if (eq > 0)
            overrides.insert(args[i].left(eq), args[i].mid(eq + 1));
    }
    try {
        const Module m = parse(args[1], overrides);
        QString h, c;
        QTextStream hs(&h), cs(&c);
        emitModule(m, hs, cs, QFileInfo(args[1]).fileName());
        hs.flush();
        cs.flush();
        QDir().mkpath(args[2]);
        writeIfChanged(args[2] + u'/' + m.name + QStringLiteral(".h"), h);
        writeIfChanged(args[2] + u'/' + m.name + QStringLiteral(".cpp"), c);
    } catch (const Failure& f) {
        std::fprintf(stderr, "%s\n", f.what());
        return 1;
    }
    return 0;
}
