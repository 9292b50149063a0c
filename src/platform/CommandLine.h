#pragma once
// What the plant's programs share about their command lines and their start: the parser's
// complaints in Portuguese, an option whose value is missing because the next option took
// its place, and a graphical platform that cannot start.

#include <QCommandLineOption>
#include <QList>
#include <QString>

class QCommandLineParser;

namespace korva::platform {

// The parser's complaint after a failed parse(), in Portuguese: "opção desconhecida: x",
// "falta o valor da opção --date", or "linha de comando inválida: <Qt's text>".
QString commandLineErrorText(const QCommandLineParser& cli);

// The first of `options` that takes a value and was given another option of the program as
// that value: "--date --company 1" gives --date the value "--company", and the 1 is left
// over. Returns the option as typed ("--date"), or an empty string when every value is a
// value. A value that only starts with a dash ("-5", "--x") is a value.
QString optionWithoutItsValue(const QCommandLineParser& cli,
                              const QList<QCommandLineOption>& options);

// The first of the program's arguments that is not valid UTF-8 (a file name in another
// encoding), as its 1-based position, or 0 when all are. Qt turns such bytes into U+FFFD, so
// a path given so would name another file: the programs refuse it instead.
int firstNonUtf8Argument(int argc, const char* const* argv);

// Guards the making of the application object (QGuiApplication, QApplication). When Qt's
// graphical platform cannot start (no display for xcb, an unknown "-platform foo"), Qt
// aborts the process; while a guard lives, the program instead prints
// "<program>: a interface gráfica não pôde ser iniciada (...)" with Qt's own reason on the
// error output and ends with status 2. Qt's messages about the platform seen while the guard
// lives are held back and printed only if the start fails (as the reason) or, once the
// application object exists, through the handler that was there before. One guard at a time.
class PlatformStartGuard {
public:
    explicit PlatformStartGuard(const char* program);
    ~PlatformStartGuard();
    PlatformStartGuard(const PlatformStartGuard&) = delete;
    PlatformStartGuard& operator=(const PlatformStartGuard&) = delete;
};

// True when a graphical display is at hand for the xcb or wayland platform (DISPLAY or
// WAYLAND_DISPLAY set), or QT_QPA_PLATFORM names a platform of its own.
bool displayAvailable();

} // namespace korva::platform
