// Parsing of binding description files into the generator's model.

#include "Model.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

namespace korva::soapgen {

QString g_file;

void fail(int line, const QString& what) {
    throw Failure(QStringLiteral("%1:%2: %3").arg(g_file).arg(line).arg(what).toStdString());
}

namespace {

QStringList tokenize(const QString& line, int lineNo) {
    QStringList out;
    qsizetype i = 0;
    while (i < line.size()) {
        const QChar c = line.at(i);
        if (c.isSpace()) {
            ++i;
        } else if (c == u'#') {
            break;
        } else if (c == u'"' || c == u'\'') {
            const qsizetype end = line.indexOf(c, i + 1);
            if (end < 0)
                fail(lineNo, QStringLiteral("unterminated quoted text"));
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

QString unquote(const QString& t) {
    return isQuoted(t) ? t.mid(1) : t;
}

int parseInt(const QString& t, int line) {
    bool ok = false;
    const int v = t.startsWith(QStringLiteral("0x")) ? t.mid(2).toInt(&ok, 16) : t.toInt(&ok);
    if (!ok)
        fail(line, QStringLiteral("not a number: %1").arg(t));
    return v;
}

QString expand(const Module& m, QString s, int line) {
    qsizetype at;
    while ((at = s.indexOf(QStringLiteral("${"))) >= 0) {
        const qsizetype end = s.indexOf(u'}', at);
        if (end < 0)
            fail(line, QStringLiteral("unterminated ${"));
        const QString key = s.mid(at + 2, end - at - 2);
        if (!m.settings.contains(key))
            fail(line, QStringLiteral("unknown setting %1").arg(key));
        s.replace(at, end - at + 1, m.settings.value(key));
    }
    return s;
}

QString nsValue(const Module& m, const QString& token, int line) {
    if (isQuoted(token))
        return expand(m, unquote(token), line);
    if (token == u"none")
        return QString();
    if (!m.xmlns.contains(token))
        fail(line, QStringLiteral("unknown namespace alias %1").arg(token));
    return m.xmlns.value(token);
}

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
    const QStringList lines = QString::fromUtf8(f.readAll()).split(u'\n');
    for (int n = 0; n < lines.size(); ++n) {
        g_file = path;
        const QStringList t = tokenize(lines.at(n), n + 1);
        if (t.size() >= 1 && t.first() == u"include") {
            if (t.size() != 2 || !isQuoted(t.at(1)))
                fail(n + 1, QStringLiteral("include \"FILE\" expected"));
            if (depth > 16)
                fail(n + 1, QStringLiteral("includes nested too deeply"));
            readLines(QFileInfo(path).dir().filePath(unquote(t.at(1))), out, depth + 1);
            continue;
        }
        out << SourceLine{path, n + 1, lines.at(n)};
    }
}

} // namespace

Module parse(const QString& path, const QMap<QString, QString>& overrides) {
    QList<SourceLine> lines;
    readLines(path, lines, 0);
    Module m;
    Class* cls = nullptr;
    Interface* iface = nullptr;
    bool skipping = false; // inside the body of a class that is not for this module
    for (const SourceLine& src : std::as_const(lines)) {
        g_file = src.file;
        const int line = src.line;
        QStringList t = tokenize(src.text, line);
        if (t.isEmpty())
            continue;
        const QString& k = t.first();
        if (skipping) {
            skipping = k != u"end";
            continue;
        }
        auto need = [&](int count) {
            if (t.size() < count)
                fail(line, QStringLiteral("%1 needs %2 words").arg(k).arg(count - 1));
        };
        // Optional trailing "xml NAME".
        auto takeXml = [&](QString& xml) {
            const qsizetype at = t.indexOf(QStringLiteral("xml"));
            if (at > 0 && at + 1 < t.size()) {
                xml = t.at(at + 1);
                t.remove(at, 2);
            }
        };
        // Optional trailing "for MODULE...": the declaration belongs to those modules only.
        auto forThisModule = [&]() {
            const qsizetype at = t.indexOf(QStringLiteral("for"), 3);
            if (at < 0)
                return true;
            const QStringList mods = t.mid(at + 1);
            t = t.mid(0, at);
            if (mods.isEmpty())
                fail(line, QStringLiteral("for needs module names"));
            if (m.name.isEmpty())
                fail(line, QStringLiteral("for before the module line"));
            return mods.contains(m.name);
        };
        // Optional "WORD VALUE" clause of a type line.
        auto takeWord = [&](const char* word, QString& value) {
            const qsizetype at = t.indexOf(QLatin1String(word), 3);
            if (at > 0 && at + 1 < t.size()) {
                value = t.at(at + 1);
                t.remove(at, 2);
            }
        };
        if (cls) {
            if (k == u"end") {
                if (cls->count >= 0 && cls->count != cls->members.size())
                    fail(line, QStringLiteral("%1 declares %2 members and lists %3")
                                   .arg(cls->name)
                                   .arg(cls->count)
                                   .arg(cls->members.size()));
                cls = nullptr;
                continue;
            }
            need(2);
            Member mb;
            mb.name = t.at(0);
            mb.type = t.at(1);
            mb.line = line;
            for (int i = 2; i < t.size(); ++i) {
                const QString& w = t.at(i);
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
                else if (w == u"flags" && i + 1 < t.size())
                    mb.flags = parseInt(t.at(++i), line);
                else if (w == u"item" && i + 1 < t.size())
                    mb.item = unquote(t.at(++i));
                else
                    fail(line, QStringLiteral("unknown member word %1").arg(w));
            }
            cls->members << mb;
            continue;
        }
        if (iface) {
            if (k == u"end") {
                iface = nullptr;
            } else if (k == u"namespace") {
                need(2);
                iface->ns = nsValue(m, t.at(1), line);
            } else if (k == u"encoding") {
                need(2);
                iface->hasEncoding = t.at(1) != u"none";
                iface->encoding = iface->hasEncoding ? unquote(t.at(1)) : QString();
            } else if (k == u"action") {
                need(2);
                iface->hasAction = t.at(1) != u"none";
                iface->action = iface->hasAction ? expand(m, unquote(t.at(1)), line) : QString();
            } else if (k == u"style") {
                need(2);
                iface->style = t.at(1);
                if (iface->style != u"document" && iface->style != u"rpc" &&
                    iface->style != u"none")
                    fail(line, QStringLiteral("style is document, rpc or none"));
            } else if (k == u"op") {
                // op NAME ( [inout|out] NAME TYPE , ... ) [: RESULT]
                need(4);
                Op op;
                op.name = t.at(1);
                op.line = line;
                if (t.at(2) != u"(")
                    fail(line, QStringLiteral("( expected after the operation name"));
                int i = 3;
                while (i < t.size() && t.at(i) != u")") {
                    Param p{QString(), QString(), QStringLiteral("in")};
                    if (t.at(i) == u"inout" || t.at(i) == u"out")
                        p.dir = t.at(i++);
                    if (i + 1 >= t.size())
                        fail(line, QStringLiteral("parameter name and type expected"));
                    p.name = t.at(i++);
                    p.type = t.at(i++);
                    if (i < t.size() && t.at(i) == u"nillable") {
                        p.nillable = true;
                        ++i;
                    }
                    op.params << p;
                    if (i < t.size() && t.at(i) == u",")
                        ++i;
                }
                if (i >= t.size())
                    fail(line, QStringLiteral(") expected"));
                ++i;
                if (i < t.size()) {
                    if (t.at(i) != u":" || i + 1 >= t.size())
                        fail(line, QStringLiteral(": RESULT expected"));
                    op.result = t.at(i + 1);
                }
                iface->ops << op;
            } else if (k == u"defaults") {
                // defaults data-contract: every operation's result element is
                // "<op>Result", nillable, in its envelope's namespace (method flags 5), and
                // its parameters are registered by the data-contract parameter rule.
                need(2);
                if (t.at(1) != u"data-contract")
                    fail(line, QStringLiteral("unknown defaults %1").arg(t.at(1)));
                iface->dataContract = true;
            } else if (k == u"method") {
                // method 'OPTIONS' flags N   (for the operation above)
                need(2);
                if (iface->ops.isEmpty())
                    fail(line, QStringLiteral("method before any op"));
                Op& op = iface->ops.last();
                op.hasMethod = true;
                op.methodOptions = unquote(t.at(1));
                if (t.size() >= 4 && t.at(2) == u"flags")
                    op.methodFlags = parseInt(t.at(3), line);
            } else if (k == u"param") {
                // param NAME 'OPTIONS' flags N   (for the operation above)
                need(3);
                if (iface->ops.isEmpty())
                    fail(line, QStringLiteral("param before any op"));
                ParamReg r{t.at(1), unquote(t.at(2)), 0};
                if (t.size() >= 5 && t.at(3) == u"flags")
                    r.flags = parseInt(t.at(4), line);
                iface->ops.last().regs << r;
            } else {
                fail(line, QStringLiteral("unknown interface line %1").arg(k));
            }
            continue;
        }
        if (k == u"module") {
            need(2);
            m.name = t.at(1);
        } else if (k == u"setting") {
            need(3);
            const QString key = t.at(1);
            m.settings.insert(key, overrides.value(m.name + u'.' + key, unquote(t.at(2))));
            if (t.size() > 3 && t.at(3) == u"placeholder" &&
                !overrides.contains(m.name + u'.' + key))
                m.placeholders.insert(key);
        } else if (k == u"xmlns") {
            need(3);
            m.xmlns.insert(t.at(1), expand(m, unquote(t.at(2)), line));
        } else if (k == u"rule") {
            need(3);
            if (!m.rules.contains(t.at(1)))
                fail(line, QStringLiteral("unknown rule %1").arg(t.at(1)));
            m.rules[t.at(1)] = parseInt(t.at(2), line);
        } else if (k == u"class" || k == u"published") {
            // class NAME NS [xml X] [element E] [count N] [for MODULE...], members, end
            // published NAME NS [xml X] [element E] count N [for MODULE...]   (no body)
            const bool published = k == u"published";
            if (!forThisModule()) {
                skipping = !published;
                continue;
            }
            Class c;
            takeXml(c.xml);
            takeWord("element", c.element);
            QString count;
            takeWord("count", count);
            need(3);
            if (t.size() != 3)
                fail(line, QStringLiteral("unknown words after %1").arg(t.at(2)));
            c.name = t.at(1);
            c.ns = nsValue(m, t.at(2), line);
            c.line = line;
            c.published = published;
            if (!count.isEmpty())
                c.count = parseInt(count, line);
            if (published && c.count < 0)
                fail(line, QStringLiteral("published needs its member count"));
            m.order << Decl{'c', int(m.classes.size())};
            m.classes << c;
            if (!published)
                cls = &m.classes.last();
        } else if (k == u"element") {
            need(3);
            Class c;
            c.name = t.at(1);
            c.base = t.at(2);
            c.line = line;
            m.order << Decl{'e', int(m.classes.size())};
            m.classes << c;
        } else if (k == u"array") {
            if (!forThisModule())
                continue;
            Array a;
            takeXml(a.xml);
            need(4);
            a.name = t.at(1);
            a.ns = nsValue(m, t.at(2), line);
            a.item = t.at(3);
            a.line = line;
            m.order << Decl{'a', int(m.arrays.size())};
            m.arrays << a;
        } else if (k == u"enum") {
            if (!forThisModule())
                continue;
            Enum e;
            takeXml(e.xml);
            need(4);
            e.name = t.at(1);
            e.ns = nsValue(m, t.at(2), line);
            e.members = t.mid(3);
            e.line = line;
            m.order << Decl{'n', int(m.enums.size())};
            m.enums << e;
        } else if (k == u"simple") {
            if (!forThisModule())
                continue;
            Simple s;
            takeXml(s.xml);
            need(4);
            s.name = t.at(1);
            s.ns = nsValue(m, t.at(2), line);
            s.base = t.at(3);
            s.line = line;
            m.order << Decl{'s', int(m.simples.size())};
            m.simples << s;
        } else if (k == u"interface") {
            need(3);
            Interface i;
            i.name = t.at(1);
            i.guid = t.at(2);
            i.line = line;
            m.interfaces << i;
            iface = &m.interfaces.last();
        } else {
            fail(line, QStringLiteral("unknown line %1").arg(k));
        }
    }
    if (cls)
        fail(cls->line, QStringLiteral("class %1 has no end").arg(cls->name));
    if (m.name.isEmpty())
        fail(1, QStringLiteral("no module line"));
    // Element classes declared with their types are registered after every type, so that
    // a lookup by namespace and XML name finds the complex-type class.
    const qsizetype classCount = m.classes.size();
    for (qsizetype i = 0; i < classCount; ++i) {
        if (m.classes[i].element.isEmpty())
            continue;
        Class e;
        e.name = m.classes[i].element;
        e.base = m.classes[i].name;
        e.line = m.classes[i].line;
        m.order << Decl{'e', int(m.classes.size())};
        m.classes << e;
    }
    return m;
}

} // namespace korva::soapgen
