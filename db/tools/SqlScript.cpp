/*
 * Splits an SQL script into statements, runs them in order on a connection, and loads scripts
 * built into the program as Qt resources. The splitter reads the text once from left to right,
 * dropping comments and copying quoted parts whole, so a semicolon inside them does not end a
 * statement. It keeps a line count all the way, which runSqlScript uses to say where a failed
 * statement begins.
 */
#include "SqlScript.h"

#include <QFile>
#include <QSqlError>
#include <QSqlQuery>

#include <stdexcept>

namespace korva::dbtools {

namespace {

bool isIdentChar(QChar c) {
    return c.isLetterOrNumber() || c == u'_' || c == u'$';
}

// The line given is where the open part begins, since the count moves on only after a part has
// been read to its end.
[[noreturn]] void openAtEnd(const char* what, int line) {
    throw std::runtime_error(QStringLiteral("SQL script: %1 opened on line %2 is not closed")
                                 .arg(QLatin1String(what))
                                 .arg(line)
                                 .toStdString());
}

// The tag of a dollar quote starting at i ("$$" or "$name$"), or empty when there is none.
QString dollarTagAt(const QString& s, qsizetype i) {
    // A dollar sign right after an identifier character belongs to that name, as in a$b$, and
    // opens no quote.
    if (s.at(i) != u'$' || (i > 0 && isIdentChar(s.at(i - 1))))
        return {};
    qsizetype j = i + 1;
    if (j < s.size() && (s.at(j).isDigit()))
        return {}; // $1 is a positional parameter
    while (j < s.size() && (s.at(j).isLetterOrNumber() || s.at(j) == u'_'))
        ++j;
    // For $fn$ this returns all four characters, both dollar signs included, ready to be searched
    // for as the closing mark.
    if (j < s.size() && s.at(j) == u'$')
        return s.mid(i, j - i + 1);
    return {};
}

QString firstLine(const QString& statement) {
    return statement.section(u'\n', 0, 0).trimmed();
}

} // namespace

QList<ScriptStatement> splitSqlScript(const QString& script) {
    QList<ScriptStatement> out;
    QString current;
    int line = 1;
    int startLine = 0; // line of the current statement's first character, 0 before it

    // Blank text is dropped, so ";;" or a comment alone gives no statement.
    auto finish = [&] {
        const QString text = current.trimmed();
        if (!text.isEmpty())
            out.append({text, startLine});
        current.clear();
        startLine = 0;
    };
    // Records the start line before counting the piece's own breaks, so a literal over several
    // lines is placed at its first. Comments do not pass through here and never set the start.
    auto take = [&](const QString& piece) {
        if (startLine == 0 && !piece.trimmed().isEmpty())
            startLine = line;
        current += piece;
        line += static_cast<int>(piece.count(u'\n'));
    };

    const qsizetype n = script.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = script.at(i);
        const QChar next = i + 1 < n ? script.at(i + 1) : QChar();
        if (c == u'-' && next == u'-') {
            qsizetype end = script.indexOf(u'\n', i);
            if (end < 0)
                end = n;
            i = end; // the line break itself stays
        } else if (c == u'/' && next == u'*') {
            const qsizetype end = script.indexOf(QLatin1String("*/"), i + 2);
            if (end < 0)
                openAtEnd("comment", line);
            const QString comment = script.mid(i, end + 2 - i);
            // Keep the comment's line breaks so that line numbers stay right.
            const auto breaks = comment.count(u'\n');
            current += breaks ? QString(breaks, u'\n') : QStringLiteral(" ");
            line += static_cast<int>(breaks);
            i = end + 2;
        } else if (c == u'\'') {
            // The E counts as a prefix only when it stands alone; in name'x' it ends a word and
            // backslashes stay ordinary.
            const bool escapes = i > 0 && (script.at(i - 1) == u'E' || script.at(i - 1) == u'e') &&
                                 (i < 2 || !isIdentChar(script.at(i - 2)));
            qsizetype j = i + 1;
            for (;;) {
                // Also catches a jump of two that went past the end.
                if (j >= n)
                    openAtEnd("string literal", line);
                if (escapes && script.at(j) == u'\\') {
                    j += 2;
                    continue;
                }
                if (script.at(j) == u'\'') {
                    // Two quotes in a row stand for one inside the literal: 'it''s' is read as a
                    // single piece.
                    if (j + 1 < n && script.at(j + 1) == u'\'') {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            take(script.mid(i, j + 1 - i));
            i = j + 1;
        } else if (c == u'"') {
            // A doubled quote inside closes and reopens, which reads the same.
            const qsizetype end = script.indexOf(u'"', i + 1);
            if (end < 0)
                openAtEnd("quoted identifier", line);
            take(script.mid(i, end + 1 - i));
            i = end + 1;
        } else if (c == u'$' && !dollarTagAt(script, i).isEmpty()) {
            const QString tag = dollarTagAt(script, i);
            // Only the same tag closes the body, so one opened with $fn$ may contain $$.
            const qsizetype end = script.indexOf(tag, i + tag.size());
            if (end < 0)
                openAtEnd("dollar-quoted body", line);
            take(script.mid(i, end + tag.size() - i));
            i = end + tag.size();
        } else if (c == u';') {
            finish();
            ++i;
        } else {
            take(QString(c));
            ++i;
        }
    }
    // The last statement needs no semicolon.
    finish();
    return out;
}

void runSqlScript(QSqlDatabase& db, const QString& script, const QString& scriptName) {
    // The whole script is split first, so an unclosed quote throws before any statement has run.
    const QList<ScriptStatement> statements = splitSqlScript(script);
    for (const ScriptStatement& st : statements) {
        QSqlQuery q(db);
        if (!q.exec(st.text)) {
            // Stops at the first failure. No transaction is started here, so keeping or undoing
            // the earlier statements is up to the caller.
            throw std::runtime_error(QStringLiteral("%1, line %2: %3: %4")
                                         .arg(scriptName)
                                         .arg(st.line)
                                         .arg(firstLine(st.text), q.lastError().text())
                                         .toStdString());
        }
    }
}

QString bundledScript(const QString& path) {
    // The path is relative to this resource folder.
    QFile f(QStringLiteral(":/korva/db/") + path);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error(QStringLiteral("SQL script %1 is not in the library's resources")
                                     .arg(path)
                                     .toStdString());
    return QString::fromUtf8(f.readAll());
}

} // namespace korva::dbtools
