// The binding generator on malformed descriptions: each mistake stops it with a message naming
// the file, the line and what is wrong, before anything is written.

#include "Model.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace korva::soapgen;

// Feeds short module descriptions to the generator and compares the text of the failure it throws.
// Each row goes through failureOf, which writes the text to a file, parses it and emits the module
// into strings; an empty result means the text was accepted. The rows hold placeholders for paths,
// because the temporary folder is known only at run time. A last test sends a correct description
// down the same path, so that a generator refusing everything could not pass.
class tst_SoapGen : public QObject {
    Q_OBJECT

private:
    // One folder serves all rows and is removed with the test object. Each row overwrites the same
    // main.soap, so the path in the messages stays the same.
    QTemporaryDir m_dir;

    // Writes `text` as main.soap and returns the generator's failure, empty when it has none.
    QString failureOf(const QString& text) {
        const QString path = m_dir.filePath(QStringLiteral("main.soap"));
        QFile f(path);
        // Truncate clears the previous row's text; otherwise the end of a longer one would remain
        // behind a shorter one. The text returned on failure matches no expected message, so both
        // tests that use this method would fail on it.
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return QStringLiteral("cannot write the fixture");
        f.write(text.toUtf8());
        // Closing flushes the buffered text, so parse finds the complete file when it opens the
        // path.
        f.close();
        try {
            // Parsing and emitting share one try block, so a row passes whichever of the two steps
            // reports the mistake.
            const Module m = parse(path, {});
            QString h, c;
            // The streams write to local strings that are dropped on return. Emitting still has to
            // run, as only the exceptions it may throw matter here.
            QTextStream hs(&h), cs(&c);
            emitModule(m, hs, cs, QStringLiteral("main.soap"));
        } catch (const Failure& e) {
            // Only Failure is turned into text; an exception of another type leaves this method
            // and is not taken for a refusal.
            return QString::fromUtf8(e.what());
        }
        return QString();
    }

private Q_SLOTS:
    // Without the folder no row could write its file, so a failure here stops the whole run.
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void malformedDescriptionIsRefused_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message"); // {f}: the file's path, {d}: its folder
        // Takes plain literals to keep the rows short. The placeholders stay in the message and
        // are replaced in the test itself.
        const auto row = [](const char* name, const char* text, const char* message) {
            QTest::newRow(name) << QString::fromUtf8(text) << QString::fromUtf8(message);
        };
        // Lines and words.
        row("a quote left open", "module M\nxmlns a \"x\n", "{f}:2: unterminated quoted text");
        row("a line too short", "module\n", "{f}:1: module needs 1 words");
        // The for clause is taken off before the words are counted. That leaves A and none, two of
        // the three needed; counted with the clause there would be four and the line would pass.
        row("a line too short after its for clause", "module M\narray A none for M\n",
            "{f}:2: array needs 3 words");
        row("an unknown line", "module M\nstruct S\n", "{f}:2: unknown line struct");
        row("no module line", "xmlns a \"urn:a\"\n", "{f}:1: no module line");
        row("a word where a number goes", "module M\nrule refs many\n",
            "{f}:2: not a number: many");
        row("an unknown rule", "module M\nrule all 1\n", "{f}:2: unknown rule all");
        // Settings, namespaces and includes.
        row("a setting reference left open", "module M\nxmlns a \"${X\"\n",
            "{f}:2: unterminated ${");
        row("an unknown setting", "module M\nxmlns a \"${X}\"\n", "{f}:2: unknown setting X");
        row("an unknown namespace alias", "module M\nenum E b One\n",
            "{f}:2: unknown namespace alias b");
        // There is no module line either, yet the error in the include line is the one reported.
        row("an include without quotes", "include other.soap\n",
            "{f}:1: include \"FILE\" expected");
        // The message speaks of depth, not of a cycle. The line is that of the include, which is
        // the same at each level because the file includes itself.
        row("a file that includes itself", "module M\ninclude \"main.soap\"\n",
            "{f}:2: includes nested too deeply");
        // The one row that uses {d}: the message names the file that could not be read and carries
        // no line number.
        row("a missing included file", "module M\ninclude \"none.soap\"\n",
            "cannot read {d}/none.soap");
        row("a for clause without modules", "module M\nenum E none One for\n",
            "{f}:2: for needs module names");
        row("a for clause before the module line", "enum E none One for M\nmodule M\n",
            "{f}:1: for before the module line");
        // Types.
        row("unknown words after a class", "module M\nclass C none extra\nend\n",
            "{f}:2: unknown words after none");
        row("a published type without its count", "module M\npublished P none\n",
            "{f}:2: published needs its member count");
        row("an unknown member word", "module M\nclass C none\n    x string bogus\nend\n",
            "{f}:3: unknown member word bogus");
        row("a class without its end", "module M\nclass C none\n    x string\n",
            "{f}:2: class C has no end");
        row("a member count that does not match",
            "module M\nclass C none count 2\n    x int\nend\n",
            "{f}:4: C declares 2 members and lists 1");
        row("a member of an unknown type", "module M\nclass C none\n    x Foo\nend\n",
            "{f}:3: unknown type Foo");
        row("a member named like its class", "module M\nclass C none\n    C string\nend\n",
            "{f}:3: member C is named like its class");
        row("an item name on a plain member", "module M\nclass C none\n    x string item y\nend\n",
            "{f}:3: item names belong to array members");
        row("a member that is an array of values of any type",
            "module M\narray A none anyType\nclass C none\n    x A\nend\n",
            "{f}:2: arrays of anyType are not supported");
        row("a named simple type that is a number", "module M\nsimple S none int\n",
            "{f}:2: named simple types are text or base64 types");
        row("an element of an unknown class", "module M\nelement E Nope\n",
            "{f}:2: unknown base class Nope");
        // Interfaces.
        row("an unknown style", "module M\ninterface I {G}\n    style soap\nend\n",
            "{f}:3: style is document, rpc or none");
        row("an unknown defaults", "module M\ninterface I {G}\n    defaults wcf\nend\n",
            "{f}:3: unknown defaults wcf");
        // class is a valid word at the top level, as the rows above show, but not between
        // interface and end.
        row("an unknown interface line", "module M\ninterface I {G}\n    class C none\nend\n",
            "{f}:3: unknown interface line class");
        row("an operation without its parenthesis",
            "module M\ninterface I {G}\n    op f a b\nend\n",
            "{f}:3: ( expected after the operation name");
        row("a parameter without its type", "module M\ninterface I {G}\n    op f ( a\nend\n",
            "{f}:3: parameter name and type expected");
        row("an operation left open", "module M\ninterface I {G}\n    op f ( a string\nend\n",
            "{f}:3: ) expected");
        // The parameter list is empty and closed here, so the missing colon is the only mistake.
        row("a result without its colon", "module M\ninterface I {G}\n    op f ( ) string\nend\n",
            "{f}:3: : RESULT expected");
        // method and param lines belong to the op above them, so one that comes first has nothing
        // to attach to.
        row("method information before any operation",
            "module M\ninterface I {G}\n    method 'x'\nend\n", "{f}:3: method before any op");
        row("parameter information before any operation",
            "module M\ninterface I {G}\n    param a 'x'\nend\n", "{f}:3: param before any op");
        row("parameter information for no parameter",
            "module M\ninterface I {G}\n    op f ( a string )\n    param b 'x'\nend\n",
            "{f}:3: param b is not a parameter of f");
    }
    void malformedDescriptionIsRefused() {
        QFETCH(QString, text);
        QFETCH(QString, message);
        // Uses the same filePath call as failureOf, so the expected path has exactly the form the
        // generator was given.
        message.replace(QStringLiteral("{f}"), m_dir.filePath(QStringLiteral("main.soap")));
        message.replace(QStringLiteral("{d}"), m_dir.path());
        // Compares the whole message, so a changed wording or line number fails the row as well as
        // a missing refusal.
        QCOMPARE(failureOf(text), message);
    }

    // The same lines, well formed, go through: the rows above fail for their mistake alone.
    void wellFormedDescriptionIsAccepted() {
        // Combines the forms the rows break: a setting used in xmlns, a class whose count of 2
        // matches x and y, an item name on y, whose type A is an array, and method and param lines
        // after their op. It also holds a for clause naming N, a module other than M, which must
        // not be an error.
        QCOMPARE(failureOf(QStringLiteral("module M\n"
                                          "setting NS \"urn:m\"\n"
                                          "xmlns a \"${NS}\"\n"
                                          "rule refs 0\n"
                                          "enum E a One Two\n"
                                          "array A a string\n"
                                          "simple S a string\n"
                                          "class C a count 2\n"
                                          "    x int nillable\n"
                                          "    y A item z\n"
                                          "end\n"
                                          "published P a count 3\n"
                                          "array Other a string for N\n"
                                          "element CE C\n"
                                          "interface I {G}\n"
                                          "    style document\n"
                                          "    defaults data-contract\n"
                                          "    op f ( a string , out b int ) : C\n"
                                          "    method 'x' flags 1\n"
                                          "    param a 'y' flags 4\n"
                                          "end\n")),
                 QString());
    }
};

// No GUI is needed, so this also runs on machines without a display.
QTEST_GUILESS_MAIN(tst_SoapGen)
#include "tst_soapgen.moc"
