// The registry dump: the line format on the fixture module (order, flags, options,
// attribution, non-ASCII enumeration values, registrations that name nothing), and the
// program korva-soap-dump on every module against the reviewed reference dump.

// moc does not read non-ASCII identifiers; it needs nothing from the bindings.
#ifndef Q_MOC_RUN
#include "SoapFixture.h"
#endif

#include "RegistryDump.h"
#include "runtime/InvokeRegistry.h"
#include "runtime/TypeRegistry.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

using namespace korva::soap;
namespace fx = korva::services::SoapFixture;

namespace {

// Checks the registry dump in two forms: text built inside the test process from the fixture and a
// set of deliberate mistakes, and the output of the separate dump program. Both are cut into lines
// by linesOf, and expected lines are matched whole, so one differing byte fails a row.
// initTestCase fills m_fixture before the other slots run, while m_program is filled by whichever
// program test needs it first. The last test compares the program's lines one by one with a stored
// file.
QList<QByteArray> linesOf(const QByteArray& text) {
    QList<QByteArray> lines = text.split('\n');
    // A final newline makes split return one empty element too many: "a\nb\n" gives a, b and an
    // empty one. Only that one is dropped, so blank lines elsewhere still count, and empty text
    // gives an empty list, which the isEmpty check in initTestCase relies on.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// Registrations a careless module might add: options on a member that does not exist, an
// options text without its closing bracket, parameter information for a parameter the
// operation does not have.
void registerMistakes() {
    TypeRegistry& types = typeRegistry();
    types.registerExternalPropName(&fx::Conta::staticInfo, "Nmoes", "[ArrayItemName=\"string\"]");
    // The row for malformed options expects this text back exactly as registered, with the word
    // malformed after it.
    types.registerExternalPropName(&fx::Conta::staticInfo, "Numeros", "[ArrayItemName=\"int\"");
    // The final 4 comes back in the expected line as flags=4(nillable).
    invokeRegistry().registerParamInfo(&fx::IFixture::staticInfo, "Eco", "txt", "", "", 4);
}

// Starts a new process for each call and waits up to 60 seconds for it. A non-zero exit code gives
// an empty array, so callers see a failed run as a dump without lines; the program's error text
// goes to the test log.
QByteArray runDump(const QStringList& args = {}) {
    QProcess p;
    p.start(QStringLiteral(KORVA_SOAP_DUMP), args);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        qWarning() << "korva-soap-dump failed:" << p.readAllStandardError();
    return p.exitCode() == 0 ? p.readAllStandardOutput() : QByteArray();
}

// Ends at the closing brace, so a row appends the XML name directly: kT + "Conta Conta class"
// reads {urn:korva:test}Conta Conta class. Types of another namespace have to spell out the whole
// line.
const QByteArray kT = "SoapFixture type {urn:korva:test}";
const QByteArray kIface = "SoapFixture interface IFixture";

} // namespace

class tst_RegistryDump : public QObject {
    Q_OBJECT

    QList<QByteArray> m_fixture;
    // Kept between tests to save process runs. The tests that read it fill it themselves when it
    // is empty, so each can also be run alone from the command line.
    QByteArray m_program;

private Q_SLOTS:
    void initTestCase() {
        // Nothing is registered in this process yet, so every entry gets its module.
        const korva::services::Module modules[] = {{"SoapFixture", &fx::registerModule},
                                                   {"Mistakes", &registerMistakes}};
        m_fixture = linesOf(korva::services::registryDump(modules));
        // An empty list would pass the order and duplicate checks below without testing anything.
        // A failure here makes Qt Test skip the remaining tests.
        QVERIFY(!m_fixture.isEmpty());
    }

    void fixtureLinesSortedBytewise() {
        // QByteArray compares by byte value, so a space sorts before the digit 2 and Conta comes
        // before Conta2. The zero-padded numbers keep members in numeric order too: unpadded, 10
        // would sort before 9.
        QVERIFY(std::is_sorted(m_fixture.begin(), m_fixture.end()));
        // Looks only at neighbours, so it finds every duplicate only because the list has just
        // been shown to be sorted.
        QCOMPARE(std::adjacent_find(m_fixture.begin(), m_fixture.end()), m_fixture.end());
    }

    void fixtureLines_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("enumeration") << kT + "TipoConta TipoConta enum 3";
        // The literal is split after \xa7 because a hex escape takes in every hex digit that
        // follows; written together, the letter a would become part of the escape.
        QTest::newRow("non-ASCII value in UTF-8")
            << kT + "TipoConta TipoConta value 001 Poupan\xc3\xa7"
                    "a";
        QTest::newRow("complex type") << kT + "Conta Conta class";
        QTest::newRow("element class shadowed by its complex type")
            << kT + "Conta Conta2 class external=Conta element-of=Conta shadowed-by=Conta";
        QTest::newRow("value member of another namespace")
            << QByteArray("SoapFixture type {urn:korva:test:other}Item Item member 001 Peso "
                          "xsd:decimal flags=1(optional)");
        QTest::newRow("registered enumeration type")
            << kT + "Conta Conta member 009 Tipo {urn:korva:test}TipoConta flags=1(optional)";
        QTest::newRow("required nillable") << kT + "Conta Conta member 018 Nulo xsd:int "
                                                   "flags=4(nillable)";
        // The flags are a sum of bits, which the rows together spell out: 1 optional, 2 unbounded,
        // 4 nillable and 8 unqualified make 15.
        QTest::newRow("unbounded with its item name")
            << kT + "Conta Conta member 019 Tags {urn:korva:test}ListaTag "
                    "flags=15(optional|unbounded|nillable|unqualified) "
                    "options=[ArrayItemName=\"tag\"]";
        QTest::newRow("array of a built-in type")
            << QByteArray("SoapFixture type {urn:korva:test:arrays}ArrayOfint ArrayOfint array "
                          "item=xsd:int");
        QTest::newRow("malformed options are shown and marked")
            << kT + "Conta Conta member 016 Numeros {urn:korva:test:arrays}ArrayOfint "
                    "flags=5(optional|nillable) options=[ArrayItemName=\"int\" malformed";
        // Although the Mistakes module registers these options, the expected line starts with
        // SoapFixture, the module of the type they refer to.
        QTest::newRow("options of a member that does not exist")
            << kT + "Conta Conta unmatched property Nmoes options=[ArrayItemName=\"string\"]";
        // The placeholder %operationName% is expected as it stands, not replaced by the name of an
        // operation.
        QTest::newRow("interface")
            << kIface + " guid={00000000-0000-0000-0000-000000000001} ns=urn:korva:test:service "
                        "encoding=utf-8 action=urn:korva:test:service#%operationName% style=rpc";
        QTest::newRow("RPC result")
            << kIface + " operation Eco method position=001 result={urn:korva:test}ArrayOfItem "
                        "return=return "
                        "flags=0";
        QTest::newRow("in-out parameter") << kIface + " operation Eco param 01 inout valor "
                                                      "xsd:anyType flags=0";
        QTest::newRow("out parameter") << kIface + " operation Eco param 02 out contagem "
                                                   "xsd:int flags=0";
        QTest::newRow("parameter information for no parameter")
            << kIface + " operation Eco unmatched param txt flags=4(nillable) options=";
    }
    void fixtureLines() {
        QFETCH(QByteArray, line);
        if (!m_fixture.contains(line)) {
            // For a failed row, prints the lines that share the first 60 bytes at most of the text
            // before the flags. For the Nulo row that cut falls right after the member name, so a
            // line with another type or other flags is still shown next to the missing one.
            const QByteArray prefix = line.left(line.indexOf(" flags="));
            for (const QByteArray& l : std::as_const(m_fixture))
                if (l.startsWith(prefix.left(60)))
                    qWarning("similar: %s", l.constData());
            QFAIL(QByteArray("line missing from the dump: " + line).constData());
        }
    }

    // Real modules must not produce the marks that the fixture provokes on purpose, such as
    // unmatched or malformed, nor lines that start with a dash in place of a module name.
    void programStableAndSorted() {
        m_program = runDump();
        QVERIFY(!m_program.isEmpty());
        // The second run is a new process, so an order that hangs on addresses or on the
        // per-process hash seed of Qt would show up as a difference.
        QCOMPARE(runDump(), m_program);
        const QList<QByteArray> lines = linesOf(m_program);
        QVERIFY(std::is_sorted(lines.begin(), lines.end()));
        QCOMPARE(std::adjacent_find(lines.begin(), lines.end()), lines.end());
        // Every entry belongs to one of the modules.
        for (const QByteArray& l : lines)
            QVERIFY2(!l.startsWith("- ") && !l.contains(" unmatched ") &&
                         !l.contains("unregistered:") && !l.contains(" malformed"),
                     l.constData());

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("dump.txt"));
        // The return value is not needed: with -o the text goes to the file, and a run that wrote
        // none fails at the open below.
        runDump({QStringLiteral("-o"), path});
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The file was opened without text mode, so this compares the raw bytes with what the
        // program printed.
        QCOMPARE(f.readAll(), m_program);
    }

    void programLines_data() {
        QTest::addColumn<QByteArray>("line");
        // Ends at the closing brace like kT, so the rows append the type name without a space.
        const QByteArray pc = "WS_PamCard type {http://webservice.pamcard.jee.pamcary.com.br}";
        QTest::newRow("WS_CEP operation")
            << QByteArray("WS_CEP interface ISDMCep operation ConsultaCep method position=008 "
                          "result={urn:ActionWebService}CepStructArray return=return flags=0");
        QTest::newRow("WS_CEP parameter")
            << QByteArray("WS_CEP interface ISDMCep operation ConsultaCep param 01 in cep "
                          "xsd:string flags=0");
        QTest::newRow("requestTO fields")
            << pc + "requestTO requestTO member 001 fields "
                    "{http://webservice.pamcard.jee.pamcary.com.br}responseTO "
                    "flags=15(optional|unbounded|nillable|unqualified) "
                    "options=[ArrayItemName=\"fields\"]";
        // 9 is 1 optional plus 8 unqualified.
        QTest::newRow("fieldTO key")
            << pc + "fieldTO fieldTO member 000 key xsd:string flags=9(optional|unqualified)";
        QTest::newRow("fieldTO value")
            << pc + "fieldTO fieldTO member 001 value xsd:string flags=9(optional|unqualified)";
        QTest::newRow("PamCard result") << QByteArray(
            "WS_PamCard interface WSTransacional operation execute method "
            "position=001 result={http://webservice.pamcard.jee.pamcary.com.br}responseTO "
            "return=return flags=9(optional|unqualified) "
            "options=[ReturnName=\"return\", ArrayItemName=\"fields\"]");
    }
    void programLines() {
        QFETCH(QByteArray, line);
        // Needed when this test runs alone. After a failed run the member stays empty, so the next
        // row starts the program again.
        if (m_program.isEmpty())
            m_program = runDump();
        QVERIFY2(linesOf(m_program).contains(line), line.constData());
    }

    void programMatchesReviewedDump() {
#ifdef KORVA_SOAP_SETTINGS_OVERRIDDEN
        // Leaves the test at this point, so the comparison below is compiled but not run in such a
        // build.
        QSKIP("module settings are overridden in this build; the reference holds the defaults");
#endif
        if (m_program.isEmpty())
            m_program = runDump();
        QFile f(QStringLiteral(KORVA_SOAP_DUMP_REFERENCE));
        QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(f.fileName()));
        const QList<QByteArray> expected = linesOf(f.readAll());
        const QList<QByteArray> actual = linesOf(m_program);
        // Name the first line that differs; refresh the file with the target
        // update-soap-dump after a deliberate change and review its diff.
        const qsizetype n = std::min(expected.size(), actual.size());
        // Stops at the shorter length so that both at(i) calls stay in range. QFAIL returns at the
        // first difference, and i + 1 gives the line number as an editor shows it. Both texts go
        // into one arg call, so a percent sign with a digit inside the first is not taken for a
        // placeholder.
        for (qsizetype i = 0; i < n; ++i)
            if (expected.at(i) != actual.at(i))
                QFAIL(qPrintable(
                    QStringLiteral("line %1 differs:\n  reviewed: %2\n  now:      %3")
                        .arg(i + 1)
                        .arg(QString::fromUtf8(expected.at(i)), QString::fromUtf8(actual.at(i)))));
        // Catches the case the loop cannot see, where one dump is the beginning of the other.
        QCOMPARE(actual.size(), expected.size());
    }
};

// Creates a QCoreApplication without a GUI, which is enough for QProcess. The moc include after it
// is needed because the Q_OBJECT class is declared in a source file.
QTEST_GUILESS_MAIN(tst_RegistryDump)
#include "tst_registrydump.moc"
