// The application exception route: guard() and the handlers of the forms never let an
// exception reach Qt's event loop; SilentAbort is never shown.

#include "FormsTestSupport.h"

#include "forms/C_Form5.h"

#include <QLineEdit>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <stdexcept>

using namespace korva::forms;
using namespace korva::forms::test;

namespace {

// Throws each kind of exception at the application's exception route and checks what arrives at
// its end. The tests call guard(), connectGuarded() and handleApplicationException() directly,
// then drive a real form by keyboard and mouse with one of its handlers set to throw. An
// ExceptionRecorder made beforehand holds the texts and senders that were reported. The installed
// handler and the choice made in ThrowingForm outlive a single test, so a test that changes them
// affects those that run after it.
enum class Throw { Nothing, StdException, Silent, Unknown };

// The text travels only with StdException; the other kinds ignore it.
void throwKind(Throw kind, const char* text) {
    switch (kind) {
    case Throw::Nothing:
        return;
    case Throw::StdException:
        throw std::runtime_error(text);
    case Throw::Silent:
        // No break follows, so this case counts on abortSilently() not returning; if it did,
        // control would run on into throw 42.
        abortSilently();
    case Throw::Unknown:
        // An int is no std::exception, so only a catch-all handler can stop it.
        throw 42;
    }
}

// A single form whose every handler can be made to throw.
class ThrowingForm : public TF_Single_Form5 {
public:
    enum Where { Create, Show, KeyPress, SairClick, Destroy };
    // These are static because FormCreate can be the handler that throws: the choice has to stand
    // before the form exists.
    inline static Where where = Create;
    inline static Throw kind = Throw::Nothing;

    QLineEdit* edit = new QLineEdit(this);
    QLineEdit* next = new QLineEdit(this);

    ThrowingForm() {
        edit->setObjectName(QStringLiteral("edit"));
        edit->setGeometry(10, 50, 100, 20);
        next->setGeometry(10, 80, 100, 20);
    }
    // The base handler runs first here and in the handlers for show, key press and destroy, so the
    // exception comes after the form's own work is done.
    void FormCreate(QObject* sender) override {
        TF_Single_Form5::FormCreate(sender);
        throwAt(Create);
    }
    void FormShow(QObject* sender) override {
        TF_Single_Form5::FormShow(sender);
        throwAt(Show);
    }
    void FormKeyPress(QObject* sender, QChar& key) override {
        TF_Single_Form5::FormKeyPress(sender, key);
        if (key == u'x')
            throwAt(KeyPress);
    }
    // The base version is not called, so a click does nothing beyond the possible throw.
    void B_SairClick(QObject*) override { throwAt(SairClick); }
    void FormDestroy(QObject* sender) override {
        TF_Single_Form5::FormDestroy(sender);
        throwAt(Destroy);
    }

private:
    // Only the chosen handler throws; the others pass through, which lets one fixed series of user
    // actions serve every row.
    void throwAt(Where w) {
        if (where == w)
            throwKind(kind, "falhou no formulário");
    }
};

// True when the event loop still delivers a queued event.
bool eventLoopRuns() {
    QObject scope; // the timer dies with the check
    bool fired = false;
    // A zero timer fires only once events are processed again. qWaitFor() processes them and gives
    // false if the flag is still unset at its timeout.
    QTimer::singleShot(0, &scope, [&fired] { fired = true; });
    return QTest::qWaitFor([&fired] { return fired; });
}

} // namespace

// The macro has to stand at global scope, outside the unnamed namespace, and before the test
// columns that use the types.
Q_DECLARE_METATYPE(Throw)
Q_DECLARE_METATYPE(ThrowingForm::Where)

class tst_ExceptionRoute : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void guardRoutesByKind_data() {
        QTest::addColumn<Throw>("kind");
        QTest::addColumn<bool>("completes");
        QTest::addColumn<QStringList>("reported");
        QTest::newRow("returns normally") << Throw::Nothing << true << QStringList{};
        QTest::newRow("std::exception")
            << Throw::StdException << false << QStringList{QStringLiteral("sem conexão")};
        QTest::newRow("silent abort") << Throw::Silent << false << QStringList{};
        QTest::newRow("not a std::exception")
            << Throw::Unknown << false << QStringList{QString::fromUtf8(unknownExceptionText())};
    }
    void guardRoutesByKind() {
        QFETCH(Throw, kind);
        QFETCH(bool, completes);
        QFETCH(QStringList, reported);
        ExceptionRecorder recorder;
        QObject sender;
        // guard() gives true only when the work ran to its end; a silent abort also counts as not
        // completed.
        QCOMPARE(guard(&sender, [kind] { throwKind(kind, "sem conexão"); }), completes);
        QCOMPARE(recorder.texts(), reported);
        // With nothing reported the loop has no turn; the comparison of the texts has already
        // fixed the number of reports.
        for (const auto& report : recorder.reports)
            QCOMPARE(report.sender.data(), &sender);
    }

    void handlerThatThrowsGoesNoFurther() {
        const ExceptionHandler previous = setApplicationExceptionHandler(
            [](QObject*, const std::exception&) { throw std::logic_error("o tratador falhou"); });
        // The expected message is announced before guard() runs. Qt Test fails the test if the
        // message does not come.
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("the exception handler failed"));
        QVERIFY(!guard(nullptr, [] { throw std::runtime_error("original"); }));
        setApplicationExceptionHandler(previous);
    }

    void silentAbortIsNeverShown() {
        ExceptionRecorder recorder;
        // This goes past guard(), so it shows that the handler function itself holds back
        // SilentAbort.
        handleApplicationException(nullptr, SilentAbort());
        QVERIFY(recorder.reports.empty());
    }

    void defaultHandlerIsPlainErrorBox() {
        MessageBoxRecorder boxes;
        // An empty handler stands for the default one, which shows the exception's text in an
        // error box.
        setApplicationExceptionHandler({});
        guard(nullptr, [] { throw std::runtime_error("ORA-00942: tabela não existe"); });
        QCOMPARE(boxes.requests.size(), size_t(1));
        QCOMPARE(boxes.requests[0].type, MessageType::Error);
        QCOMPARE(boxes.requests[0].caption, QStringLiteral("Erro"));
        QCOMPARE(boxes.requests[0].text, QStringLiteral("ORA-00942: tabela não existe"));
    }

    void installingReturnsThePrevious() {
        int first = 0;
        const ExceptionHandler original =
            setApplicationExceptionHandler([&first](QObject*, const std::exception&) { ++first; });
        // Installing the empty handler hands back the counting one, which is then called directly
        // to prove its identity: first goes from 0 to 1.
        const ExceptionHandler mine = setApplicationExceptionHandler({});
        QVERIFY(mine);
        mine(nullptr, std::runtime_error("x"));
        QCOMPARE(first, 1);
        setApplicationExceptionHandler(original);
    }

    void guardedPassesSignalArguments() {
        ExceptionRecorder recorder;
        QLineEdit edit;
        QString seen;
        connectGuarded(&edit, &QLineEdit::textChanged, &edit, [&seen](const QString& text) {
            seen = text;
            if (text == QStringLiteral("erro"))
                throw std::runtime_error("texto inválido");
        });
        edit.setText(QStringLiteral("ok"));
        QCOMPARE(seen, QStringLiteral("ok"));
        edit.setText(QStringLiteral("erro"));
        // The list holds exactly one text, so the earlier change to "ok" reported nothing.
        QCOMPARE(recorder.texts(), QStringList{QStringLiteral("texto inválido")});
        QCOMPARE(recorder.reports[0].sender.data(), &edit);
    }

    // Each way an event reaches a form's handler: the exception ends at the application
    // handler and the event loop goes on.
    void formHandlersNeverLeakIntoTheEventLoop_data() {
        QTest::addColumn<ThrowingForm::Where>("where");
        QTest::addColumn<Throw>("kind");
        QTest::newRow("create") << ThrowingForm::Create << Throw::StdException;
        QTest::newRow("show") << ThrowingForm::Show << Throw::StdException;
        QTest::newRow("key press") << ThrowingForm::KeyPress << Throw::StdException;
        QTest::newRow("tool bar click") << ThrowingForm::SairClick << Throw::StdException;
        QTest::newRow("tool bar click, unknown") << ThrowingForm::SairClick << Throw::Unknown;
        QTest::newRow("destroy") << ThrowingForm::Destroy << Throw::StdException;
    }
    void formHandlersNeverLeakIntoTheEventLoop() {
        QFETCH(ThrowingForm::Where, where);
        QFETCH(Throw, kind);
        // The recorder has to be in place before the form is made, or the report of the create row
        // would go elsewhere.
        ExceptionRecorder recorder;
        ThrowingForm::where = where;
        ThrowingForm::kind = kind;
        auto* form = createForm<ThrowingForm>();
        form->show();
        QVERIFY(QTest::qWaitForWindowActive(form));
        form->edit->setFocus();
        // Without a modifier the key arrives as a lower-case x, the one character that
        // FormKeyPress throws on.
        QTest::keyClick(form->edit, Qt::Key_X);
        QTest::mouseClick(form->B_Sair, Qt::LeftButton);
        // The form is deleted before the reports are compared because the destroy row throws only
        // at this point.
        delete form;

        QVERIFY(eventLoopRuns());
        const QString expected = kind == Throw::Unknown ? QString::fromUtf8(unknownExceptionText())
                                                        : QStringLiteral("falhou no formulário");
        QCOMPARE(recorder.texts(), QStringList{expected});
        // The last row leaves where at Destroy; without this reset the form of the next test would
        // throw as well.
        ThrowingForm::kind = Throw::Nothing;
    }

    void exitHandlerExceptionStaysInTheForm() {
        ExceptionRecorder recorder;
        auto* form = createForm<ThrowingForm>();
        form->setOnExit(form->edit, [](QObject*) { throw std::runtime_error("código inválido"); });
        form->show();
        QVERIFY(QTest::qWaitForWindowActive(form));
        form->edit->setFocus();
        // Tab moves the focus from edit to next, and leaving edit is what runs the exit handler.
        QTest::keyClick(form->edit, Qt::Key_Tab);
        QVERIFY(eventLoopRuns());
        QCOMPARE(recorder.texts(), QStringList{QStringLiteral("código inválido")});
        // The report names the field that was left, not the form; the form is deleted only
        // afterwards because the field belongs to it.
        QCOMPARE(recorder.reports[0].sender.data(), form->edit);
        delete form;
    }
};

QTEST_MAIN(tst_ExceptionRoute)
#include "tst_exceptionroute.moc"
