// The exception translator F_Erro on SQLite and PostgreSQL, bound as the host binds the
// library: which branch a text takes, what the window and the clipboard show, the
// accounting branch's viewer and clean-up, and what happens when a step of it fails.

#include "ErrorsTestSupport.h"

#include <db/Query.h>
#include <forms/ExceptionRoute.h>
#include <forms/FormStyle.h>
#include <forms/MessageBoxes.h>
#include <reports/antemortem/U_RAnteMortemV3.h>
#include <shell/DataModuleLibrary.h>
#include <shell/U_KORVA.h>

#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>

using korva::db::Backend;
using korva::errors::F_Erro;
using korva::errors::TF_Erro;
using korva::errors::test::ModalRecorder;

namespace {

// Raises errors the way the library's event handlers do and checks what the clerk would see and
// what is left in the database. Most tests bind a session on a scratch database, put a
// ModalRecorder in place of the modal show, raise a text or run a failing statement, then read the
// recorded windows, the technical text kept in F_Erro and the tables. F_Erro is one shared window
// that lives from start-up to the end of the session, so its texts carry over from one raise to
// the next. The tests of the real window use no recorder: raise blocks while the window is up, so
// a timer set beforehand drives it.
const QString kDataAbate = QStringLiteral("Data de abate não informada.\nInforme a data e tente "
                                          "novamente.");
// Expected when the database answers but knows no better message for the text. It has to match
// letter for letter, line break included.
const QString kGeneric = QStringLiteral(
    "Não foi possível concluir a operação.\nSe o problema continuar, copie as informações "
    "técnicas (botão direito sobre esta mensagem) e envie-as ao suporte.");
const QString kRegistroDuplicado =
    QStringLiteral("Registro já cadastrado. Verifique os dados informados.");

// Raises `text` in an event handler of the library.
void raise(const QString& text) {
    // The guard catches the exception and passes it to the error route, so this call returns
    // normally and the test can look at the result. The text travels as UTF-8.
    korva::forms::guard(nullptr, [&] { throw std::runtime_error(text.toStdString()); });
}

// Runs a statement on Data_Base in an event handler; its database error goes to the route.
void raiseFrom(const QString& sql) {
    // Here the error text is the backend's own, so it differs between SQLite and PostgreSQL.
    korva::forms::guard(nullptr, [&] {
        korva::db::Query q(QStringLiteral("Data_Base"));
        q.setSql(sql);
        q.execSql();
    });
}

// Gives the code KORVA-20001 its message. Without this row a text holding the code has nothing to
// be translated to.
void addMessage(korva::errors::test::BoundSession& s) {
    QSqlQuery q(s.db());
    q.prepare(QStringLiteral("insert into korva.mensagem_erro (codigo, mensagem) values (?, ?)"));
    q.addBindValue(QStringLiteral("KORVA-20001"));
    q.addBindValue(kDataAbate);
    QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
}

// Statements that run on Data_Base while it lives.
class StatementLog {
public:
    // Needs a bound session, since the lookup result is used unchecked: declare the log after the
    // session. It is then also destroyed before it, while the observer can still be taken off.
    StatementLog() {
        korva::db::Database::find(QStringLiteral("Data_Base"))->statementObserver =
            [this](const QString& s) { statements << s; };
    }
    ~StatementLog() {
        // The observer holds a pointer to this log, so it must not outlive it. The database may
        // already be gone by now, hence the test.
        if (auto* d = korva::db::Database::find(QStringLiteral("Data_Base")))
            d->statementObserver = nullptr;
    }
    bool ran(const QString& part) const {
        // A case-sensitive search for a part of the statement, so callers have to give the
        // spelling that is sent.
        return std::any_of(statements.begin(), statements.end(),
                           [&](const QString& s) { return s.contains(part); });
    }
    QStringList statements;
};

void deferredDeletes() {
    // Objects given to deleteLater wait for the event loop, which does not turn by itself inside a
    // test function. This delivers those deletions now.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

// Rows made per backend run the same test on SQLite and on PostgreSQL, and KORVA_BOUND_SESSION
// skips a row whose backend is not available.
class tst_Erro : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void messageBranch_data();
    void messageBranch();
    void copiedTextKeepsTheMemoLines_data() { korva::test::addBackendRows(); }
    void copiedTextKeepsTheMemoLines();
    void accountingBranchListsAndClears_data() { korva::test::addBackendRows(); }
    void accountingBranchListsAndClears();
    void emptyInconsistencyTableShowsNothingAndStillClears_data() { korva::test::addBackendRows(); }
    void emptyInconsistencyTableShowsNothingAndStillClears();
    void failingRecordingBlockLeavesBeforeTheViewer_data() { korva::test::addBackendRows(); }
    void failingRecordingBlockLeavesBeforeTheViewer();
    void failingViewerStillCleansUp_data() { korva::test::addBackendRows(); }
    void failingViewerStillCleansUp();
    void failingLookupStillShowsAWindow_data();
    void failingLookupStillShowsAWindow();
    void handlerDoesNothingBeforeDbSync_data() { korva::test::addBackendRows(); }
    void handlerDoesNothingBeforeDbSync();
    void translatorThatFailsNeverReachesTheEventLoop();
    void errorRaisedWhileTheWindowIsUpUpdatesIt();
    void theRealWindow();
    void fecharShowsEnterAndTakesBothKeys_data();
    void fecharShowsEnterAndTakesBothKeys();
    void ownFallbackMessageFitsTheMemo();
    void reportEntryErrorsReachTheTranslator_data() { korva::test::addBackendRows(); }
    void reportEntryErrorsReachTheTranslator();
    void libExitFreesTheWindowAndRestoresThePlainBox();
    void artworkIsPaintedAtTheFirstPolish_data();
    void artworkIsPaintedAtTheFirstPolish();
};

void tst_Erro::messageBranch_data() {
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<QString>("statement"); // raised by running it, when not empty
    QTest::addColumn<QString>("raw");       // raised as it is, otherwise
    QTest::addColumn<QString>("memo");
    for (Backend b : korva::test::allBackends()) {
        // The code stands on the second line, behind a foreign ORA- code, and must still be found.
        korva::test::newBackendRow(b, QStringLiteral("a suite code gives its message"))
            << QString() << QStringLiteral("ORA-06512: at line 3\nKORVA-20001: sem data")
            << kDataAbate;
        // The accounting marker is matched in capitals: "ctb_online" does not select that branch,
        // so the suite code decides.
        korva::test::newBackendRow(b, QStringLiteral("the marker in lower case is a message"))
            << QString() << QStringLiteral("ctb_online recusou KORVA-20001") << kDataAbate;
        // The test inserts company 1 before it raises, so this second insert breaks the key.
        korva::test::newBackendRow(b, QStringLiteral("the backend's own error is translated"))
            << QStringLiteral("insert into korva_fis.empresa (codigo_empresa, razao_social) "
                              "values (1, 'B')")
            << QString() << kRegistroDuplicado;
        korva::test::newBackendRow(b, QStringLiteral("an unknown text gives the generic message"))
            << QString() << QStringLiteral("disco cheio") << kGeneric;
        // The count of korva.mensagem_erro at the end of the test shows that the delete inside
        // this text was not executed.
        korva::test::newBackendRow(b, QStringLiteral("a text that looks like SQL stays a value"))
            << QString() << QStringLiteral("x'); delete from korva.mensagem_erro; --") << kGeneric;
        korva::test::newBackendRow(b, QStringLiteral("an empty text gives the generic message"))
            << QString() << QString() << kGeneric;
    }
}

void tst_Erro::messageBranch() {
    QFETCH(QString, statement);
    QFETCH(QString, raw);
    QFETCH(QString, memo);
    KORVA_BOUND_SESSION(s);
    addMessage(s);
    s.exec(QStringLiteral("insert into korva_fis.empresa (codigo_empresa, razao_social) values "
                          "(1, 'A')"));
    // One pending row makes an unwanted clean-up visible: the count would fall from 1 to 0.
    s.addPending({QStringLiteral("pendente")});
    ModalRecorder windows;

    if (statement.isEmpty())
        raise(raw);
    else
        raiseFrom(statement);

    QCOMPARE(windows.shown.size(), size_t(1));
    QCOMPARE(windows.shown[0].form, QStringLiteral("F_Erro"));
    QCOMPARE(windows.shown[0].memo, memo);
    // Each line of the message must be a block of its own in the memo: kDataAbate has one line
    // break and so needs 2 blocks, kRegistroDuplicado has none and needs 1.
    QCOMPARE(F_Erro->Memo1->document()->blockCount(), int(memo.count(u'\n')) + 1);
    // A raised text is kept unchanged as the technical message. A backend's error has wording of
    // its own, so there it is enough that something is kept and that it is not the translation
    // shown in the memo.
    if (statement.isEmpty())
        QCOMPARE(F_Erro->mensagemTecnica(), raw);
    else
        QVERIFY2(!F_Erro->mensagemTecnica().isEmpty() && F_Erro->mensagemTecnica() != memo,
                 qPrintable(F_Erro->mensagemTecnica()));
    // The message branch leaves the accounting tables alone and the messages in place.
    QCOMPARE(s.count(QStringLiteral("korva_fis.inconsistencia_contabil_pendente")), 1);
    QCOMPARE(s.count(QStringLiteral("korva.mensagem_erro")), 1);
}

void tst_Erro::copiedTextKeepsTheMemoLines() {
    KORVA_BOUND_SESSION(s);
    addMessage(s);
    ModalRecorder windows;
    const QString raw = QStringLiteral("KORVA-20001: data nula\nlinha 2 do erro");
    raise(raw);
    QCOMPARE(F_Erro->Memo1->document()->blockCount(), 2);
    QCOMPARE(F_Erro->Memo1->document()->findBlockByNumber(1).text(),
             QStringLiteral("Informe a data e tente novamente."));

    // Emptied first, so that text left from before cannot satisfy the comparison.
    QGuiApplication::clipboard()->clear();
    F_Erro->Copiarinformaestcnicas1->trigger();
    // The raised text has bare line feeds, while the copy ends its lines with CR LF, the last one
    // too. A blank line parts the two sections.
    QCOMPARE(QGuiApplication::clipboard()->text(),
             QStringLiteral("****** Mensagem Exibida ******\r\n"
                            "Data de abate não informada.\r\n"
                            "Informe a data e tente novamente.\r\n"
                            "\r\n"
                            "****** Mensagem Técnica ******\r\n"
                            "KORVA-20001: data nula\r\n"
                            "linha 2 do erro\r\n"));
}

void tst_Erro::accountingBranchListsAndClears() {
    KORVA_BOUND_SESSION(s);
    addMessage(s);
    // The window keeps the last message's texts across an accounting error.
    ModalRecorder windows;
    // Leaves a known technical text in F_Erro and takes shown[0], so the viewer raised below is
    // shown[1].
    raise(QStringLiteral("KORVA-20001: antes"));
    s.addPending({QStringLiteral("sem conta"), QStringLiteral("sem centro de custo"),
                  QStringLiteral("sem histórico")});
    // A QPointer turns null when its object is deleted, which lets the test tell a viewer that is
    // still waiting for deletion from one that is gone.
    QPointer<korva::errors::TF_ProcessarContabilizacaoInconsistencia> viewer;
    windows.whileUp = [&](korva::forms::Form& form) {
        viewer = qobject_cast<korva::errors::TF_ProcessarContabilizacaoInconsistencia*>(&form);
    };

    // The database's own refusal, as the online accounting raises it.
    raiseFrom(s.backend() == Backend::SQLite
                  ? QStringLiteral("select korva_fis_pkg_contabilizacao_online_valida()")
                  : QStringLiteral("select korva_fis.pkg_contabilizacao_online_valida()"));

    QCOMPARE(windows.shown.size(), size_t(2));
    QCOMPARE(windows.shown[1].form, QStringLiteral("F_ProcessarContabilizacaoInconsistencia"));
    // The three pending rows have to pass through the recording step to reach the grid, so 3 here
    // and in the footer shows that none was lost or doubled.
    QCOMPARE(windows.shown[1].rows, 3);
    QCOMPARE(windows.shown[1].total, QStringLiteral("Total:3"));
    QCOMPARE(F_Erro->mensagemTecnica(), QStringLiteral("KORVA-20001: antes"));
    QCOMPARE(s.count(QStringLiteral("korva_fis.inconsistencia_contabilizacao")), 0);
    QCOMPARE(s.count(QStringLiteral("korva_fis.inconsistencia_contabil_pendente")), 0);
    // The global pointer is cleared at once although the viewer object itself still exists, as the
    // next check shows.
    QVERIFY(korva::errors::F_ProcessarContabilizacaoInconsistencia.isNull());
    QVERIFY(viewer); // released later, not at once
    deferredDeletes();
    QVERIFY(viewer.isNull());
}

void tst_Erro::emptyInconsistencyTableShowsNothingAndStillClears() {
    KORVA_BOUND_SESSION(s);
    ModalRecorder windows;
    StatementLog log;
    // The marker alone selects the accounting branch; the ORA-20999 in front of it has no say.
    // Nothing is pending, so the list comes out empty.
    raise(QStringLiteral("ORA-20999: CTB_ONLINE - recusado"));
    QCOMPARE(windows.shown.size(), size_t(0));
    QVERIFY2(log.ran(QStringLiteral("zera_inconsistencia")), qPrintable(log.statements.join('\n')));
    // The search is case-sensitive and the clean-up is spelled differently per backend, so either
    // form is accepted.
    QVERIFY(log.ran(QStringLiteral("delete")) ||
            log.ran(QStringLiteral("DELETE FROM korva_fis.inconsistencia_contabilizacao")));
    // The message branch did not run, so no technical text was stored.
    QCOMPARE(F_Erro->mensagemTecnica(), QString());
    deferredDeletes();
    // Keeps the loop below from passing merely because there was no window to look at.
    QVERIFY(QApplication::topLevelWidgets().size() > 0);
    for (QWidget* w : QApplication::topLevelWidgets())
        QVERIFY(w->objectName() != QLatin1String("F_ProcessarContabilizacaoInconsistencia"));
}

void tst_Erro::failingRecordingBlockLeavesBeforeTheViewer() {
    KORVA_BOUND_SESSION(s);
    s.addPending({QStringLiteral("sem conta")});
    // With its table renamed, the recording step has nowhere to write and fails. The pending rows
    // sit in another table and stay readable.
    s.exec(QStringLiteral("alter table korva_fis.inconsistencia_contabilizacao rename to "
                          "inconsistencia_fora"));
    ModalRecorder windows;
    StatementLog log;
    const QString raw = QStringLiteral("KORVA-20950: CTB_ONLINE - recusado");
    raise(raw);
    // No viewer, no clean-up: the pending list is still there.
    QVERIFY(!log.ran(QStringLiteral("substr(i.descricao_erro")));
    QVERIFY(!log.ran(QStringLiteral("zera_inconsistencia")));
    QCOMPARE(s.count(QStringLiteral("korva_fis.inconsistencia_contabil_pendente")), 1);
    // The clerk is still told that the accounting refused the operation.
    QCOMPARE(windows.shown.size(), size_t(1));
    QCOMPARE(windows.shown[0].form, QStringLiteral("F_Erro"));
    QVERIFY2(windows.shown[0].memo.startsWith(
                 QStringLiteral("A contabilização online recusou a operação.\n")),
             qPrintable(windows.shown[0].memo));
    // The original text comes first and the failure of the listing is added on a new line. Only
    // the start is compared, because what follows depends on the backend.
    QVERIFY(F_Erro->mensagemTecnica().startsWith(raw + QStringLiteral("\nFalha ao listar")));
}

void tst_Erro::failingViewerStillCleansUp() {
    KORVA_BOUND_SESSION(s);
    s.addPending({QStringLiteral("sem conta"), QStringLiteral("sem centro")});
    ModalRecorder windows;
    // Throws for the viewer but lets F_Erro through, so the fallback window can still be shown.
    windows.whileUp = [](korva::forms::Form& form) {
        if (form.objectName() != QLatin1String("F_Erro"))
            throw std::runtime_error("a lista não pôde ser mostrada");
    };
    raise(QStringLiteral("CTB_ONLINE"));
    // Both tables are empty although the viewer threw: the clean-up does not depend on a
    // successful show.
    QCOMPARE(s.count(QStringLiteral("korva_fis.inconsistencia_contabilizacao")), 0);
    QCOMPARE(s.count(QStringLiteral("korva_fis.inconsistencia_contabil_pendente")), 0);
    QVERIFY(korva::errors::F_ProcessarContabilizacaoInconsistencia.isNull());
    // The recorder notes a window before it calls whileUp, so the failed viewer counts as the
    // first of the two.
    QCOMPARE(windows.shown.size(), size_t(2));
    QCOMPARE(windows.shown[0].form, QStringLiteral("F_ProcessarContabilizacaoInconsistencia"));
    QCOMPARE(windows.shown[1].form, QStringLiteral("F_Erro"));
    QVERIFY(F_Erro->mensagemTecnica().contains(QStringLiteral("a lista não pôde ser mostrada")));
}

void tst_Erro::failingLookupStillShowsAWindow_data() {
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<QString>("how");
    for (Backend b : korva::test::allBackends()) {
        // With the table dropped the connection still works and the query fails; with "close" no
        // query can run. Both must end in the same window.
        korva::test::newBackendRow(b, QStringLiteral("message table missing"))
            << QStringLiteral("drop");
        korva::test::newBackendRow(b, QStringLiteral("connection lost")) << QStringLiteral("close");
    }
}

void tst_Erro::failingLookupStillShowsAWindow() {
    QFETCH(QString, how);
    KORVA_BOUND_SESSION(s);
    if (how == QLatin1String("drop"))
        s.exec(QStringLiteral("drop table korva.mensagem_erro"));
    else
        s.db().close();
    ModalRecorder windows;
    raise(QStringLiteral("KORVA-20001: sem data"));
    QCOMPARE(windows.shown.size(), size_t(1));
    // The library's own text, as the database could not supply one. The technical message stays
    // the error that was raised, not the failure of the lookup.
    QCOMPARE(windows.shown[0].memo, QString::fromUtf16(korva::errors::kMensagemSemTraducao));
    QCOMPARE(F_Erro->mensagemTecnica(), QStringLiteral("KORVA-20001: sem data"));
}

void tst_Erro::handlerDoesNothingBeforeDbSync() {
    QFETCH(Backend, backend);
    KORVA_SKIP_UNLESS_AVAILABLE(backend);
    // The second argument leaves out the DBSync step, which is why the session is built by hand
    // here and not by KORVA_BOUND_SESSION.
    korva::errors::test::BoundSession s(backend, false);
    QVERIFY2(s.isValid(), qPrintable(s.errorString()));
    QVERIFY(F_Erro);
    ModalRecorder windows;
    std::vector<korva::forms::MessageRequest> boxes;
    // Without a session bound by DBSync the error goes to the plain message box, which would wait
    // for a click. The presenter records the request and answers Ok.
    auto previous =
        korva::forms::MessageBoxes::setPresenter([&](const korva::forms::MessageRequest& r) {
            boxes.push_back(r);
            return QMessageBox::Ok;
        });
    raise(QStringLiteral("KORVA-20001: CTB_ONLINE antes do DBSync"));
    // Put back before the checks, because a failing QCOMPARE leaves the function and the presenter
    // refers to the local list.
    korva::forms::MessageBoxes::setPresenter(std::move(previous));
    QCOMPARE(windows.shown.size(), size_t(0));
    QCOMPARE(F_Erro->mensagemTecnica(), QString());
    QCOMPARE(boxes.size(), size_t(1));
    QCOMPARE(boxes[0].text, QStringLiteral("KORVA-20001: CTB_ONLINE antes do DBSync"));
}

void tst_Erro::translatorThatFailsNeverReachesTheEventLoop() {
    korva::errors::test::BoundSession s(Backend::SQLite);
    QVERIFY2(s.isValid(), qPrintable(s.errorString()));
    ModalRecorder windows;
    windows.whileUp = [](korva::forms::Form&) { throw std::runtime_error("a janela falhou"); };
    // This also demands the message: Qt Test fails the test when an expected message is not
    // logged.
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("a janela falhou")));
    // The raise runs in an event handler of the loop; an exception that left it would end the
    // program, so coming back from it is the proof.
    QObject scope;
    bool returned = false;
    QTimer::singleShot(0, &scope, [&returned] {
        raise(QStringLiteral("KORVA-20001"));
        returned = true;
    });
    QVERIFY(QTest::qWaitFor([&returned] { return returned; }));
    // One window means that the failing show was not tried again.
    QCOMPARE(windows.shown.size(), size_t(1));
}

void tst_Erro::errorRaisedWhileTheWindowIsUpUpdatesIt() {
    korva::errors::test::BoundSession s(Backend::SQLite);
    QVERIFY2(s.isValid(), qPrintable(s.errorString()));
    addMessage(s);
    QString memoAfter;
    int nested = 0;
    QObject scope; // the timer dies with the test
    // Set before the raise, since that blocks in the window's own event loop. The timer fires
    // inside this loop.
    QTimer::singleShot(0, &scope, [&] {
        QVERIFY(QTest::qWaitFor([] { return F_Erro->isVisible(); }, 2000));
        // This nested raise must return while the window stays up. If it opened a second modal
        // loop, the lines after it would not be reached and nothing would click the button.
        raise(QStringLiteral("KORVA-20001: segundo"));
        ++nested;
        memoAfter = F_Erro->Memo1->toPlainText();
        // Closes the window, which lets the outer raise return.
        F_Erro->SpeedButton1->click();
    });
    raise(QStringLiteral("primeiro"));
    QCOMPARE(nested, 1);
    QCOMPARE(memoAfter, kDataAbate);
    QCOMPARE(F_Erro->mensagemTecnica(), QStringLiteral("KORVA-20001: segundo"));
    QVERIFY(!F_Erro->isVisible());
}

void tst_Erro::theRealWindow() {
    korva::errors::test::BoundSession s(Backend::SQLite);
    QVERIFY2(s.isValid(), qPrintable(s.errorString()));
    addMessage(s);
    // Filled while the window is up and compared after it has closed, since a failing check inside
    // the timer would leave just the lambda, with the window still open.
    QRect geometry;
    bool frameless = false;
    bool readOnly = false;
    QColor textColour;
    QStringList menu;
    QObject scope; // the timers die with the test
    QTimer::singleShot(0, &scope, [&] {
        QVERIFY(QTest::qWaitFor([] { return F_Erro->isVisible(); }, 2000));
        geometry = F_Erro->geometry();
        frameless = F_Erro->windowFlags().testFlag(Qt::FramelessWindowHint);
        readOnly = F_Erro->Memo1->isReadOnly();
        textColour = F_Erro->Memo1->palette().color(QPalette::Text);
        for (QAction* a : F_Erro->PopupMenu1->actions())
            menu << a->text();
        // Enter is "Fechar".
        QVERIFY(QTest::qWaitForWindowActive(F_Erro));
        QTest::keyClick(F_Erro->Memo1, Qt::Key_Return);
        // Never hang: a window that Enter did not close is closed on the next turn of the
        // loop, and the test's checks of its result fail.
        QTimer::singleShot(0, &scope, [] {
            if (F_Erro && F_Erro->isVisible())
                F_Erro->reject();
        });
    });
    raise(QStringLiteral("KORVA-20001"));
    QVERIFY(!F_Erro->isVisible());
    // Tells the two ways of closing apart: Enter accepts, while the fallback above rejects.
    QCOMPARE(F_Erro->result(), int(QDialog::Accepted));
    QCOMPARE(geometry.size(), QSize(479, 208));
    QCOMPARE(geometry.center(), F_Erro->screen()->availableGeometry().center());
    QVERIFY(frameless);
    QVERIFY(readOnly);
    QCOMPARE(textColour, QColor(0, 0, 0x80));
    // The parentheses keep the commas of the list from being read as further macro arguments.
    QCOMPARE(menu, (QStringList{QStringLiteral("Copiar informações técnicas"),
                                QStringLiteral("Fechar")}));
    QCOMPARE(F_Erro->SpeedButton1->text(), QStringLiteral("&OK"));
    QCOMPARE(F_Erro->SpeedButton1->geometry(), QRect(270, 169, 100, 25));
    QCOMPARE(F_Erro->Memo1->geometry(), QRect(159, 71, 305, 90));
}

// The menu item reads "Fechar  Enter", as the clerk calls the key; Return and the keypad's
// Enter both close the window.
void tst_Erro::fecharShowsEnterAndTakesBothKeys_data() {
    QTest::addColumn<int>("key");
    QTest::newRow("Return") << int(Qt::Key_Return);
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter);
}

void tst_Erro::fecharShowsEnterAndTakesBothKeys() {
    QFETCH(int, key);
    TF_Erro window;
    // Qt's own name for the main key is Return, so the label "Enter" has to come from the keypad's
    // key; the other row proves that Return closes the window as well.
    QCOMPARE(window.Fechar1->shortcut().toString(QKeySequence::NativeText),
             QStringLiteral("Enter"));
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // A real keypad key arrives with KeypadModifier, and shortcuts compare modifiers, so the
    // simulated press has to carry it.
    QTest::keyClick(window.Memo1, Qt::Key(key),
                    key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
    QVERIFY(!window.isVisible());
    QCOMPARE(window.result(), int(QDialog::Accepted));
}

// The library's own message for an error the database cannot translate is read whole in the
// memo, without a scroll bar hiding its last line.
void tst_Erro::ownFallbackMessageFitsTheMemo() {
    TF_Erro window;
    window.Memo1->setPlainText(QString::fromUtf16(korva::errors::kMensagemSemTraducao));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The memo may be laid out after the window is exposed, so this waits for a height before the
    // scroll range is read.
    QTRY_VERIFY(window.Memo1->document()->documentLayout()->documentSize().height() > 0);
    // A maximum of 0 means there is nothing to scroll to, so the whole text is in view.
    QCOMPARE(window.Memo1->verticalScrollBar()->maximum(), 0);
    QVERIFY(!window.Memo1->verticalScrollBar()->isVisible());
}

void tst_Erro::reportEntryErrorsReachTheTranslator() {
    KORVA_BOUND_SESSION(s);
    // The form reads the company's name when it shows: without the table that read fails.
    korva::shell::SetEmpresa(1);
    // The failure starts in the form's own code, not in raise, and so covers the path from a
    // report's entry call to the translator.
    s.exec(QStringLiteral("alter table korva_fis.empresa rename to empresa_fora"));
    ModalRecorder windows;
    korva::antemortem::Ex_F_RAnteMortemV3(false);
    QCOMPARE(windows.shown.size(), size_t(1));
    QCOMPARE(windows.shown[0].form, QStringLiteral("F_Erro"));
    QCOMPARE(windows.shown[0].memo, kGeneric);
    // The error names the missing table, whose letter case may differ by backend.
    QVERIFY2(F_Erro->mensagemTecnica().contains(QStringLiteral("empresa"), Qt::CaseInsensitive),
             qPrintable(F_Erro->mensagemTecnica()));
    // The form outlives the failed show and is reached through a global pointer, so the test frees
    // it before the session ends.
    delete korva::antemortem::F_RAnteMortemV3.data();
}

void tst_Erro::libExitFreesTheWindowAndRestoresThePlainBox() {
    {
        korva::errors::test::BoundSession s(Backend::SQLite);
        QVERIFY2(s.isValid(), qPrintable(s.errorString()));
        QVERIFY(F_Erro);
    }
    // The inner block has ended, and with it the session, whose destructor calls libExit.
    QVERIFY(!F_Erro);
    std::vector<korva::forms::MessageRequest> boxes;
    auto previous =
        korva::forms::MessageBoxes::setPresenter([&](const korva::forms::MessageRequest& r) {
            boxes.push_back(r);
            return QMessageBox::Ok;
        });
    // After the exit the route leads to the plain box again, which shows the raised text
    // untranslated.
    raise(QStringLiteral("depois do LibExit"));
    korva::forms::MessageBoxes::setPresenter(std::move(previous));
    QCOMPARE(boxes.size(), size_t(1));
    QCOMPARE(boxes[0].text, QStringLiteral("depois do LibExit"));
}

// The window is made at start-up but its parts only when one is first reached or the window
// shown, and its artwork when it is first shown or grabbed; an icon or a memo font that a
// caller set before then stays, and the memo shows its text in the form's font otherwise.
void tst_Erro::artworkIsPaintedAtTheFirstPolish_data() {
    QTest::addColumn<bool>("show");
    QTest::addColumn<bool>("ownIcon");
    QTest::addColumn<bool>("ownMemoFont");
    QTest::newRow("shown") << true << false << false;
    QTest::newRow("grabbed") << false << false << false;
    QTest::newRow("grabbed, the caller's icon") << false << true << false;
    QTest::newRow("shown, the caller's memo font") << true << false << true;
}

void tst_Erro::artworkIsPaintedAtTheFirstPolish() {
    QFETCH(bool, show);
    QFETCH(bool, ownIcon);
    QFETCH(bool, ownMemoFont);
    TF_Erro window;
    // Has to come before Memo1 or an image is touched, because the first access builds the parts.
    QVERIFY(window.findChildren<QWidget*>().isEmpty());
    window.Memo1->setPlainText(QStringLiteral("Registro já cadastrado."));
    QFont memoFont(QStringLiteral("DejaVu Serif"));
    memoFont.setPixelSize(17);
    if (ownMemoFont)
        window.Memo1->setFont(memoFont);
    // The access has now made the image labels, but their pictures wait for the first show or
    // grab.
    QVERIFY(window.Image1->pixmap().isNull());
    QVERIFY(window.Image2->pixmap().isNull());
    QPixmap icon = window.style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(48, 48);
    if (ownIcon) {
        // Differs from the standard 48-pixel icon in size and colour, so an overwritten icon
        // cannot go unnoticed.
        icon = QPixmap(10, 10);
        icon.fill(Qt::red);
        window.Image2->setPixmap(icon);
    }
    if (show) {
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    } else {
        // Renders the window without showing it, which must trigger the artwork too.
        window.grab();
    }
    QCOMPARE(window.Image1->pixmap().size(), QSize(TF_Erro::kWidth, TF_Erro::kHeight));
    QCOMPARE(window.Image1->pixmap().toImage().pixelColor(TF_Erro::kWidth / 2, 1),
             QColor(Qt::white));
    QCOMPARE(window.Image2->pixmap().toImage(), icon.toImage());
    // The memo shows its text in the form's font, laid out again in it.
    const QFont expected = ownMemoFont ? memoFont : korva::forms::formFont();
    QCOMPARE(window.Memo1->font(), expected);
    QCOMPARE(window.Memo1->document()->defaultFont(), expected);
    // A plain editor with the same font and text gives the expected measures. Comparing the first
    // line's height and width finds a memo that reports the right font but still has its text laid
    // out in an earlier one.
    QPlainTextEdit reference;
    reference.setFont(expected);
    reference.setPlainText(window.Memo1->toPlainText());
    const QTextLayout* layout = window.Memo1->document()->firstBlock().layout();
    const QTextLayout* referenceLayout = reference.document()->firstBlock().layout();
    // lineAt(0) needs a line to exist, so an empty layout fails here first.
    QVERIFY(layout && layout->lineCount() > 0 && referenceLayout->lineCount() > 0);
    QCOMPARE(layout->lineAt(0).height(), referenceLayout->lineAt(0).height());
    QCOMPARE(layout->lineAt(0).naturalTextWidth(), referenceLayout->lineAt(0).naturalTextWidth());
}

// The tests create widgets, so this main sets up a full QApplication.
QTEST_MAIN(tst_Erro)
#include "tst_erro.moc"
