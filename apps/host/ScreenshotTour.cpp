/*
 * Drives the program's own windows from inside its event loop and saves a picture of each. A zero
 * timer starts the tour, which runs the form, error, lots and preview parts in turn, sharing one
 * Tour object that names the files and collects what is missing. Modal windows block the call that
 * opens them, so whileModal works on them from a timer that fires in their nested loop, and such
 * calls may be nested. A failed step is noted and the tour goes on; the notes decide the exit
 * code.
 */
#include "ScreenshotTour.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QTableView>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <cstdio>

namespace korva::host {

namespace {

using Match = std::function<bool(QWidget*)>;
using Steps = std::function<void(QWidget*)>;

// How long a step waits for its window: only a fault needs that long.
constexpr int kWindowBoundMs = 20000;
// How long a window manager is given to frame a new window.
constexpr int kFrameBoundMs = 3000;

// Lets the event loop run until `done` holds or `ms` have passed; true when it holds.
bool waitFor(const std::function<bool()>& done, int ms) {
    // The condition is tested before any waiting, so one that already holds returns at once.
    // Otherwise events are processed in slices of about 20 ms, which keeps the windows painting
    // and lets other timers fire while the caller stands still.
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// Lets the event loop run for `ms`: the window manager draws a frame after it maps it.
void settle(int ms) {
    // The condition never holds, so the whole time is spent; the result is of no interest.
    waitFor([] { return false; }, ms);
}

// Skips hidden windows, since a form can exist under its name before it is shown; waitFor calls
// this repeatedly until it gives a window.
QWidget* visibleTopLevel(const QString& name) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == name && w->isVisible())
            return w;
    return nullptr;
}

// Finds hidden windows too: formTour needs the lookup objects before they are opened.
QWidget* anyTopLevel(const QString& name) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == name)
            return w;
    return nullptr;
}

Match named(const QString& name) {
    return [name](QWidget* w) { return w->objectName() == name; };
}

// Compares identity instead of the name, for a window the caller already holds.
Match is(const QWidget* window) {
    return [window](QWidget* w) { return w == window; };
}

Match isMessageBox() {
    return [](QWidget* w) { return qobject_cast<QMessageBox*>(w) != nullptr; };
}

// Accepts subclasses as well, by Qt's meta-object names. Only the pointer is captured, so the text
// must outlive the matcher, as a string literal does.
Match inherits(const char* className) {
    return [className](QWidget* w) { return w->inherits(className); };
}

// sendEvent delivers directly and returns when the handler has finished. A key that opens a modal
// window therefore holds this call until that window closes, which is what whileModal expects of
// its `open`.
void press(QWidget* target, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QKeyEvent down(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(target, &down);
    QKeyEvent up(QEvent::KeyRelease, key, modifiers);
    QApplication::sendEvent(target, &up);
}

// A dialog is rejected because its close event may be refused, as a message box without an escape
// button does; reject ends its loop in any case.
void closeWindow(QWidget* w) {
    if (auto* dialog = qobject_cast<QDialog*>(w))
        dialog->reject();
    else
        w->close();
}

class Tour {
public:
    // Any language other than 2 or 3 gives "pt", including the 0 that toInt yields for text that
    // is no number. The folder is created with its parents if it is not there.
    Tour(const QString& folder, int language)
        : m_dir(folder)
        , m_lang(language == 2   ? QStringLiteral("es")
                 : language == 3 ? QStringLiteral("en")
                                 : QStringLiteral("pt")) {
        m_dir.mkpath(QStringLiteral("."));
    }

    // For example, "erro-banco" in language 2 becomes erro-banco-es.png in the tour's folder.
    QString file(const QString& name) const {
        return m_dir.filePath(QStringLiteral("%1-%2.png").arg(name, m_lang));
    }
    // Gives no extension: lotsTour adds .xlsx itself and passes the bare name for the PDF.
    QString dataFile(const QString& name) const {
        return m_dir.filePath(QStringLiteral("%1-%2").arg(name, m_lang));
    }
    bool complete() const { return m_missing.isEmpty(); }

    // Only records the failure and prints it; callers decide whether they can go on.
    void missing(const QString& what) {
        m_missing << what;
        std::fprintf(stderr, "korva-host: %s\n", qPrintable(what));
    }

    // The picture `name` of the windows, cut from the screen with their frames, once each is
    // shown and framed.
    void shoot(const QString& name, const QList<QWidget*>& windows) {
        // Grows to the union of the frames. Frames at (100,100) of 600x400 and at (650,300) of
        // 200x250 give a picture of 750x450 from (100,100).
        QRect area;
        for (QWidget* w : windows) {
            if (!w || !waitFor([w] { return w->windowHandle() && w->windowHandle()->isExposed(); },
                               kWindowBoundMs)) {
                missing(QStringLiteral("%1: a window was not shown").arg(name));
                return;
            }
            // Popups and frameless windows never get a frame, so waiting for one would only cost
            // the full bound.
            const bool framed =
                !w->windowFlags().testFlag(Qt::FramelessWindowHint) && w->windowType() != Qt::Popup;
            // The result is ignored on purpose: without a window manager the two rectangles stay
            // equal, and after the bound the window is pictured without a frame.
            if (framed)
                waitFor([w] { return w->frameGeometry() != w->geometry(); }, kFrameBoundMs);
            area |= w->frameGeometry();
        }
        // The frame's size is known before its drawing is on the screen, hence this extra pause.
        settle(300);
        // The list must not be empty. Window 0 in grabWindow stands for the whole screen, from
        // which the area is cut.
        QScreen* screen = windows.first()->screen();
        QPixmap picture =
            screen ? screen->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                   : QPixmap();
        if (picture.isNull()) {
            // A platform that cannot read its screen: the windows' own pictures.
            picture = QPixmap(area.size());
            picture.fill(Qt::darkGray);
            // Windows are painted in list order, the later over the earlier, each moved by the
            // area's corner: a window at (104,130) in an area from (100,100) lands at (4,30).
            // Frames and gaps keep the grey.
            QPainter painter(&picture);
            for (QWidget* w : windows)
                painter.drawPixmap(w->geometry().topLeft() - area.topLeft(), w->grab());
        }
        const QString path = file(name);
        const bool ok = picture.save(path, "PNG");
        std::fprintf(stderr, "korva-host: %s %s\n", ok ? "saved" : "could not save",
                     qPrintable(QDir::toNativeSeparators(path)));
        if (!ok)
            m_missing << name;
    }

    // Runs `open`, which brings up a modal window and returns once it closes; `steps` run on
    // that window (the one that `matches`) from its own loop, and close it. Another modal
    // window that comes up meanwhile (an error) is pictured as "inesperado" and closed.
    void whileModal(const QString& what, const Match& matches, const Steps& steps,
                    const std::function<void()>& open) {
        // `outer` is the modal window already up when calls are nested, such as the inconsistency
        // list under its print dialog; without it the poller would take that window for the new
        // one.
        bool ran = false;
        QPointer<QWidget> outer = QApplication::activeModalWidget();
        QElapsedTimer strangerClock;
        QTimer poller;
        poller.setInterval(20);
        // The handler runs inside the loop of the window that `open` brought up. It leaves at once
        // while no new visible modal window is there.
        QObject::connect(&poller, &QTimer::timeout, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (ran || !modal || !modal->isVisible() || modal == outer)
                return;
            if (!matches(modal)) {
                if (!strangerClock.isValid())
                    strangerClock.start();
                // A window that does not match is left alone until over 3000 ms after the first
                // such sighting, so one that passes by itself does no harm. Closing it is needed
                // because `open` could otherwise stay blocked; the clock is then reset for the
                // next one.
                if (strangerClock.elapsed() > 3000) {
                    shoot(QStringLiteral("inesperado"), {modal});
                    closeWindow(modal);
                    strangerClock.invalidate();
                }
                return;
            }
            // Set before the steps run, because they process events themselves and must not be
            // started a second time by this poller.
            ran = true;
            poller.stop();
            // The steps may close and even delete the window, so it is tracked by a guarded
            // pointer. If they left it open, as those that only take a picture do, it is closed
            // here so that `open` can return.
            const QPointer<QWidget> window = modal;
            steps(modal);
            if (window && window->isVisible())
                closeWindow(window);
        });
        // The timer must be running before `open`, which does not return while the window is up. A
        // window that appears only after `open` has returned is not seen and counts as missing.
        poller.start();
        open();
        poller.stop();
        if (!ran)
            missing(what + QStringLiteral(" did not come up"));
    }

private:
    QDir m_dir;
    QString m_lang;
    QStringList m_missing;
};

// Opens the form modelessly and keeps it up for all the pictures here, since the calendar, the
// company lookup and the warning start from its own fields and buttons. Without the form the rest
// of this part is skipped.
void formTour(Tour& tour, const TourActions& actions) {
    actions.openModeless();
    QWidget* form = nullptr;
    waitFor([&form] { return (form = visibleTopLevel(QStringLiteral("F_RAnteMortemV3"))); },
            kWindowBoundMs);
    if (!form) {
        tour.missing(QStringLiteral("the Ante Mortem form did not come up"));
        return;
    }
    form->activateWindow();
    tour.shoot(QStringLiteral("antemortem-form"), {form});

    auto* date = form->findChild<QLineEdit*>(QStringLiteral("cxDataAbate"));
    date->setFocus();
    press(date, Qt::Key_F4);
    QWidget* popup = nullptr;
    // Looked up anew on each pass, because the calendar need not exist before F4 is handled.
    waitFor(
        [&] {
            popup = form->findChild<QWidget*>(QStringLiteral("cxDataAbatePopup"));
            return popup && popup->isVisible();
        },
        kWindowBoundMs);
    if (popup) {
        tour.shoot(QStringLiteral("antemortem-calendario"), {form, popup});
        press(popup, Qt::Key_Escape);
        popup->close();
    } else {
        tour.missing(QStringLiteral("F4 opened no calendar"));
    }

    auto* company = form->findChild<QLineEdit*>(QStringLiteral("edEmpresa"));
    // The search for "fri" is run before the picture, so that the lookup shows its result. The
    // steps leave the window open and whileModal rejects it.
    tour.whileModal(
        QStringLiteral("the company lookup"), named(QStringLiteral("F_PesquisaGlobal5")),
        [&tour](QWidget* lookup) {
            lookup->findChild<QLineEdit*>(QStringLiteral("Word_Search"))
                ->setText(QStringLiteral("fri"));
            lookup->findChild<QAbstractButton*>(QStringLiteral("B_Localiza"))->click();
            tour.shoot(QStringLiteral("pesquisa-empresa"), {lookup});
        },
        [company] {
            company->setFocus();
            press(company, Qt::Key_F3);
        });

    const QString companies =
        QStringLiteral("select Codigo_Empresa as \"Código\", Razao_Social as \"Razão Social\" "
                       "from Korva_Fis.Empresa");
    // A lookup that does not exist is passed over without counting as missing.
    if (QWidget* second = anyTopLevel(QStringLiteral("F_PesquisaGlobal2"))) {
        tour.whileModal(
            QStringLiteral("F_PesquisaGlobal2"), is(second),
            [&tour](QWidget* w) { tour.shoot(QStringLiteral("pesquisa-global2"), {w}); },
            [second, &companies] {
                QVariant value;
                // Called by name through the meta-object, so argument types and count must match
                // the method's signature. On a mismatch nothing opens and whileModal reports the
                // window missing.
                QMetaObject::invokeMethod(second, "abrir", Q_RETURN_ARG(QVariant, value),
                                          Q_ARG(QString, companies), Q_ARG(int, 1), Q_ARG(int, 2),
                                          Q_ARG(int, 1), Q_ARG(bool, true));
            });
    }
    if (QWidget* first = anyTopLevel(QStringLiteral("F_PesquisaGlobal"))) {
        tour.whileModal(
            QStringLiteral("F_PesquisaGlobal"), is(first),
            [&tour](QWidget* w) { tour.shoot(QStringLiteral("pesquisa-global"), {w}); },
            [first, &companies] {
                QVariant value;
                // This lookup's abrir takes fewer arguments, and its query carries the :WordSearch
                // placeholder. The blank before "where" separates it from the table name.
                QMetaObject::invokeMethod(
                    first, "abrir", Q_RETURN_ARG(QVariant, value),
                    Q_ARG(QString, companies + QStringLiteral(
                                                   " where upper(Razao_Social) like :WordSearch")),
                    Q_ARG(int, 1), Q_ARG(bool, true));
            });
    }

    // A day without lots: the form's warning, over the form.
    form->activateWindow();
    date->setText(QStringLiteral("01/01/2001"));
    // The cast in the steps relies on isMessageBox having matched. Clicking Ok ends the box, and
    // with it the click on B_Visualiza that is still waiting below.
    tour.whileModal(
        QStringLiteral("the warning for a day without lots"), isMessageBox(),
        [&tour, form](QWidget* box) {
            tour.shoot(QStringLiteral("aviso-sem-lotes"), {form, box});
            static_cast<QMessageBox*>(box)->button(QMessageBox::Ok)->click();
        },
        [form] { form->findChild<QAbstractButton*>(QStringLiteral("B_Visualiza"))->click(); });
    form->close();
}

void errorTour(Tour& tour, const TourActions& actions) {
    // Makes the steps for one error picture. The name is captured by value because the returned
    // function is used after this call has ended.
    const auto errorWindow = [&tour](const QString& name) {
        return [&tour, name](QWidget* w) {
            tour.shoot(name, {w});
            w->findChild<QAbstractButton*>(QStringLiteral("SpeedButton1"))->click();
        };
    };
    // If the sample cannot be raised, the host shows a warning box instead; whileModal then
    // pictures that as a stranger, closes it and notes the missing error window.
    tour.whileModal(QStringLiteral("the error window"), named(QStringLiteral("F_Erro")),
                    errorWindow(QStringLiteral("erro-banco")), actions.databaseError);
    // Optional: runMainWindow fills this action only for a SQLite session.
    if (actions.unknownError)
        tour.whileModal(QStringLiteral("the error window with its own message"),
                        named(QStringLiteral("F_Erro")),
                        errorWindow(QStringLiteral("erro-sem-mensagem")), actions.unknownError);
    tour.whileModal(
        QStringLiteral("the inconsistency list"),
        named(QStringLiteral("F_ProcessarContabilizacaoInconsistencia")),
        [&tour](QWidget* viewer) {
            tour.shoot(QStringLiteral("inconsistencias"), {viewer});
            // Nested in the steps of the list, whose own loop is still running. The print dialog
            // is closed before B_Sair ends the list.
            tour.whileModal(
                QStringLiteral("the list's print dialog"), inherits("QAbstractPrintDialog"),
                [&tour, viewer](QWidget* d) {
                    tour.shoot(QStringLiteral("inconsistencias-imprimir"), {viewer, d});
                },
                [viewer] {
                    viewer->findChild<QAbstractButton*>(QStringLiteral("B_Imprime"))->click();
                });
            viewer->findChild<QAbstractButton*>(QStringLiteral("B_Sair"))->click();
        },
        actions.accountingError);
}

void lotsTour(Tour& tour, const TourActions& actions) {
    actions.openLots();
    QWidget* form = nullptr;
    waitFor([&form] { return (form = visibleTopLevel(QStringLiteral("F_ConsultaLotes"))); },
            kWindowBoundMs);
    // A missing form and a missing grid end in the same note, and the export is then skipped.
    auto* grid = form ? form->findChild<QTableView*>(QStringLiteral("DBGrid1")) : nullptr;
    if (!grid) {
        tour.missing(QStringLiteral("the lots consult form did not come up"));
        return;
    }
    // Emits the header's signal as a click on the fourth column would, since sections count from
    // 0.
    Q_EMIT grid->horizontalHeader()->sectionClicked(3);
    tour.shoot(QStringLiteral("consulta-lotes"), {form});
    const QString xlsx = tour.dataFile(QStringLiteral("lotes")) + QStringLiteral(".xlsx");
    // In Portuguese the files are lotes-pt.xlsx and lotes-pt.pdf. The PDF's path is entered
    // without its extension, yet the check at the end looks for the name with .pdf.
    const QString pdfBase = tour.dataFile(QStringLiteral("lotes"));
    // Everything up to the closing of the dialog happens within this call, so the steps can use
    // the local paths by reference.
    tour.whileModal(
        QStringLiteral("the export dialog"), named(QStringLiteral("F_RelatorioExportar")),
        [&](QWidget* d) {
            auto* path = d->findChild<QLineEdit*>(QStringLiteral("caminho"));
            auto* format = d->findChild<QComboBox*>(QStringLiteral("cxComboFormaExportar"));
            auto* salvar = d->findChild<QAbstractButton*>(QStringLiteral("B_Localiza"));
            path->setText(xlsx);
            tour.shoot(QStringLiteral("exportar"), {d});
            // The folder button from the keyboard: Tab from the path, Space.
            tour.whileModal(
                QStringLiteral("the save dialog"), inherits("QFileDialog"),
                [&tour](QWidget* f) { tour.shoot(QStringLiteral("exportar-salvar-como"), {f}); },
                [path] {
                    // Tab moves the focus, so the Space must go to whatever widget has it
                    // afterwards, not to the path. A button is clicked on the key's release, and
                    // press then waits there until the save dialog closes.
                    path->setFocus();
                    press(path, Qt::Key_Tab);
                    press(QApplication::focusWidget(), Qt::Key_Space);
                });
            // Makes the steps for a message box: it is pictured together with the export dialog,
            // then answered with the given button, which the box must have.
            const auto box = [&tour, d](const QString& name, QMessageBox::StandardButton answer) {
                return [&tour, d, name, answer](QWidget* b) {
                    tour.shoot(name, {d, b});
                    static_cast<QMessageBox*>(b)->button(answer)->click();
                };
            };
            path->clear();
            tour.whileModal(QStringLiteral("the message for a missing path"), isMessageBox(),
                            box(QStringLiteral("exportar-sem-caminho"), QMessageBox::Ok),
                            [salvar] { salvar->click(); });
            path->setText(xlsx);
            // The question to open the spreadsheet is answered No: nothing is opened.
            tour.whileModal(QStringLiteral("the question after the spreadsheet"), isMessageBox(),
                            box(QStringLiteral("exportar-pergunta"), QMessageBox::No),
                            [salvar] { salvar->click(); });
            // The format is switched only after the spreadsheet is done; the same button then
            // exports the PDF.
            format->setCurrentIndex(1);
            path->setText(pdfBase);
            tour.whileModal(QStringLiteral("the notice after the PDF"), isMessageBox(),
                            box(QStringLiteral("exportado-pdf"), QMessageBox::Ok),
                            [salvar] { salvar->click(); });
        },
        [form] { form->findChild<QAbstractButton*>(QStringLiteral("B_Exportar"))->click(); });
    form->close();
    // The pictures alone do not prove an export, so both files must exist for the tour to be
    // complete.
    if (!QFileInfo::exists(xlsx) || !QFileInfo::exists(pdfBase + QStringLiteral(".pdf")))
        tour.missing(QStringLiteral("the lots were not exported"));
}

void previewTour(Tour& tour, const TourActions& actions) {
    tour.whileModal(
        QStringLiteral("the preview"), named(QStringLiteral("F_Preview")),
        [&tour](QWidget* preview) {
            tour.shoot(QStringLiteral("visualizacao-largura"), {preview});
            auto* zoom = preview->findChild<QComboBox*>(QStringLiteral("AdrockComboBox1"));
            // Setting the index from code does not raise activated, which Qt reserves for a choice
            // by the user, so the signal is emitted by hand below.
            zoom->setCurrentIndex(1);
            Q_EMIT zoom->activated(1); // "Página Inteira", then the page box has the focus
            tour.shoot(QStringLiteral("visualizacao-pagina"), {preview});
            // The preview is the outer modal window here; it stays open until the print dialog is
            // closed, and whileModal then closes it too.
            tour.whileModal(
                QStringLiteral("the preview's print dialog"), inherits("QAbstractPrintDialog"),
                [&tour, preview](QWidget* d) {
                    tour.shoot(QStringLiteral("visualizacao-imprimir"), {preview, d});
                },
                [preview] { preview->findChild<QAction*>(QStringLiteral("Imprime1"))->trigger(); });
        },
        actions.preview);
}

} // namespace

void startScreenshotTour(const QString& folder, int language, TourActions actions) {
    // Returns at once: the tour starts when the application's event loop runs, so this may be
    // called before exec. The actions move into the handler and live as long as it does. All but
    // unknownError and preview must be set.
    QTimer::singleShot(0, qApp, [folder, language, actions = std::move(actions)] {
        Tour tour(folder, language);
        formTour(tour, actions);
        errorTour(tour, actions);
        lotsTour(tour, actions);
        if (actions.preview)
            previewTour(tour, actions);
        std::fprintf(stderr, "korva-host: tour %s\n", tour.complete() ? "done" : "incomplete");
        // The code becomes the result of exec and so of runMainWindow; main still calls LibExit
        // and closes the database before the program ends with it.
        QApplication::exit(tour.complete() ? 0 : 5);
    });
}

} // namespace korva::host
