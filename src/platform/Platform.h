#pragma once
// Stand-ins for the operating-system services the library uses: the desktop's "open with
// the default program", a private temporary folder, dynamic-library loading, and the
// folders the library reads or writes. Nothing here knows of forms or reports.

#include <QLocale>
#include <QString>

#include <functional>

namespace korva::platform {

// Opens a file with the desktop's default program for its type. Returns false when the
// desktop could not be asked. When the environment variable KORVA_OPEN_COMMAND names a
// program, that program is started instead (detached, no shell, the file's path as its one
// argument): a deployment's own viewer, or a recorder in end-to-end tests. Tests inside the
// process replace the opener with setFileOpener(), which wins over both.
bool openWithDesktop(const QString& path);
using FileOpener = std::function<bool(const QString& path)>;
// Replaces the opener; an empty function restores the desktop's. Returns the previous one.
FileOpener setFileOpener(FileOpener opener);

// The path of the user's private working folder (Folder::openPrivate(): mode 0700, made when
// missing; one found not private is refused). Throws FileError.
QString privateTempDir();

// Writes data to path through a new file renamed into place, so that no reader ever sees
// a half-written file; a link, a non-regular file or another user's file at path is
// refused, never followed or replaced (Folder::writeFile). Throws FileError.
void writeFileAtomically(const QString& path, const QByteArray& data);

// What the dynamic loader makes of a library, by name (its search order applies) or by path.
// A library that loads stays loaded: the check comes before the library's use (the merge
// component is checked before each merge), which then finds it in place instead of
// loading and relocating it a second time.
struct LibraryCheck {
    enum class State {
        Loads,
        Missing,   // no such file where the loader looks
        Unloadable // there, but the loader refused it: out of memory, another architecture,
                   // not a library, no permission, a dependency of its own missing
    };
    State state = State::Missing;
    QString reason; // the loader's own text when it does not load
};
LibraryCheck checkLibrary(const QString& fileName);

// True when the dynamic loader can load the library (checkLibrary's Loads).
bool libraryLoads(const QString& fileName);

// Qt's own texts (standard dialogs and their buttons, key names in menus, command-line help)
// in the language of `locale`, from Qt's installed translations (qt6-translations-l10n); the
// catalogue is read when Qt first asks for a text. Each copy of this module (the plug-in's, a
// program's) keeps one translator of its own and replaces it on each call; Qt retranslates
// the open dialogs. That language wins over every translator installed before (a host's in
// another language): a text of one of Qt's own classes (a context "Q" followed by a capital
// letter) that its catalogue lacks is given in English, as Qt writes it, rather than in the
// other translator's language. English needs no catalogue; a language whose catalogue is not
// installed gets English too. Does nothing without the application object.
void useQtTexts(const QLocale& locale);
// useQtTexts() in Brazilian Portuguese, the language of the plant's programs.
void useQtTextsInPortuguese();
// Removes the translator of useQtTexts(): the library does so when it is let go.
void dropQtTexts();
// The language of Qt's texts that useQtTexts() installed: the catalogue's ("pt_BR", "es"),
// "en" for English or a language without a catalogue; empty while none is installed.
QString qtTextsLanguage();

// The folder of the process's main program (the host), not of this library.
QString executableDir();

// The folder for data shared by all users of the machine (KORVA_COMMON_DATA_DIR when set).
QString commonDataDir();

} // namespace korva::platform
