/*
 * Drives a dialog's handlers from events seen across the whole application. The event filter sends
 * key presses to previewKey() and lost focus to runExitHandler(), while showEvent() runs creation
 * if it is still due, centres the form and then runs FormShow. Handlers run inside guard(), except
 * that clearActiveControl() has an exit handler's exception stored in Private and rethrows it.
 * Once the destroying flag is set, after FormDestroy or in the destructor, both the filter and the
 * show handling stop calling handlers.
 */
#include "Form.h"

#include "ExceptionRoute.h"
#include "FormStyle.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScreen>
#include <QTableView>
#include <QTextEdit>
#include <QTreeView>

#include <algorithm>
#include <exception>
#include <map>
#include <vector>

namespace korva::forms {

namespace {

// The character a key press types, as the form's key handler sees it.
QChar typedChar(const QKeyEvent* event) {
    // Shift and the keypad flag are masked out, so Shift+Enter and the keypad's Enter still count
    // as a plain '\r'.
    const auto modifiers =
        event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !modifiers)
        return u'\r';
    const QString text = event->text();
    return text.isEmpty() ? QChar() : text.at(0);
}

bool isMemo(const QWidget* widget) {
    return qobject_cast<const QPlainTextEdit*>(widget) || qobject_cast<const QTextEdit*>(widget);
}

} // namespace

struct Form::Private {
    bool keyPreview = false;
    bool showHint = false;
    bool created = false;
    bool destroying = false;
    bool centred = false;
    struct Exit {
        QPointer<QWidget> control; // an entry whose control is gone is stale
        Handler handler;
    };
    // Keyed by address, which a new widget can reuse after the old one is destroyed; the QPointer
    // in the entry tells the two apart.
    std::map<const QWidget*, Exit> exitHandlers;
    // While clearActiveControl() runs, an exit handler's exception is kept for its caller.
    bool collectingExit = false;
    std::exception_ptr exitError;
};

Form::Form(QWidget* parent)
    : QDialog(parent)
    , d(std::make_unique<Private>()) {
    setFont(formFont());
    // Key preview and exit handlers watch the events of the form's widgets before they
    // reach them.
    qApp->installEventFilter(this);
}

Form::~Form() {
    d->destroying = true;
    d->exitHandlers.clear();
    qApp->removeEventFilter(this);
}

bool Form::keyPreview() const {
    return d->keyPreview;
}

void Form::setKeyPreview(bool on) {
    d->keyPreview = on;
}

void Form::setOnExit(QWidget* control, Handler handler) {
    if (!control)
        return;
    if (!handler) {
        d->exitHandlers.erase(control);
        return;
    }
    d->exitHandlers[control] = Private::Exit{control, std::move(handler)};
}

void Form::clearActiveControl() {
    QWidget* focused = focusWidget();
    if (!focused)
        return;
    const bool hadFocus = focused->hasFocus();
    // The outer state is saved because an exit handler may itself call clearActiveControl(); each
    // call then rethrows its own error and not the other's.
    const bool outerCollecting = std::exchange(d->collectingExit, true);
    std::exception_ptr outerError = std::exchange(d->exitError, nullptr);
    // Guarded, since handlers run by clearFocus() may delete the control.
    QPointer<QWidget> control = focused;
    focused->clearFocus();
    // A window that is not active sends no focus-out event; the exit handler runs all the same.
    if (!hadFocus && control)
        runExitHandler(control);
    d->collectingExit = outerCollecting;
    std::exception_ptr error = std::exchange(d->exitError, outerError);
    if (error)
        std::rethrow_exception(error);
}

bool Form::isCreated() const {
    return d->created;
}

bool Form::showHint() const {
    return d->showHint;
}

void Form::setShowHint(bool on) {
    d->showHint = on;
}

void Form::FormCreate(QObject*) {}
void Form::FormShow(QObject*) {}
void Form::FormDestroy(QObject*) {}
void Form::FormKeyPress(QObject*, QChar&) {}

void Form::applyEnterRule(QChar& key) {
    if (key != u'\r')
        return;
    QWidget* focused = focusWidget();
    if (focused && isMemo(focused))
        return;
    for (QWidget* w = focused; w && w != this; w = w->parentWidget()) {
        if (auto* view = qobject_cast<QAbstractItemView*>(w)) {
            moveToNextColumn(view);
            return;
        }
    }
    // The null key makes previewKey() report the press as consumed, so the control losing the
    // focus does not act on Enter as well. The memo and grid branches leave '\r' in place, and the
    // press goes on to them.
    key = QChar();
    focusNextPrevChild(true);
}

bool Form::eventFilter(QObject* watched, QEvent* event) {
    // The filter also sees other windows' widgets and objects that are not widgets. This test
    // makes the cast valid; previewKey() then checks the window, and runExitHandler() finds no
    // entry for a foreign widget.
    if (!d->destroying && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        if (event->type() == QEvent::KeyPress && d->keyPreview) {
            if (previewKey(widget, static_cast<QKeyEvent*>(event)))
                return true;
        } else if (event->type() == QEvent::FocusOut) {
            // With these reasons the focus is only lent to another window, a popup or a menu, so
            // the user has not left the control.
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason &&
                reason != Qt::MenuBarFocusReason)
                runExitHandler(widget);
        }
    }
    return QDialog::eventFilter(watched, event);
}

bool Form::previewKey(QWidget* receiver, QKeyEvent* event) {
    if (receiver->window() != this)
        return false;
    // Only the first delivery, to the focused control (or the form when none has the
    // focus); the copies passed on to its parents are not keys of their own.
    QWidget* focused = focusWidget();
    // An ignored key press travels up the parent chain and passes the filter at each step; without
    // this test FormKeyPress would see one key several times.
    if (receiver != (focused ? focused : this))
        return false;
    QChar key = typedChar(event);
    if (key.isNull())
        return false;
    bool consumed = true; // a handler that fails consumes the key
    guard(this, [&] {
        FormKeyPress(this, key);
        consumed = key.isNull();
    });
    return consumed;
}

void Form::runExitHandler(QWidget* control) {
    const auto it = d->exitHandlers.find(control);
    if (it == d->exitHandlers.end())
        return;
    // A mismatch means the entry belonged to a destroyed widget at the same address, so its
    // handler must not run for the new one.
    if (it->second.control != control) {
        d->exitHandlers.erase(it);
        return;
    }
    const Handler handler = it->second.handler; // may rebind itself
    if (d->collectingExit) {
        try {
            handler(control);
        } catch (...) {
            // The first exception is kept; later ones in the same collection are dropped.
            if (!d->exitError)
                d->exitError = std::current_exception();
        }
    } else {
        guard(control, [&] { handler(control); });
    }
}

void Form::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (event->spontaneous() || d->destroying)
        return;
    if (!d->created)
        runCreateHandler();
    if (!d->centred) {
        // Done at the first show only, so a form hidden and shown again stays where the user moved
        // it. It follows FormCreate, so a size set there counts.
        d->centred = true;
        QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
        if (screen) {
            QRect frame = frameGeometry();
            // For an available area of 1920x1040 at (0, 0), the centre is (959, 519), and a
            // 400x300 frame gets its corner at (760, 370).
            frame.moveCenter(screen->availableGeometry().center());
            move(frame.topLeft());
        }
    }
    guard(this, [this] { FormShow(this); });
}

void Form::keyPressEvent(QKeyEvent* event) {
    // Goes past QDialog's version, which would act on Enter and Esc.
    QWidget::keyPressEvent(event);
}

void Form::runCreateHandler() {
    if (d->created)
        return;
    // Set before the call, so a show() inside FormCreate does not start it again, and a FormCreate
    // that throws is not retried.
    d->created = true;
    guard(this, [this] { FormCreate(this); });
}

void Form::runDestroyHandler() {
    if (d->destroying)
        return;
    guard(this, [this] { FormDestroy(this); });
    // Set after the call, so key preview and exit handlers still work while FormDestroy runs.
    d->destroying = true;
}

void moveToNextColumn(QAbstractItemView* view) {
    if (!view || !view->model())
        return;
    const QModelIndex current = view->currentIndex();
    if (!current.isValid())
        return;
    QHeaderView* header = nullptr;
    if (auto* table = qobject_cast<QTableView*>(view))
        header = table->horizontalHeader();
    else if (auto* tree = qobject_cast<QTreeView*>(view))
        header = tree->header();
    QAbstractItemModel* model = view->model();
    // Columns are counted under the current index's parent, since a tree's branches may differ in
    // width.
    const int count = model->columnCount(current.parent());
    // The columns the user sees, in the order shown.
    std::vector<int> columns;
    for (int visual = 0; visual < count; ++visual) {
        const int logical = header ? header->logicalIndex(visual) : visual;
        if (logical < 0 || logical >= count || (header && header->isSectionHidden(logical)))
            continue;
        columns.push_back(logical);
    }
    if (columns.empty())
        return;
    // The search uses logical numbers in visual order. If the header shows 2, 0, 1 and column 0 is
    // hidden, the list is {2, 1}: from 2 the move goes to 1, and from 1 it wraps to 2. A current
    // column that is itself hidden is not found and also leads to the first.
    const auto it = std::find(columns.begin(), columns.end(), current.column());
    const int next =
        (it == columns.end() || std::next(it) == columns.end()) ? columns.front() : *std::next(it);
    view->setCurrentIndex(model->index(current.row(), next, current.parent()));
}

} // namespace korva::forms
