#pragma once
// The window check: what a clerk sees of one window, held to the rules every window of the
// library keeps in each of the session's languages (1 Portuguese, 2 Spanish, 3 English).
// Each rule gives one sentence per fault it finds, naming the widget by its object name (or
// its class and text), so that a failing row says what to mend:
//
//   clippedTexts   every visible caption, label, button, list item and column title fits
//                  its widget in its font: nothing cut off (a descender at the foot), nothing
//                  elided, no memo line hidden under a scroll bar, the window's title whole in
//                  a title bar. Buttons are judged by their ink: the pixels their caption
//                  changes must be as tall and as wide as the caption drawn freely.
//   sharedKeys     no two actions of the window answer the same key: the mnemonics of its
//                  buttons and labelled controls, the shortcuts of its actions, and within
//                  each of its menus the items' mnemonics.
//   foreignFonts   every font family is set and resolves to the forms' face; Qt's standard
//                  dialogs may use the application's face instead. An empty family, or one
//                  that resolves to anything else (a serif fallback), is a fault.
//   foreignTexts   Qt's standard dialogs and button boxes, and the message boxes, speak the
//                  session's language: no visible text that Qt's catalogues (QtVocabulary.h)
//                  know as another language's and not as the session's, and a box's caption
//                  is not another language's; a calendar names its months in the session's
//                  language.
//   offCentre      a message box is centred on the window that raised it.
//   unreachable    every enabled button and input control of the window is reached without
//                  the mouse: by Tab, by a key no other action takes, or by a key path the
//                  caller names and exercises itself (keyboardPaths: the object name of the
//                  button, or of the edit whose action button it is).
//
// checkWindow() runs them all. Needs a QApplication; the window must be shown.

#include <QPointer>
#include <QStringList>
#include <QWidget>

namespace korva::test {

struct WindowCheckOptions {
    int language = 1;
    // For a message box: the window it must be centred on.
    QPointer<QWidget> raiser;
    // Controls the caller reaches by keys of its own and exercises (see above).
    QStringList keyboardPaths;
};

QStringList checkWindow(QWidget* window, const WindowCheckOptions& options);

QStringList clippedTexts(QWidget* window);
QStringList sharedKeys(QWidget* window);
QStringList foreignFonts(QWidget* window);
QStringList foreignTexts(QWidget* window, int language);
QStringList offCentre(QWidget* box, QWidget* raiser);
QStringList unreachable(QWidget* window, const QStringList& keyboardPaths);

// The face the forms' font ("MS Sans Serif", with the substitutes the library registers)
// resolves to on this machine.
QString formFace();

// A widget as the check names it: its object name, else its class and text.
QString describe(const QWidget* widget);

// The data table of a window test: the columns "window" and "language", and one row for each
// window in each of the three languages, named "<window>, pt|es|en".
void addWindowRows(const QStringList& windows);

} // namespace korva::test
