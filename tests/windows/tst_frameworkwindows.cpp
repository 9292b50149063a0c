// The window check on the form framework's windows that the suite's forms open, in each of
// the session's languages: the preview (with its page box) and its print dialog, a consult
// form, its export dialog, the export's save dialog and the export's message boxes (a path
// missing, the question after a spreadsheet, the notice after a PDF). The library starts and
// takes the session as DBSync has it (plugin::startup, plugin::dbSync, the row's language
// handed over); the consult form is the host's, the suite's stand-in, on the library's
// "Data_Base". WindowCheck.h says what is checked.

#include "WindowCheck.h"

#include <TestBackends.h>
#include <WhenModal.h>

#include "../../apps/host/ConsultaLotes.h"
#include "DbSchema.h"
#include "DemoData.h"

#include <forms/C_Print_Form5.h>
#include <forms/NumEdit.h>
#include <forms/U_Preview.h>
#include <plugin/Library.h>
#include <report/Render.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

using korva::test::WhenModal;
using korva::test::WindowCheckOptions;
namespace forms = korva::forms;
namespace report = korva::report;

namespace {

// A document of `pages` pages, each with its number and a frame.
report::RenderedDocument sampleDocument(int pages) {
    // Page size and drawing positions share one unit. The frame spans 10 to 200 across and 10 to
    // 287 down, an even margin of 10 on a 210 by 297 page, and the text runs from 20 to 190 inside
    // it.
    report::RenderedDocument doc;
    doc.title = QStringLiteral("Amostra");
    doc.pageSize = QSizeF(210, 297);
    for (int i = 1; i <= pages; ++i) {
        report::RenderedPage page;
        report::DrawOp text;
        text.kind = report::DrawOp::Kind::Text;
        text.text = QStringLiteral("Página %1").arg(i);
        text.font.family = QStringLiteral("Liberation Sans");
        text.font.pointSize = 14;
        text.left = 20;
        text.right = 190;
        text.baseline = 25;
        page.ops.append(text);
        report::DrawOp frame;
        frame.kind = report::DrawOp::Kind::Rect;
        frame.rect = QRectF(10, 10, 190, 277);
        page.ops.append(frame);
        doc.pages.append(page);
    }
    return doc;
}

WhenModal::Match isPrintDialog() {
    // Matched by class name, so any subclass of the print dialog counts and its header is not
    // needed here.
    return [](QWidget* w) { return w->inherits("QAbstractPrintDialog"); };
}

WhenModal::Match isFileDialog() {
    return [](QWidget* w) { return w->inherits("QFileDialog"); };
}

WhenModal::Match isMessageBox() {
    return [](QWidget* w) { return qobject_cast<QMessageBox*>(w) != nullptr; };
}

template <typename T> T* child(QWidget* w, const char* name) {
    // Searches the whole tree below `w` and gives null when no child has both that name and that
    // type. Callers use the result at once, so the names they pass must match the dialog's object
    // names.
    return w->findChild<T*>(QLatin1String(name));
}

} // namespace

// Each data row hands a language to the library, opens one window, and gathers faults in
// `m_problems` from callbacks that run while the window is up. The row is judged once, at the end
// of windows().
class tst_FrameworkWindows : public QObject {
    Q_OBJECT

private:
    // Declared before `m_scratch`, so the directory is removed only after the database object is
    // gone.
    QTemporaryDir m_tmp;
    std::unique_ptr<korva::test::ScratchDatabase> m_scratch;
    // The current row's language, set by windows() before anything opens; check() copies it into
    // the options.
    int m_language = 1;
    QStringList m_problems;

    // Valid only once initTestCase() has made the scratch database.
    QSqlDatabase& db() { return m_scratch->db(); }

    // Takes the options by value because it overwrites their language; callers that fill in the
    // other fields can therefore pass 0 there. A null window is recorded as a problem, not
    // dereferenced.
    void check(QWidget* window, WindowCheckOptions options = {}) {
        if (!window) {
            m_problems << QStringLiteral("a window did not come up");
            return;
        }
        options.language = m_language;
        for (const QString& p : korva::test::checkWindow(window, options))
            m_problems << korva::test::describe(window) + QStringLiteral(": ") + p;
    }

    // Records a failure and carries on. QVERIFY would return only from the callback it stands in,
    // skipping the lines that close the modal window.
    void expect(bool ran, const QString& what) {
        if (!ran)
            m_problems << what;
    }

    // The page box's keys: Ctrl+End and Ctrl+Home go to the last and the first page, Page
    // Down at a page's foot and Page Up at its top turn the page, as the four page buttons
    // do.
    void pageKeys(forms::TF_Preview* preview) {
        // Expects the three-page sample document; the box should read 3, 1, 2 and 1 again in turn.
        forms::TNumEdit* box = preview->NumEdit1;
        // Sent to the preview, not to the box, so that the shortcut itself has to move the focus.
        QTest::keyClick(preview, Qt::Key_G, Qt::ControlModifier);
        expect(QApplication::focusWidget() == box, QStringLiteral("Ctrl+G left the page box"));
        const auto page = [box] { return qRound(double(box->Value())); };
        QTest::keyClick(box, Qt::Key_End, Qt::ControlModifier);
        expect(page() == 3, QStringLiteral("Ctrl+End did not go to the last page"));
        QTest::keyClick(box, Qt::Key_Home, Qt::ControlModifier);
        expect(page() == 1, QStringLiteral("Ctrl+Home did not go to the first page"));
        // Page Down turns the page only at the foot, so it is pressed until the number changes.
        // The bound of 500 ends the loop if the page never turns, and the check after it reports
        // that.
        for (int i = 0; i < 500 && page() == 1; ++i)
            QTest::keyClick(box, Qt::Key_PageDown);
        expect(page() == 2, QStringLiteral("Page Down did not turn to the next page"));
        for (int i = 0; i < 500 && page() == 2; ++i)
            QTest::keyClick(box, Qt::Key_PageUp);
        expect(page() == 1, QStringLiteral("Page Up did not turn to the previous page"));
    }

    // The lots consult form, shown and active.
    std::unique_ptr<korva::host::TF_ConsultaLotes> openConsult() {
        // The caller owns the form, which is destroyed when the returned pointer goes out of
        // scope.
        std::unique_ptr<korva::host::TF_ConsultaLotes> form(
            forms::createForm<korva::host::TF_ConsultaLotes>());
        form->show();
        form->activateWindow();
        expect(QTest::qWaitForWindowActive(form.get()),
               QStringLiteral("the consult form did not become active"));
        return form;
    }

    // The export dialog from the consult form; `steps` run while it is up and active.
    void exportDialog(korva::host::TF_ConsultaLotes& form, const WhenModal::Steps& steps) {
        // Set up before the click, which does not return until the modal dialog is closed. `steps`
        // is held by reference, which is sound because the watcher lives no longer than this call.
        const WhenModal dialog(WhenModal::named(QStringLiteral("F_RelatorioExportar")),
                               [this, &steps](QWidget* d) {
                                   d->activateWindow();
                                   expect(QTest::qWaitForWindowActive(d),
                                          QStringLiteral("the export dialog stayed inactive"));
                                   steps(d);
                                   // Ends the dialog's modal loop, letting click() below return.
                                   d->close();
                               });
        form.B_Exportar->click();
        expect(dialog.ran, QStringLiteral("Exportar opened no export dialog"));
    }

    // Saves from the export dialog with `format` to `path` and checks the box that answers.
    void exportBox(QWidget* dialog, int format, const QString& path,
                   QMessageBox::StandardButton answer) {
        // The rows use index 0 for the spreadsheet and 1 for the PDF.
        child<QComboBox>(dialog, "cxComboFormaExportar")->setCurrentIndex(format);
        child<QLineEdit>(dialog, "caminho")->setText(path);
        // A second watcher nested inside the export dialog's own callback: the box comes up on top
        // of that dialog and must be answered before click() returns.
        const WhenModal box(isMessageBox(), [this, dialog, answer](QWidget* b) {
            expect(QTest::qWaitForWindowExposed(b), QStringLiteral("the box stayed hidden"));
            // The export dialog is given as the raiser, so the box must be centred on it.
            check(b, {0, dialog, {}});
            // `answer` must be a button the box really has, since button() gives null for one that
            // is absent.
            static_cast<QMessageBox*>(b)->button(answer)->click();
        });
        child<QAbstractButton>(dialog, "B_Localiza")->click();
        expect(box.ran, QStringLiteral("Salvar gave no message"));
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_tmp.isValid());
        // Qt takes its temporary path from TMPDIR on Unix, so temporary files made from here on
        // land in a directory that is removed with the test object.
        qputenv("TMPDIR", QFile::encodeName(m_tmp.path()));
        qputenv("KORVA_OPEN_COMMAND", "true");
        m_scratch = std::make_unique<korva::test::ScratchDatabase>(korva::db::Backend::SQLite);
        QVERIFY2(m_scratch->isValid(), qPrintable(m_scratch->errorString()));
        // The schema has to exist before the demo data is written, and both are in place before
        // the library starts.
        korva::dbtools::installSchema(db());
        korva::dbtools::generateDemoData(db(), {20261215, QDate::currentDate(), 2, 6});
        korva::plugin::startup();
    }

    // Runs while the scratch database still exists, as that is a member of the test object.
    void cleanupTestCase() { korva::plugin::libExit(); }

    void windows_data() {
        // windows() picks its branch by these texts, so a name changed here must be changed there
        // too. Eight names in three languages make 24 rows.
        const QStringList windows{
            QStringLiteral("preview"),
            QStringLiteral("preview's print dialog"),
            QStringLiteral("consult form"),
            QStringLiteral("export dialog"),
            QStringLiteral("export's save dialog"),
            QStringLiteral("export's box for a missing path"),
            QStringLiteral("export's question after a spreadsheet"),
            QStringLiteral("export's notice after a PDF"),
        };
        korva::test::addWindowRows(windows);
    }

    void windows() {
        QFETCH(QString, window);
        QFETCH(int, language);
        m_language = language;
        m_problems.clear();

        // The language row must be in the table before dbSync() is called; for Spanish, `c_value`
        // is '2'.
        QSqlQuery handOver(db());
        QVERIFY2(handOver.exec(QStringLiteral("insert into korva.korva_session (name, c_value, "
                                              "n_value) values ('*BDE*LANGUAGE', '%1', 1)")
                                   .arg(language)),
                 qPrintable(handOver.lastError().text()));
        korva::plugin::dbSync(&db());

        if (window.startsWith(QLatin1String("preview"))) {
            // Both preview rows start with "preview"; only "preview's print dialog" also contains
            // "print".
            const bool printDialog = window.contains(QLatin1String("print"));
            std::unique_ptr<forms::TF_Print_Form5> form(forms::createForm<forms::TF_Print_Form5>());
            const WhenModal preview(
                WhenModal::named(QStringLiteral("F_Preview")), [this, printDialog](QWidget* w) {
                    auto* p = static_cast<forms::TF_Preview*>(w);
                    p->activateWindow();
                    expect(QTest::qWaitForWindowActive(p),
                           QStringLiteral("the preview stayed inactive"));
                    if (!printDialog) {
                        // Comes before the check because the four buttons named as keyboard paths
                        // below are accepted on the strength of these keys having been exercised.
                        pageKeys(p);
                        check(p,
                              {0,
                               {},
                               {QStringLiteral("SpeedButton3"), QStringLiteral("SpeedButton4"),
                                QStringLiteral("SpeedButton5"), QStringLiteral("SpeedButton6")}});
                    } else {
                        const WhenModal dialog(isPrintDialog(), [this](QWidget* d) {
                            check(d);
                            // Cancels the dialog, so nothing is printed and the Ctrl+P key click
                            // can return.
                            static_cast<QDialog*>(d)->reject();
                        });
                        QTest::keyClick(p, Qt::Key_P, Qt::ControlModifier);
                        expect(dialog.ran, QStringLiteral("Ctrl+P opened no print dialog"));
                        // Closing the print dialog need not give activation back at once, and Esc
                        // below should reach an active preview.
                        p->activateWindow();
                        expect(QTest::qWaitForWindowActive(p),
                               QStringLiteral("the preview stayed inactive after printing"));
                    }
                    // Shared by both preview rows; `leftOpen` is tested afterwards to see that Esc
                    // closed the window.
                    QTest::keyClick(p, Qt::Key_Escape);
                });
            // Three pages, the number pageKeys() expects from Ctrl+End.
            form->Preview(nullptr, forms::PageViewer::Producer([] { return sampleDocument(3); }));
            expect(preview.ran, QStringLiteral("the preview did not come up"));
            expect(!preview.leftOpen, QStringLiteral("Esc did not close the preview"));
        } else if (window == QLatin1String("consult form")) {
            const auto form = openConsult();
            check(form.get());
        } else {
            // The five export rows all start from the consult form. The callback may capture
            // locals by reference because exportDialog() returns only after the dialog has closed.
            const auto form = openConsult();
            exportDialog(*form, [&](QWidget* d) {
                if (window == QLatin1String("export dialog")) {
                    check(d);
                } else if (window == QLatin1String("export's save dialog")) {
                    // Set up before the keys are sent, since Space opens the save dialog modally
                    // and the key click waits for it to be rejected.
                    const WhenModal save(isFileDialog(), [this](QWidget* f) {
                        check(f);
                        static_cast<QDialog*>(f)->reject();
                    });
                    auto* path = child<QLineEdit>(d, "caminho");
                    // Focus moves through the window system's activation: each key waits
                    // for the focus to be where the clerk would see it.
                    d->activateWindow();
                    path->setFocus();
                    expect(QTest::qWaitFor([path] { return path->hasFocus(); }),
                           QStringLiteral("the path did not take the focus"));
                    QTest::keyClick(path, Qt::Key_Tab);
                    // A moment with no focus widget at all does not count as having left the path;
                    // Space needs a widget to go to.
                    expect(QTest::qWaitFor([path] {
                               return QApplication::focusWidget() &&
                                      QApplication::focusWidget() != path;
                           }),
                           QStringLiteral("Tab did not leave the path"));
                    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
                    expect(save.ran, QStringLiteral("Tab and Space from the path opened no "
                                                    "save dialog"));
                } else if (window == QLatin1String("export's box for a missing path")) {
                    // The empty path is what brings up the missing-path box.
                    exportBox(d, 0, QString(), QMessageBox::Ok);
                } else if (window == QLatin1String("export's question after a spreadsheet")) {
                    // The language in the file name, as in lotes-2.xlsx, keeps each row's file
                    // apart from the others in the shared directory.
                    exportBox(d, 0, m_tmp.filePath(QStringLiteral("lotes-%1.xlsx").arg(language)),
                              QMessageBox::No);
                } else {
                    exportBox(d, 1, m_tmp.filePath(QStringLiteral("lotes-%1").arg(language)),
                              QMessageBox::Ok);
                }
            });
        }
        // Reports every problem of the row together, one to a line, after the branch above has
        // destroyed its forms.
        QVERIFY2(m_problems.isEmpty(), qPrintable(u'\n' + m_problems.join(u'\n')));
    }
};

// Supplies main() with the QApplication that the widgets need. The moc include follows because the
// Q_OBJECT class is defined in a source file.
QTEST_MAIN(tst_FrameworkWindows)
#include "tst_frameworkwindows.moc"
