#pragma once
// The ways a private module can be unusable, as rows of a test table with the columns
// "file" (what the module's override variable is set to) and "message" (how the error
// starts): missing, not a library, and another module. `component` is the module's name in
// the messages ("de impressão"), `fileName` its file, `foreignModule` a built module that is
// not it.

#include <QFile>
#include <QString>
#include <QTest>

namespace korva::test {

// Whether a library whose file name contains `name` ("libQt6PrintSupport") is among what this
// process has mapped.
inline bool libraryMapped(const char* name) {
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(name);
}

inline void addUnusableModuleRows(const QString& component, const QString& fileName,
                                  const QString& missingFolder, const QString& foreignModule) {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("message");
    QTest::newRow("missing")
        << missingFolder + u'/' + fileName
        << QStringLiteral("O componente %1 (%2) não foi encontrado").arg(component, fileName);
    QTest::newRow("not a library")
        << QStringLiteral("/etc/hostname")
        << QStringLiteral("O componente %1 não pôde ser carregado (/etc/hostname)").arg(component);
    QTest::newRow("another module")
        << foreignModule
        << QStringLiteral("O arquivo %1 não é o componente %2").arg(foreignModule, component);
}

} // namespace korva::test
