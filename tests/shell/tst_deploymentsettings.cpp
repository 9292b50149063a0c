// The deployment settings as a plant's administrator writes them: passwords with the
// characters a password generator gives, the comments of the examples, quoting, and a file
// that other users can read.

#include <shell/DeploymentSettings.h>

#include <platform/Error.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using korva::shell::DeploymentSettings;

namespace {

// Only the file the test names: the system's and the user's files are out of reach.
class SettingsFile {
public:
    // Sets up everything load() looks at: the text, the file's mode and the environment. The
    // default 0600 keeps the permission check out of the cases that only test the text.
    SettingsFile(const QByteArray& text, mode_t mode = 0600) {
        m_home.setAutoRemove(true);
        path = m_home.filePath(QStringLiteral("antemortem.conf"));
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write(text);
        // Closed before load() reads the path, and the mode is set last: chmod gives the exact
        // bits whatever the umask, and a read-only mode such as 0400 cannot get in the way of the
        // write.
        f.close();
        ::chmod(QFile::encodeName(path).constData(), mode);
        // Nothing creates "none", so a search in the user's configuration directory finds no file.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.filePath(QStringLiteral("none"))));
        qputenv("KORVA_SETTINGS", QFile::encodeName(path));
        // These variables win over the file, so one left in the developer's shell would replace
        // the value under test. A test that wants one must set it after building its SettingsFile.
        for (const char* name : {"KORVA_DB_DRIVER", "KORVA_DB_SERVER", "KORVA_DB_USER",
                                 "KORVA_DB_PASSWORD", "KORVA_ROLE_PASSWORD"})
            qunsetenv(name);
    }
    // The temporary directory and the file in it go right after this body, so the object has to
    // outlive the call of load().
    ~SettingsFile() { qunsetenv("KORVA_SETTINGS"); }
    QString path;

private:
    QTemporaryDir m_home;
};

} // namespace

class tst_DeploymentSettings : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A skip raised here skips the whole class, not one case.
    void initTestCase() {
        if (QFile::exists(QStringLiteral("/etc/korva/antemortem.conf")))
            QSKIP("/etc/korva/antemortem.conf exists on this machine and would be read first");
    }

    void values_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("password");
        const QByteArray head = "[database]\nserver=db:5432/plant\n";
        const QString server = QStringLiteral("db:5432/plant");
        QTest::newRow("a plain password") << head + "password=s3nha" << server << "s3nha";
        QTest::newRow("a semicolon in the password")
            << head + "password=ab;cd" << server << "ab;cd";
        // The semicolon has a blank before it but a letter after it, and stays in the value. In
        // the rows where a comment is cut off, the sign has blanks on both sides.
        QTest::newRow("a semicolon after a blank in the password")
            << head + "password=ab ;cd" << server << "ab ;cd";
        QTest::newRow("a hash in the password") << head + "password=#ab#" << server << "#ab#";
        // The first equals sign ends the key and the others belong to the value: "password=a=b="
        // gives "a=b=".
        QTest::newRow("equals signs in the password") << head + "password=a=b=" << server << "a=b=";
        // Blanks at the ends are trimmed, those between the words are kept.
        QTest::newRow("blanks inside the password")
            << head + "password=  correct horse battery  " << server << "correct horse battery";
        QTest::newRow("quotes keep the blanks at the ends")
            << head + "password=\"  pad  \"" << server << "  pad  ";
        // Without the C++ escapes the line reads password="a\"b\\c" ; the comment, and the value
        // is a"b\c: each escaped character loses its backslash, and a comment may follow the
        // closing quote.
        QTest::newRow("a quote and a backslash inside quotes")
            << head + "password=\"a\\\"b\\\\c\" ; the comment" << server << "a\"b\\c";
        // Quotes have a meaning only when the value begins with one; here both kinds are plain
        // characters.
        QTest::newRow("a quote inside an unquoted password")
            << head + "password=it's\"x" << server << "it's\"x";
        QTest::newRow("an empty password") << head + "password=" << server << "";
        QTest::newRow("accents (UTF-8)")
            << head + "password=açúcar" << server << QStringLiteral("açúcar");
        // A file with no password key is no error: the password is simply empty.
        QTest::newRow("the comment of the examples after a server")
            << QByteArray("[database]\nserver=db:5432/plant     ; host:port/database\n") << server
            << "";
        // The mark before the first line must not hide it, the CR must not end up in a value, and
        // the names of sections and keys match in any case, with blanks allowed around the equals
        // sign.
        QTest::newRow("comment lines, CR LF and a byte-order mark")
            << QByteArray("\xEF\xBB\xBF; plant settings\r\n# the database\r\n[Database]\r\n"
                          "Server = db:5432/plant\r\nPASSWORD = x;y\r\n")
            << server << "x;y";
        QTest::newRow("keys of another section are not the database's")
            << head + "[other]\npassword=wrong\n"
            << server << "";
    }

    void values() {
        QFETCH(QByteArray, text);
        QFETCH(QString, server);
        QFETCH(QString, password);
        const SettingsFile file(text);
        const DeploymentSettings s = DeploymentSettings::load();
        // Compared first, so that a file refused by mistake fails with its own message and not
        // with an empty server name.
        QCOMPARE(s.problem, QString());
        QCOMPARE(s.serverName, server);
        QCOMPARE(s.password, password);
    }

    void driverUserAndRolePassword() {
        // The comment after the driver and the one after the user are cut, while the signs inside
        // "r;o#le" have no blanks around them and stay.
        const SettingsFile file(
            "[database]\ndriver=QPSQL                 ; QSQLITE, QPSQL or QOCI\n"
            "user=korva # the account\nrolePassword=r;o#le\n");
        const DeploymentSettings s = DeploymentSettings::load();
        QCOMPARE(s.driver, QStringLiteral("QPSQL"));
        QCOMPARE(s.userName, QStringLiteral("korva"));
        QCOMPARE(s.rolePassword, QStringLiteral("r;o#le"));
    }

    void theEnvironmentWins() {
        const SettingsFile file("[database]\nserver=a/b\npassword=from-file\n");
        qputenv("KORVA_DB_PASSWORD", "from-env");
        const DeploymentSettings s = DeploymentSettings::load();
        // Cleared before the compares, because a failing QCOMPARE returns from the function at
        // once.
        qunsetenv("KORVA_DB_PASSWORD");
        QCOMPARE(s.password, QStringLiteral("from-env"));
        QCOMPARE(s.serverName, QStringLiteral("a/b"));
    }

    void malformedLinesAreNamed_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("problem");
        QTest::newRow("an unclosed quote")
            << QByteArray("[database]\nserver=x/y\npassword=\"abc\n") << "linha 3 (password)";
        QTest::newRow("text after the closing quote")
            << QByteArray("[database]\npassword=\"ab\"cd\n") << "linha 2 (password)";
        QTest::newRow("a key without its equals sign")
            << QByteArray("[database]\nserver\n") << "linha 2 (server)";
    }

    void malformedLinesAreNamed() {
        QFETCH(QByteArray, text);
        QFETCH(QString, problem);
        const SettingsFile file(text);
        const DeploymentSettings s = DeploymentSettings::load();
        QVERIFY2(s.problem.contains(file.path) && s.problem.contains(problem),
                 qPrintable(s.problem));
        // Nothing of a file with an error is taken.
        QCOMPARE(s.serverName, QString());
        QCOMPARE(s.password, QString());
        // load() does not throw on a bad file; it records the problem, and check() turns it into
        // an exception.
        QVERIFY_THROWS_EXCEPTION(korva::Error, s.check());
    }

    void aFileOthersCanReadGivesNoPassword_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("used");
        QTest::newRow("0600") << 0600 << true;
        QTest::newRow("0400") << 0400 << true;
        QTest::newRow("0644, readable by everyone") << 0644 << false;
        QTest::newRow("0604, readable by others") << 0604 << false;
        // Being writable is enough for a refusal, even where the group cannot read the file.
        QTest::newRow("0620, writable by the group") << 0620 << false;
        // The usual "root:group 0640" of /etc: only for a file root owns.
        QTest::newRow("0640") << 0640 << (::geteuid() == 0);
    }

    void aFileOthersCanReadGivesNoPassword() {
        QFETCH(int, mode);
        QFETCH(bool, used);
        const SettingsFile file("[database]\nserver=db/plant\npassword=Segredo123XYZ\n",
                                static_cast<mode_t>(mode));
        const DeploymentSettings s = DeploymentSettings::load();
        if (used) {
            QCOMPARE(s.problem, QString());
            QCOMPARE(s.password, QStringLiteral("Segredo123XYZ"));
            return;
        }
        QCOMPARE(s.password, QString());
        QCOMPARE(s.serverName, QString());
        // The message carries the very command that cures the problem, with the file's path.
        QVERIFY2(s.problem.contains(QStringLiteral("chmod 600 ") + file.path),
                 qPrintable(s.problem));
        QVERIFY(!s.problem.contains(QLatin1String("Segredo123XYZ")));
        QVERIFY_THROWS_EXCEPTION(korva::Error, s.check());
    }

    // The open mode matters only when there is a password to protect: 0644 is accepted here
    // because the file has none.
    void anOpenFileWithoutAPasswordIsUsed() {
        const SettingsFile file("[database]\ndriver=QSQLITE\nserver=/srv/plant.db\n", 0644);
        const DeploymentSettings s = DeploymentSettings::load();
        QCOMPARE(s.problem, QString());
        QCOMPARE(s.serverName, QStringLiteral("/srv/plant.db"));
    }

    void aFileOfAnotherUserGivesNoPassword() {
        if (::geteuid() != 0)
            QSKIP("only root can give a file to another user");
        // The mode is a good one, so the owner is the only reason left for the refusal.
        const SettingsFile file("[database]\nserver=db/plant\npassword=x\n", 0600);
        QCOMPARE(::chown(QFile::encodeName(file.path).constData(), 65534, 65534), 0);
        const DeploymentSettings s = DeploymentSettings::load();
        QVERIFY2(s.problem.contains(QStringLiteral("outro usuário")), qPrintable(s.problem));
        QCOMPARE(s.password, QString());
    }
};

QTEST_GUILESS_MAIN(tst_DeploymentSettings)
#include "tst_deploymentsettings.moc"
