#pragma once
// The plain form of the library's windows: a QDialog that can be shown modally (exec(),
// closing ends the loop with Rejected, the cancel result) or modelessly (show(), closing
// hides it), with the creation, show and destruction handlers of the forms, key preview,
// exit handlers of controls and centring on the screen.
//
// Creating a form: createForm<T>(args...) constructs T and then runs its creation handler,
// so FormCreate sees the whole form, the derived form's controls and bindings included;
// destroying it (delete, deleteLater or its owner) runs FormDestroy while the whole form
// still exists. A form made with plain `new` runs FormCreate when it is first polished
// (before it is first shown) and never runs FormDestroy.
//
// Every handler runs through the exception guard (ExceptionRoute.h): an exception reaches
// the application exception handler, never Qt's event loop.

#include <QChar>
#include <QDialog>

#include <functional>
#include <memory>
#include <utility>

class QAbstractItemView;

namespace korva::forms {

class Form : public QDialog {
    Q_OBJECT
public:
    using Handler = std::function<void(QObject* sender)>;

    explicit Form(QWidget* parent = nullptr);
    ~Form() override;

    // Key preview: while on, FormKeyPress sees every key typed in the form before the
    // focused control does. Off by default.
    bool keyPreview() const;
    void setKeyPreview(bool on);

    // The exit handler of `control` (a widget of this form): it runs when the control loses
    // the focus to another control of the form, or when clearActiveControl() takes the
    // focus away; not when the whole window is deactivated. An empty handler removes it.
    void setOnExit(QWidget* control, Handler handler);

    // Takes the focus from the form's focused control, so that it runs its exit handling
    // (its exit handler, a line edit's editingFinished when its text changed). An exception
    // of the exit handler is thrown from here, to the caller. Nothing happens when no
    // control has the focus.
    void clearActiveControl();

    // True once the creation handler has run.
    bool isCreated() const;

    // Whether the form shows the hints of the controls that follow it (a tool bar button with
    // setParentShowHint); off by default. Controls with hints of their own show them anyway.
    bool showHint() const;
    void setShowHint(bool on);

    // The handlers; the plain form's do nothing. A derived form that overrides one calls
    // the base class's first.
    // Runs once, after the whole form has been built.
    virtual void FormCreate(QObject* sender);
    // Runs each time the form is shown (not when it is restored from minimized).
    virtual void FormShow(QObject* sender);
    // Runs once, at the start of the form's destruction.
    virtual void FormDestroy(QObject* sender);
    // With key preview on: every typed key, as the character typed ('\r' for Enter and
    // Return). Setting `key` to a null QChar consumes the key; any other change is ignored.
    virtual void FormKeyPress(QObject* sender, QChar& key);

protected:
    // The Enter rule of the single and print forms, for FormKeyPress: Enter in a memo
    // (QPlainTextEdit, QTextEdit) passes on; in a data grid (QAbstractItemView, or an
    // editor inside one) the grid's current column moves to the next visible column,
    // wrapping to the first on the same row, and the grid still gets the key; anywhere else
    // the key is consumed and the focus moves to the next control in tab order.
    void applyEnterRule(QChar& key);

    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    // The plain form has no default or cancel button: Enter and Esc are not turned into
    // accept and reject; forms bind them themselves.
    void keyPressEvent(QKeyEvent* event) override;

private:
    template <class T> friend class FormInstance;
    void runCreateHandler();
    void runDestroyHandler();
    bool previewKey(QWidget* receiver, QKeyEvent* event);
    void runExitHandler(QWidget* control);

    struct Private;
    std::unique_ptr<Private> d;
};

// Moves the current index of a grid to the next visible column of the same row, wrapping
// from the last to the first. Nothing happens without a current index.
void moveToNextColumn(QAbstractItemView* view);

// A form made by createForm(): runs the creation handler once the whole form is built and
// the destruction handler before any part of it is destroyed.
template <class T> class FormInstance final : public T {
public:
    template <class... Args>
    explicit FormInstance(Args&&... args)
        : T(std::forward<Args>(args)...) {
        this->runCreateHandler();
    }
    ~FormInstance() override { this->runDestroyHandler(); }
};

// Creates a form of class T (derived from Form) and runs its creation handler. The caller
// (or the parent given in args) owns it.
template <class T, class... Args> T* createForm(Args&&... args) {
    return new FormInstance<T>(std::forward<Args>(args)...);
}

} // namespace korva::forms
