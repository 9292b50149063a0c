#include "ScreenshotTour.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QTableView>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace korva::host {

namespace {

QWidget* topLevel(const QString& name) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == name && w->isVisible())
            return w;
    return nullptr;
}

bool save(QWidget* window, const QString& path) {
    const bool ok = window && window->grab().save(path, "PNG");
    std::fprintf(stderr, "korva-host: %s %s\n", ok ? "saved" : "could not save",
                 qPrintable(QDir::toNativeSeparators(path)));
    return ok;
}

// Runs `step` after `ms` milliseconds, from the event loop.
void after(int ms, std::function<void()> step) {
    QTimer::singleShot(ms, qApp, std::move(step));
}

// Runs `trigger`, which opens the modal window `name`; saves that window once it is up and
// closes it. True when the picture was saved.
bool saveModal(const QString& name, const QString& path, const std::function<void()>& trigger) {
    bool saved = false;
    after(700, [&saved, name, path] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        saved = modal->objectName() == name && save(modal, path);
        if (!saved)
            save(modal, QFileInfo(path).dir().filePath(QStringLiteral("inesperado-") +
                                                       QFileInfo(path).fileName()));
        modal->close();
    });
    trigger();
    return saved;
}

// The form with its date calendar open from the keyboard (F4), in one picture; the calendar
// is closed again with Esc.
bool saveCalendar(QWidget* form, const QString& path) {
    auto* date = form->findChild<QLineEdit*>(QStringLiteral("cxDataAbate"));
    if (!date)
        return false;
    date->setFocus();
    QKeyEvent f4(QEvent::KeyPress, Qt::Key_F4, Qt::NoModifier);
    QApplication::sendEvent(date, &f4);
    auto* popup = form->findChild<QWidget*>(QStringLiteral("cxDataAbatePopup"));
    if (!popup)
        return false;
    const QRect formArea(form->mapToGlobal(QPoint(0, 0)), form->size());
    const QRect popupArea(popup->mapToGlobal(QPoint(0, 0)), popup->size());
    const QRect all = formArea.united(popupArea);
    QPixmap picture(all.size());
    picture.fill(Qt::darkGray);
    QPainter painter(&picture);
    painter.drawPixmap(formArea.topLeft() - all.topLeft(), form->grab());
    painter.drawPixmap(popupArea.topLeft() - all.topLeft(), popup->grab());
    painter.end();
    const bool ok = picture.save(path, "PNG");
    std::fprintf(stderr, "korva-host: %s %s\n", ok ? "saved" : "could not save", qPrintable(path));
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(popup, &esc);
    popup->close();
    return ok;
}

// Lets the event loop run for `ms` milliseconds.
void settle(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Closes the message box that is up after `ms` milliseconds, saving it first when `path`
// is given.
void closeBoxLater(int ms, const QString& path = {}) {
    after(ms, [path] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        if (!path.isEmpty())
            save(box, path);
        box->close();
    });
}

bool tourLots(const QDir& dir, const QString& lang, const std::function<void()>& openLots) {
    openLots();
    settle(500);
    QWidget* form = topLevel(QStringLiteral("F_ConsultaLotes"));
    auto* grid = form ? form->findChild<QTableView*>(QStringLiteral("DBGrid1")) : nullptr;
    if (!grid)
        return false;
    Q_EMIT grid->horizontalHeader()->sectionClicked(3);
    settle(300);
    bool ok = save(form, dir.filePath(QStringLiteral("consulta-lotes-%1.png").arg(lang)));
    const QString xlsx = dir.filePath(QStringLiteral("lotes-%1.xlsx").arg(lang));
    const QString pdfBase = dir.filePath(QStringLiteral("lotes-%1").arg(lang));
    bool dialogSaved = false;
    after(700, [&dialogSaved, dir, lang, xlsx, pdfBase] {
        QWidget* d = QApplication::activeModalWidget();
        if (!d || d->objectName() != QLatin1String("F_RelatorioExportar")) {
            if (d)
                d->close();
            return;
        }
        auto* path = d->findChild<QLineEdit*>(QStringLiteral("caminho"));
        auto* format = d->findChild<QComboBox*>(QStringLiteral("cxComboFormaExportar"));
        auto* salvar = d->findChild<QAbstractButton*>(QStringLiteral("B_Localiza"));
        path->setText(xlsx);
        settle(200);
        dialogSaved = save(d, dir.filePath(QStringLiteral("exportar-%1.png").arg(lang)));
        // The question to open the spreadsheet is closed unanswered: nothing is opened.
        closeBoxLater(1500);
        salvar->click();
        format->setCurrentIndex(1);
        path->setText(pdfBase);
        closeBoxLater(1500, dir.filePath(QStringLiteral("exportado-pdf-%1.png").arg(lang)));
        salvar->click();
        d->close();
    });
    form->findChild<QAbstractButton*>(QStringLiteral("B_Exportar"))->click();
    form->close();
    ok = ok && dialogSaved && QFileInfo::exists(xlsx) &&
         QFileInfo::exists(pdfBase + QStringLiteral(".pdf"));
    std::fprintf(stderr, "korva-host: lots tour %s\n", ok ? "done" : "incomplete");
    return ok;
}

} // namespace

void startScreenshotTour(const QString& folder, int language, std::function<void()> openModeless,
                         std::function<void()> databaseError, std::function<void()> accountingError,
                         std::function<void()> openLots) {
    const QString lang = language == 2   ? QStringLiteral("es")
                         : language == 3 ? QStringLiteral("en")
                                         : QStringLiteral("pt");
    const QDir dir(folder);
    dir.mkpath(QStringLiteral("."));
    const QString formFile = dir.filePath(QStringLiteral("antemortem-form-%1.png").arg(lang));
    const QString lookupFile = dir.filePath(QStringLiteral("pesquisa-empresa-%1.png").arg(lang));
    const QString errorFile = dir.filePath(QStringLiteral("erro-banco-%1.png").arg(lang));
    const QString viewerFile = dir.filePath(QStringLiteral("inconsistencias-%1.png").arg(lang));
    const QString calendarFile =
        dir.filePath(QStringLiteral("antemortem-calendario-%1.png").arg(lang));

    after(300, [=, databaseError = std::move(databaseError),
                accountingError = std::move(accountingError), openLots = std::move(openLots)] {
        openModeless();
        after(700, [=] {
            QWidget* form = topLevel(QStringLiteral("F_RAnteMortemV3"));
            bool ok = save(form, formFile);
            auto* edit = form ? form->findChild<QLineEdit*>(QStringLiteral("edEmpresa")) : nullptr;
            if (!edit) {
                QApplication::exit(5);
                return;
            }
            ok = saveCalendar(form, calendarFile) && ok;
            // The lookup is modal: its steps run from timers inside its own loop.
            after(700, [=] {
                QWidget* lookup = QApplication::activeModalWidget();
                if (!lookup)
                    return;
                if (lookup->objectName() != QLatin1String("F_PesquisaGlobal5")) {
                    // Another window (an error box): keep its picture and close it.
                    save(lookup, dir.filePath(QStringLiteral("inesperado-%1.png").arg(lang)));
                    lookup->close();
                    return;
                }
                lookup->findChild<QLineEdit*>(QStringLiteral("Word_Search"))
                    ->setText(QStringLiteral("fri"));
                lookup->findChild<QAbstractButton*>(QStringLiteral("B_Localiza"))->click();
                after(700, [=] {
                    save(lookup, lookupFile);
                    lookup->findChild<QAbstractButton*>(QStringLiteral("B_Cancela"))->click();
                });
            });
            edit->setFocus();
            QKeyEvent f3(QEvent::KeyPress, Qt::Key_F3, Qt::NoModifier);
            QApplication::sendEvent(edit, &f3);
            ok = ok && QFileInfo::exists(lookupFile);
            ok = saveModal(QStringLiteral("F_Erro"), errorFile, databaseError) && ok;
            ok = saveModal(QStringLiteral("F_ProcessarContabilizacaoInconsistencia"), viewerFile,
                           accountingError) &&
                 ok;
            ok = tourLots(dir, lang, openLots) && ok;
            QApplication::exit(ok ? 0 : 5);
        });
    });
}

} // namespace korva::host
