/*
 * Turns a parser's state into messages or option names, inspects raw arguments and the
 * environment, and intercepts Qt's messages during start-up. Only the guard keeps state, behind
 * the file-wide g_guard: its constructor installs guardHandler, which holds platform messages,
 * forwards others, and ends the process through failToStart on a fatal one. Its destructor
 * restores the earlier handler and replays what was held.
 */
#include "CommandLine.h"

#include <QByteArrayView>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace korva::platform {

QString commandLineErrorText(const QCommandLineParser& cli) {
    if (!cli.unknownOptionNames().isEmpty())
        return QStringLiteral("opção desconhecida: %1").arg(cli.unknownOptionNames().first());
    // Qt's own sentence, in whatever language its texts are, with the option cut out.
    const QStringList parts =
        QCoreApplication::translate("QCommandLineParser", "Missing value after '%1'.")
            .split(QStringLiteral("%1"));
    // Escaped so that the sentence's full stop matches only itself: "Missing value after
    // '--date'." captures "--date". Text that does not match gets the general message below.
    QStringList escaped;
    for (const QString& part : parts)
        escaped << QRegularExpression::escape(part);
    const QRegularExpressionMatch m =
        QRegularExpression(u'^' + escaped.join(QStringLiteral("(.*)")) + u'$')
            .match(cli.errorText());
    if (m.hasMatch())
        return QStringLiteral("falta o valor da opção %1").arg(m.captured(1));
    return QStringLiteral("linha de comando inválida: %1").arg(cli.errorText());
}

QString optionWithoutItsValue(const QCommandLineParser& cli,
                              const QList<QCommandLineOption>& options) {
    QStringList names;
    for (const QCommandLineOption& o : options)
        names << o.names();
    // Added here so that "--date --help" is caught even when the caller's list leaves help out.
    names << QStringLiteral("help") << QStringLiteral("h");
    // "--name", "--name=value", "-n": the name of an option of the program.
    const auto namesAnOption = [&names](const QString& value) {
        if (!value.startsWith(u'-'))
            return false;
        QString name = value.mid(value.startsWith(QLatin1String("--")) ? 2 : 1);
        // "--date=5" is cut to "date"; "-" and "--" leave an empty name and count as plain values.
        name.truncate(name.indexOf(u'=') < 0 ? name.size() : name.indexOf(u'='));
        return !name.isEmpty() && names.contains(name);
    };
    for (const QCommandLineOption& o : options) {
        // Without isSet(), values() would also return an option's defaults, which nobody typed.
        if (o.valueName().isEmpty() || !cli.isSet(o))
            continue;
        for (const QString& value : cli.values(o)) {
            if (namesAnOption(value)) {
                const QStringList own = o.names();
                // The longest name stands for the option, whichever was typed: "d" and "date" give
                // "--date", a lone "d" gives "-d".
                const QString longest = *std::max_element(
                    own.begin(), own.end(),
                    [](const QString& a, const QString& b) { return a.size() < b.size(); });
                return (longest.size() > 1 ? QStringLiteral("--") : QStringLiteral("-")) + longest;
            }
        }
    }
    return {};
}

int firstNonUtf8Argument(int argc, const char* const* argv) {
    // Starts past the program name, which leaves 0 free to mean that none was found.
    for (int i = 1; i < argc; ++i) {
        if (!QByteArrayView(argv[i]).isValidUtf8())
            return i;
    }
    return 0;
}

bool displayAvailable() {
    // A variable set to empty text counts as unset; no connection to a display is tried.
    return !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") ||
           !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

namespace {

struct GuardState {
    // The pointer is kept, not the text, so the text must outlive the guard.
    const char* program = nullptr;
    QtMessageHandler previous = nullptr;
    // Qt's platform messages held back while the guard lives.
    QList<std::pair<QtMsgType, QString>> held;
};
// A Qt message handler takes no user data, so guardHandler finds its state here; it must be
// non-null while that handler is installed.
GuardState* g_guard = nullptr;

bool aboutThePlatform(const QMessageLogContext& context) {
    return context.category && QByteArray(context.category).startsWith("qt.qpa");
}

[[noreturn]] void failToStart(const QString& fatal) {
    QStringList reasons;
    for (const auto& [type, message] : g_guard->held)
        reasons << message.trimmed();
    QString available;
    const QLatin1String availableLabel("Available platform plugins are:");
    const qsizetype at = fatal.indexOf(availableLabel);
    // "Available platform plugins are: xcb, offscreen." leaves "xcb, offscreen"; without the label
    // the list is omitted.
    if (at >= 0)
        available = fatal.mid(at + availableLabel.size()).trimmed();
    if (available.endsWith(u'.'))
        available.chop(1);
    QString text = QStringLiteral("%1: a interface gráfica não pôde ser iniciada")
                       .arg(QString::fromLatin1(g_guard->program));
    if (!reasons.isEmpty())
        text += QStringLiteral(" (%1)").arg(reasons.join(QStringLiteral("; ")));
    if (!available.isEmpty())
        text += QStringLiteral(". Plataformas disponíveis: %1").arg(available);
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    // _Exit() skips exit handlers and static destructors and need not flush streams, so both are
    // flushed first.
    std::fflush(stderr);
    std::fflush(stdout);
    std::_Exit(2);
}

void guardHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    // Tested before the category, so that a fatal platform message ends the process instead of
    // being held.
    if (type == QtFatalMsg)
        failToStart(message);
    if (aboutThePlatform(context)) {
        g_guard->held.append({type, message});
        return;
    }
    if (g_guard->previous)
        g_guard->previous(type, context, message);
    else
        std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
}

} // namespace

PlatformStartGuard::PlatformStartGuard(const char* program) {
    g_guard = new GuardState;
    g_guard->program = program;
    g_guard->previous = qInstallMessageHandler(guardHandler);
}

PlatformStartGuard::~PlatformStartGuard() {
    // Must precede the replay: guardHandler would append the messages to the very list being
    // walked.
    qInstallMessageHandler(g_guard->previous);
    // The platform started: what Qt said about it on the way goes out as it would have.
    for (const auto& [type, message] : g_guard->held)
        qt_message_output(type, QMessageLogContext("", 0, "", "qt.qpa"), message);
    delete g_guard;
    g_guard = nullptr;
}

} // namespace korva::platform
