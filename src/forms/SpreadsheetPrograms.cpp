/*
 * Opens a spreadsheet file either with the desktop's default program or with LibreOffice Calc.
 * Both ways sit as functions in one process-wide pair: spreadsheetPrograms() fills an empty slot
 * with the real function whenever the pair is read, and setSpreadsheetPrograms() swaps the pair
 * and hands back the old one so that it can be put back later. The real functions report failure
 * only by throwing SpreadsheetError, so a normal return means that a program was started, not that
 * it managed to read the file.
 */
#include "SpreadsheetPrograms.h"

#include <platform/Platform.h>

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace korva::forms {

namespace {

const QString kXlsxMimeType =
    QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");

SpreadsheetPrograms& current() {
    static SpreadsheetPrograms programs;
    return programs;
}

// The desktop entry that opens the type by default, or empty text when none is set or the
// desktop cannot tell.
QString defaultDesktopEntry() {
    // Without xdg-mime the default cannot be asked for, which callers see the same way as no
    // default being set.
    const QString xdgMime = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (xdgMime.isEmpty())
        return {};
    QProcess process;
    process.start(xdgMime, {QStringLiteral("query"), QStringLiteral("default"), kXlsxMimeType});
    // Blocks the calling thread for up to 5 seconds. False also covers a process that never
    // started. After kill() the short second wait lets the process end before the QProcess is
    // destroyed.
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(1000);
        return {};
    }
    // The exit code means nothing after a crash, so the exit status is tested first.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return {};
    return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
}

} // namespace

// Filling the slots on reading, not on setting, is what makes an empty function mean "the real
// one".
const SpreadsheetPrograms& spreadsheetPrograms() {
    SpreadsheetPrograms& p = current();
    if (!p.defaultProgram)
        p.defaultProgram = openWithDefaultSpreadsheetProgram;
    if (!p.calc)
        p.calc = openWithCalc;
    return p;
}

SpreadsheetPrograms setSpreadsheetPrograms(SpreadsheetPrograms programs) {
    // Read through spreadsheetPrograms(), so the copy has both slots filled, and taken before the
    // assignment below overwrites the same object.
    SpreadsheetPrograms previous = spreadsheetPrograms();
    current() = std::move(programs);
    return previous;
}

void openWithDefaultSpreadsheetProgram(const QString& path) {
    // A deployment's own opener replaces the desktop's association altogether.
    if (qEnvironmentVariableIsEmpty("KORVA_OPEN_COMMAND") && defaultDesktopEntry().isEmpty())
        throw SpreadsheetError(
            QStringLiteral("Nenhum programa padrão da área de trabalho abre planilhas .xlsx."));
    if (!platform::openWithDesktop(path))
        throw SpreadsheetError(
            QStringLiteral("O programa padrão de planilhas não pôde ser iniciado."));
}

void openWithCalc(const QString& path) {
    struct Candidate {
        const char* program;
        QStringList arguments;
    };
    const Candidate candidates[] = {
        {"localc", {}},
        {"libreoffice", {QStringLiteral("--calc")}},
        {"soffice", {QStringLiteral("--calc")}},
    };
    // Only the first program found is tried: if it does not start, the search ends with an error
    // and later candidates are not used. With no localc but libreoffice on the PATH, the command
    // becomes "libreoffice --calc /full/path.xlsx".
    for (const Candidate& c : candidates) {
        const QString program = QStandardPaths::findExecutable(QLatin1String(c.program));
        if (program.isEmpty())
            continue;
        // An absolute path never begins with a dash, so it is never taken for an option.
        if (QProcess::startDetached(program,
                                    c.arguments + QStringList{QFileInfo(path).absoluteFilePath()}))
            return;
        throw SpreadsheetError(QStringLiteral("O LibreOffice Calc não pôde ser iniciado."));
    }
    throw SpreadsheetError(QStringLiteral("O LibreOffice Calc não foi encontrado."));
}

} // namespace korva::forms
