// Parsing of binding description files into the generator's model.

#include "Model.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

namespace korva::soapgen {

// Turns a description file into a Module in two passes. First the file and its includes are
// flattened into one list of lines, each still carrying its own file name and number. Then a
// parser object walks that list once, splits each line into words and hands it to a handler chosen
// by the first word and by whether a class or interface is open. Settings, namespace aliases and
// the module name are looked up as the lines are read, so they must stand above the lines that use
// them. Errors are thrown as a Failure, and g_file has to name the current line's file beforehand.
QString g_file;

// Builds the text as file:line: message from the global g_file, so whoever reads or replays lines
// must set g_file before calling anything that may fail.
void fail(int line, const QString& what) {
    throw Failure(QStringLiteral("%1:%2: %3").arg(g_file).arg(line).arg(what).toStdString());
}

namespace {

// Splits one line into words. Brackets, commas and colons are words of their own even without
// spaces around them, so "f(a" gives three words. A blank or comment-only line gives an empty
// list.
QStringList tokenize(const QString& line, int lineNo) {
    QStringList out;
    qsizetype i = 0;
    while (i < line.size()) {
        const QChar c = line.at(i);
        if (c.isSpace()) {
            ++i;
        } else if (c == u'#') {
            // A # outside quotes ends the line, even in the middle of a word; inside quotes it is
            // ordinary text, because the quoted branch jumps straight to the closing quote.
            break;
        } else if (c == u'"' || c == u'\'') {
            // The text runs to the next quote of the same kind, so 'a "b" c' is one word. There is
            // no escape character.
            const qsizetype end = line.indexOf(c, i + 1);
            if (end < 0)
                fail(lineNo, QStringLiteral("unterminated quoted text"));
            // The marker lets later code tell quoted text from a keyword or alias: "none" in
            // quotes becomes a word starting with a quote and does not equal the bare word none.
            // An empty pair of quotes still yields a word, the marker alone.
            out << QString(c) + line.mid(i + 1, end - i - 1); // keep the quote as a marker
            i = end + 1;
        } else if (c == u'(' || c == u')' || c == u',' || c == u':') {
            out << QString(c);
            ++i;
        } else {
            qsizetype j = i;
            while (j < line.size() && !line.at(j).isSpace() && line.at(j) != u'(' &&
                   line.at(j) != u')' && line.at(j) != u',' && line.at(j) != u':' &&
                   line.at(j) != u'#')
                ++j;
            out << line.mid(i, j - i);
            i = j;
        }
    }
    return out;
}

bool isQuoted(const QString& t) {
    return t.startsWith(u'"') || t.startsWith(u'\'');
}

// Drops only the leading marker, since tokenize has already left out the closing quote. Bare words
// come back unchanged.
QString unquote(const QString& t) {
    return isQuoted(t) ? t.mid(1) : t;
}

// Reads decimal, or hexadecimal after a lower-case 0x: "0x10" gives 16 and "010" gives 10. Text
// that is not a number, or is outside the range of int, fails.
int parseInt(const QString& t, int line) {
    bool ok = false;
    const int v = t.startsWith(QStringLiteral("0x")) ? t.mid(2).toInt(&ok, 16) : t.toInt(&ok);
    if (!ok)
        fail(line, QStringLiteral("not a number: %1").arg(t));
    return v;
}

// Replaces each ${KEY} with the setting's value. The search starts again from the front after each
// replacement, so a ${...} inside an inserted value is expanded as well.
QString expand(const Module& m, QString s, int line) {
    qsizetype at;
    while ((at = s.indexOf(QStringLiteral("${"))) >= 0) {
        const qsizetype end = s.indexOf(u'}', at);
        if (end < 0)
            fail(line, QStringLiteral("unterminated ${"));
        const QString key = s.mid(at + 2, end - at - 2);
        if (!m.settings.contains(key))
            fail(line, QStringLiteral("unknown setting %1").arg(key));
        // The replaced span covers both braces: with "${A}/x", at is 0 and end is 3, so four
        // characters go and "/x" stays.
        s.replace(at, end - at + 1, m.settings.value(key));
    }
    return s;
}

// Resolves the namespace word of a type or interface line: quoted text is the namespace itself
// with settings expanded, none is the empty namespace, and any other word must be an alias already
// declared by an xmlns line.
QString nsValue(const Module& m, const QString& token, int line) {
    if (isQuoted(token))
        return expand(m, unquote(token), line);
    if (token == u"none")
        return QString();
    if (!m.xmlns.contains(token))
        fail(line, QStringLiteral("unknown namespace alias %1").arg(token));
    // No expansion is needed here, because xmlnsLine expanded the value when it stored it.
    return m.xmlns.value(token);
}

// A line with its origin, kept so that an error found after the files are merged still names the
// file and line where the text was written.
struct SourceLine {
    QString file;
    int line;
    QString text;
};

// The lines of a description file with its `include "FILE"` lines replaced by the lines
// of FILE (relative to the including file), recursively.
void readLines(const QString& path, QList<SourceLine>& out, int depth) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw Failure(QStringLiteral("cannot read %1").arg(path).toStdString());
    // A carriage return left by Windows line endings does no harm, because tokenize treats it as
    // space.
    const QStringList lines = QString::fromUtf8(f.readAll()).split(u'\n');
    for (int n = 0; n < lines.size(); ++n) {
        // Set again on each turn of the loop, because a nested readLines call leaves g_file naming
        // the included file.
        g_file = path;
        const QStringList t = tokenize(lines.at(n), n + 1);
        if (t.size() >= 1 && t.first() == u"include") {
            if (t.size() != 2 || !isQuoted(t.at(1)))
                fail(n + 1, QStringLiteral("include \"FILE\" expected"));
            // Stops a file that includes itself, directly or through others, from recursing
            // without end. The starting file has depth 0.
            if (depth > 16)
                fail(n + 1, QStringLiteral("includes nested too deeply"));
            readLines(QFileInfo(path).dir().filePath(unquote(t.at(1))), out, depth + 1);
            continue;
        }
        // The raw text is stored and split again by the parser; the words made here serve only to
        // spot include lines.
        out << SourceLine{path, n + 1, lines.at(n)};
    }
}

// Reads the lines of one description into a module, one handler per kind of line. Inside a
// class the lines are its members up to `end`; inside an interface, the interface's lines up
// to `end`; a class that is not for this module is skipped up to its `end`.
class Parser {
public:
    // Keeps a reference to the overrides, not a copy, so the map must outlive the parser.
    explicit Parser(const QMap<QString, QString>& overrides)
        : m_overrides(overrides) {}

    // The open state is tested in a fixed order: a skipped body first, then an open class, then an
    // open interface, and top-level lines last. The module is moved out at the end, so a parser
    // object serves for one run.
    Module run(const QList<SourceLine>& lines) {
        for (const SourceLine& src : lines) {
            g_file = src.file;
            m_line = src.line;
            m_t = tokenize(src.text, m_line);
            if (m_t.isEmpty())
                continue;
            m_k = m_t.first();
            if (m_skipping)
                m_skipping = m_k != u"end";
            else if (m_class >= 0)
                classBodyLine();
            else if (m_iface >= 0)
                dispatch(interfaceHandlers(), "unknown interface line %1");
            else
                dispatch(topHandlers(), "unknown line %1");
        }
        finish();
        return std::move(m_m);
    }

private:
    using Handler = void (Parser::*)();
    using Handlers = QHash<QString, Handler>;

    static const Handlers& topHandlers() {
        static const Handlers h{
            {QStringLiteral("module"), &Parser::moduleLine},
            {QStringLiteral("setting"), &Parser::settingLine},
            {QStringLiteral("xmlns"), &Parser::xmlnsLine},
            {QStringLiteral("rule"), &Parser::ruleLine},
            {QStringLiteral("class"), &Parser::classLine},
            {QStringLiteral("published"), &Parser::classLine},
            {QStringLiteral("element"), &Parser::elementLine},
            {QStringLiteral("array"), &Parser::arrayLine},
            {QStringLiteral("enum"), &Parser::enumLine},
            {QStringLiteral("simple"), &Parser::simpleLine},
            {QStringLiteral("interface"), &Parser::interfaceLine},
        };
        return h;
    }

    static const Handlers& interfaceHandlers() {
        static const Handlers h{
            {QStringLiteral("end"), &Parser::interfaceEnd},
            {QStringLiteral("namespace"), &Parser::namespaceLine},
            {QStringLiteral("encoding"), &Parser::encodingLine},
            {QStringLiteral("action"), &Parser::actionLine},
            {QStringLiteral("style"), &Parser::styleLine},
            {QStringLiteral("op"), &Parser::opLine},
            {QStringLiteral("defaults"), &Parser::defaultsLine},
            {QStringLiteral("method"), &Parser::methodLine},
            {QStringLiteral("param"), &Parser::paramLine},
        };
        return h;
    }

    // Looks up the handler for the first word. QHash::value gives a null member pointer for an
    // unknown word, which becomes the failure text with the word filled in.
    void dispatch(const Handlers& handlers, const char* unknown) {
        const Handler h = handlers.value(m_k);
        if (!h)
            fail(m_line, QString::fromLatin1(unknown).arg(m_k));
        (this->*h)();
    }

    // ------------------------------------------------------------ words of the current line

    void need(int count) const {
        if (m_t.size() < count)
            fail(m_line, QStringLiteral("%1 needs %2 words").arg(m_k).arg(count - 1));
    }

    // Optional trailing "xml NAME".
    void takeXml(QString& xml) {
        const qsizetype at = m_t.indexOf(QStringLiteral("xml"));
        if (at > 0 && at + 1 < m_t.size()) {
            xml = m_t.at(at + 1);
            m_t.remove(at, 2);
        }
    }

    // Optional "WORD VALUE" clause of a type line.
    void takeWord(const char* word, QString& value) {
        const qsizetype at = m_t.indexOf(QLatin1String(word), 3);
        if (at > 0 && at + 1 < m_t.size()) {
            value = m_t.at(at + 1);
            m_t.remove(at, 2);
        }
    }

    // Optional trailing "for MODULE...": the declaration belongs to those modules only.
    bool forThisModule() {
        const qsizetype at = m_t.indexOf(QStringLiteral("for"), 3);
        if (at < 0)
            return true;
        const QStringList mods = m_t.mid(at + 1);
        m_t = m_t.mid(0, at);
        if (mods.isEmpty())
            fail(m_line, QStringLiteral("for needs module names"));
        if (m_m.name.isEmpty())
            fail(m_line, QStringLiteral("for before the module line"));
        return mods.contains(m_m.name);
    }

    // ------------------------------------------------------------------- module lines

    void moduleLine() {
        need(2);
        m_m.name = m_t.at(1);
    }

    // Overrides are looked up as Module.KEY, so with module M the key HOST is found under
    // "M.HOST"; the module line must come first. An override is stored as given, while the file's
    // own value is unquoted.
    void settingLine() {
        need(3);
        const QString key = m_t.at(1);
        const QString overrideKey = m_m.name + u'.' + key;
        m_m.settings.insert(key, m_overrides.value(overrideKey, unquote(m_t.at(2))));
        // The key counts as a placeholder only while the file's own value is in force; an override
        // takes it out of consideration.
        if (m_t.size() > 3 && m_t.at(3) == u"placeholder" && !m_overrides.contains(overrideKey))
            m_m.placeholders.insert(key);
    }

    // Settings are expanded at once, so a setting used here must already be declared above.
    void xmlnsLine() {
        need(3);
        m_m.xmlns.insert(m_t.at(1), expand(m_m, unquote(m_t.at(2)), m_line));
    }

    // Only the rule names that Module is created with are accepted; a line changes the number of
    // one of them and cannot add a new one.
    void ruleLine() {
        need(3);
        if (!m_m.rules.contains(m_t.at(1)))
            fail(m_line, QStringLiteral("unknown rule %1").arg(m_t.at(1)));
        m_m.rules[m_t.at(1)] = parseInt(m_t.at(2), m_line);
    }

    // --------------------------------------------------------------------- type lines

    // class NAME NS [xml X] [element E] [count N] [for MODULE...], members, end
    // published NAME NS [xml X] [element E] count N [for MODULE...]   (no body)
    void classLine() {
        const bool published = m_k == u"published";
        if (!forThisModule()) {
            // A published line has no body, so skipping must not start for it; otherwise the
            // following declarations would be swallowed up to some later end.
            m_skipping = !published;
            return;
        }
        Class c;
        takeXml(c.xml);
        takeWord("element", c.element);
        QString count;
        takeWord("count", count);
        need(3);
        if (m_t.size() != 3)
            fail(m_line, QStringLiteral("unknown words after %1").arg(m_t.at(2)));
        c.name = m_t.at(1);
        c.ns = nsValue(m_m, m_t.at(2), m_line);
        c.line = m_line;
        c.published = published;
        if (!count.isEmpty())
            c.count = parseInt(count, m_line);
        if (published && c.count < 0)
            fail(m_line, QStringLiteral("published needs its member count"));
        // Taken before the append, so the list's size is the index the new class is about to get.
        // The other type lines do the same with their own lists.
        m_m.order << Decl{'c', int(m_m.classes.size())};
        m_m.classes << c;
        // Remembering the class sends the following lines to classBodyLine until its end. An index
        // is kept because a reference could dangle when the list grows.
        if (!published)
            m_class = m_m.classes.size() - 1;
    }

    // A member line of the open class, or its `end`.
    void classBodyLine() {
        Class& cls = m_m.classes[m_class];
        if (m_k == u"end") {
            // A count of -1 means none was declared, and the check is left out.
            if (cls.count >= 0 && cls.count != cls.members.size())
                fail(m_line, QStringLiteral("%1 declares %2 members and lists %3")
                                 .arg(cls.name)
                                 .arg(cls.count)
                                 .arg(cls.members.size()));
            m_class = -1;
            return;
        }
        need(2);
        Member mb;
        mb.name = m_t.at(0);
        mb.type = m_t.at(1);
        mb.line = m_line;
        // Words after name and type may come in any order. flags and item also consume the next
        // word through ++i; if that word is absent they fall through to the unknown-word failure.
        for (int i = 2; i < m_t.size(); ++i) {
            const QString& w = m_t.at(i);
            if (w == u"nillable")
                mb.nillable = true;
            else if (w == u"required")
                mb.required = true;
            else if (w == u"optional")
                mb.optional = true;
            else if (w == u"unqualified")
                mb.unqualified = true;
            else if (w == u"unbounded")
                mb.unbounded = true;
            else if (w == u"flags" && i + 1 < m_t.size())
                mb.flags = parseInt(m_t.at(++i), m_line);
            else if (w == u"item" && i + 1 < m_t.size())
                mb.item = unquote(m_t.at(++i));
            else
                fail(m_line, QStringLiteral("unknown member word %1").arg(w));
        }
        cls.members << mb;
    }

    // Element classes go into the same list as ordinary classes; the 'e' in the order entry tells
    // them apart. They carry a base and no namespace.
    void elementLine() {
        need(3);
        Class c;
        c.name = m_t.at(1);
        c.base = m_t.at(2);
        c.line = m_line;
        m_m.order << Decl{'e', int(m_m.classes.size())};
        m_m.classes << c;
    }

    void arrayLine() {
        if (!forThisModule())
            return;
        Array a;
        // The xml pair is removed before the words are counted, so it cannot stand in for a
        // missing item type.
        takeXml(a.xml);
        need(4);
        a.name = m_t.at(1);
        a.ns = nsValue(m_m, m_t.at(2), m_line);
        a.item = m_t.at(3);
        a.line = m_line;
        m_m.order << Decl{'a', int(m_m.arrays.size())};
        m_m.arrays << a;
    }

    void enumLine() {
        if (!forThisModule())
            return;
        Enum e;
        takeXml(e.xml);
        need(4);
        e.name = m_t.at(1);
        e.ns = nsValue(m_m, m_t.at(2), m_line);
        // All remaining words are members, so the for and xml clauses must be gone by now: "enum E
        // t A B xml C" leaves A and B.
        e.members = m_t.mid(3);
        e.line = m_line;
        m_m.order << Decl{'n', int(m_m.enums.size())};
        m_m.enums << e;
    }

    void simpleLine() {
        if (!forThisModule())
            return;
        Simple s;
        takeXml(s.xml);
        need(4);
        s.name = m_t.at(1);
        s.ns = nsValue(m_m, m_t.at(2), m_line);
        s.base = m_t.at(3);
        s.line = m_line;
        m_m.order << Decl{'s', int(m_m.simples.size())};
        m_m.simples << s;
    }

    // ---------------------------------------------------------------- interface lines

    void interfaceLine() {
        need(3);
        Interface i;
        i.name = m_t.at(1);
        i.guid = m_t.at(2);
        i.line = m_line;
        m_m.interfaces << i;
        m_iface = m_m.interfaces.size() - 1;
    }

    // Valid only while an interface is open, which holds for the handlers reached through
    // interfaceHandlers.
    Interface& iface() { return m_m.interfaces[m_iface]; }

    void interfaceEnd() { m_iface = -1; }

    void namespaceLine() {
        need(2);
        iface().ns = nsValue(m_m, m_t.at(1), m_line);
    }

    void encodingLine() {
        need(2);
        Interface& i = iface();
        // The bare word none gives the same state as leaving the line out, while an empty quoted
        // text counts as an encoding that is present but empty.
        i.hasEncoding = m_t.at(1) != u"none";
        i.encoding = i.hasEncoding ? unquote(m_t.at(1)) : QString();
    }

    void actionLine() {
        need(2);
        Interface& i = iface();
        i.hasAction = m_t.at(1) != u"none";
        i.action = i.hasAction ? expand(m_m, unquote(m_t.at(1)), m_line) : QString();
    }

    void styleLine() {
        need(2);
        const QString& style = m_t.at(1);
        iface().style = style;
        if (style != u"document" && style != u"rpc" && style != u"none")
            fail(m_line, QStringLiteral("style is document, rpc or none"));
    }

    // op NAME ( [inout|out] NAME TYPE [nillable] , ... ) [: RESULT]
    void opLine() {
        need(4);
        Op op;
        op.name = m_t.at(1);
        op.line = m_line;
        if (m_t.at(2) != u"(")
            fail(m_line, QStringLiteral("( expected after the operation name"));
        int i = 3;
        while (i < m_t.size() && m_t.at(i) != u")")
            op.params << takeParam(i);
        if (i >= m_t.size())
            fail(m_line, QStringLiteral(") expected"));
        ++i;
        if (i < m_t.size()) {
            if (m_t.at(i) != u":" || i + 1 >= m_t.size())
                fail(m_line, QStringLiteral(": RESULT expected"));
            op.result = m_t.at(i + 1);
        }
        iface().ops << op;
    }

    // One parameter of an op line from word i on, with the comma after it; i moves past them.
    Param takeParam(int& i) const {
        Param p{QString(), QString(), QStringLiteral("in")};
        if (m_t.at(i) == u"inout" || m_t.at(i) == u"out")
            p.dir = m_t.at(i++);
        if (i + 1 >= m_t.size())
            fail(m_line, QStringLiteral("parameter name and type expected"));
        p.name = m_t.at(i++);
        p.type = m_t.at(i++);
        if (i < m_t.size() && m_t.at(i) == u"nillable") {
            p.nillable = true;
            ++i;
        }
        if (i < m_t.size() && m_t.at(i) == u",")
            ++i;
        return p;
    }

    // defaults data-contract: every operation's result element is "<op>Result", nillable, in
    // its envelope's namespace (method flags 5), and its parameters are registered by the
    // data-contract parameter rule.
    void defaultsLine() {
        need(2);
        if (m_t.at(1) != u"data-contract")
            fail(m_line, QStringLiteral("unknown defaults %1").arg(m_t.at(1)));
        iface().dataContract = true;
    }

    // method 'OPTIONS' flags N   (for the operation above)
    void methodLine() {
        need(2);
        if (iface().ops.isEmpty())
            fail(m_line, QStringLiteral("method before any op"));
        Op& op = iface().ops.last();
        op.hasMethod = true;
        op.methodOptions = unquote(m_t.at(1));
        if (m_t.size() >= 4 && m_t.at(2) == u"flags")
            op.methodFlags = parseInt(m_t.at(3), m_line);
    }

    // param NAME 'OPTIONS' flags N   (for the operation above)
    void paramLine() {
        need(3);
        if (iface().ops.isEmpty())
            fail(m_line, QStringLiteral("param before any op"));
        ParamReg r{m_t.at(1), unquote(m_t.at(2)), 0};
        if (m_t.size() >= 5 && m_t.at(3) == u"flags")
            r.flags = parseInt(m_t.at(4), m_line);
        // Registrations are appended in the order they are written, separately from the parameters
        // listed on the op line.
        iface().ops.last().regs << r;
    }

    // -------------------------------------------------------------------- the end

    void finish() {
        if (m_class >= 0) {
            const Class& cls = m_m.classes[m_class];
            fail(cls.line, QStringLiteral("class %1 has no end").arg(cls.name));
        }
        if (m_m.name.isEmpty())
            fail(1, QStringLiteral("no module line"));
        // Element classes declared with their types are registered after every type, so that
        // a lookup by namespace and XML name finds the complex-type class.
        const qsizetype classCount = m_m.classes.size();
        for (qsizetype i = 0; i < classCount; ++i) {
            if (m_m.classes[i].element.isEmpty())
                continue;
            // Built from the type's name as base and the type's own line number, giving the same
            // shape of entry as an element line would.
            Class e;
            e.name = m_m.classes[i].element;
            e.base = m_m.classes[i].name;
            e.line = m_m.classes[i].line;
            m_m.order << Decl{'e', int(m_m.classes.size())};
            m_m.classes << e;
        }
    }

    const QMap<QString, QString>& m_overrides;
    Module m_m;
    QStringList m_t; // the words of the current line
    QString m_k;     // its first word
    int m_line = 0;
    qsizetype m_class = -1;  // the class whose members are being read
    qsizetype m_iface = -1;  // the interface whose lines are being read
    bool m_skipping = false; // inside the body of a class that is not for this module
};

} // namespace

// The includes are all read before the first line is parsed, so an unreadable file is reported
// ahead of any error in the meaning of the lines.
Module parse(const QString& path, const QMap<QString, QString>& overrides) {
    QList<SourceLine> lines;
    readLines(path, lines, 0);
    return Parser(overrides).run(lines);
}

} // namespace korva::soapgen
