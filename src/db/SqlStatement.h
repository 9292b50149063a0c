#pragma once
// Parsing of statement text for named parameters.
//
// A parameter is a colon followed by a name (letters, digits, '_', '$', '#'; ":1" style
// names are allowed) outside string literals, quoted identifiers and comments. "::"
// (a PostgreSQL cast) and ":=" (a PL/SQL assignment) are not parameters. Comments are
// removed from the text sent to the server: drivers scan for placeholders themselves and
// do not skip comments, so a colon in a comment would break them.
//
// Each occurrence becomes a positional "?" in the text sent to the server; `occurrences`
// lists, in order, the parameter name of each "?". A name used several times is one
// parameter bound once, its value repeated for each occurrence.
//
// `numberedText` is the same text with PostgreSQL's own placeholders: each occurrence
// becomes "$k", k being the name's position in `names` from 1, so a name used several
// times is one server parameter. It is for statements that go to the server through
// libpq itself rather than through Qt's driver.

#include <QString>
#include <QStringList>

namespace korva::db {

struct ParsedStatement {
    QString text;            // comments removed, parameters replaced by '?'
    QStringList names;       // distinct parameter names in order of first use, as written
    QStringList occurrences; // one entry per '?' in text, the parameter's name
    QString numberedText;    // as text, with "$k" in place of each '?'
};

// Parameter names compare case-insensitively, as the suite's query objects do.
ParsedStatement parseStatement(const QString& sql);

} // namespace korva::db
