// Named-parameter parsing of statement text (no database involved).

#include <db/SqlStatement.h>

#include <QTest>

using korva::db::parseStatement;

// Pins how parseStatement turns named parameters such as :a into positional ones. One pass over a
// text yields four results: the text with '?' marks, the text with $1, $2 and so on, the distinct
// names, and the name behind each mark in order. Two table-driven tests cover them, numbered() for
// the $n form and parse() for the other three. Many rows deal with colons that are not parameters:
// in literals, quoted identifiers, comments, casts and assignments.
class tst_SqlStatement : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void parse_data();
    void parse();
    void numbered_data();
    void numbered();
};

void tst_SqlStatement::numbered_data() {
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("numbered");
    // Names match without regard to case, so :a and :A share $1, and :c, the second distinct name,
    // gets $2.
    QTest::newRow("a name used twice is one parameter")
        << "select * from t where a = :a or b = :A or c = :c"
        << "select * from t where a = $1 or b = $1 or c = $2";
    QTest::newRow("question mark and colon in a literal") << "select 'why? :x' from t where c = :c"
                                                          << "select 'why? :x' from t where c = $1";
    // The '::' of a cast stays as it is. The comment becomes one blank, which with the blanks
    // around it makes the three in the expected text.
    QTest::newRow("cast and comment") << "select :v::int /* :w */ from t"
                                      << "select $1::int   from t";
}

void tst_SqlStatement::numbered() {
    QFETCH(QString, sql);
    QFETCH(QString, numbered);
    QCOMPARE(parseStatement(sql).numberedText, numbered);
}

// The columns names and occurrences differ when a name is repeated: names lists it once,
// occurrences once for each '?' in text, which is what positional binding needs.
void tst_SqlStatement::parse_data() {
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("occurrences");

    const QStringList none;
    QTest::newRow("two names") << "select * from t where a = :a and b = :b"
                               << "select * from t where a = ? and b = ?" << QStringList{"a", "b"}
                               << QStringList{"a", "b"};
    QTest::newRow("no parameters") << "select 1 from t"
                                   << "select 1 from t" << none << none;
    QTest::newRow("name in literal")
        << "select ':x' || :y from t"
        << "select ':x' || ? from t" << QStringList{"y"} << QStringList{"y"};
    // A doubled quote does not end the literal, so :s and :x stay inside it and :c alone is
    // replaced. The next row shows the same rule for double quotes.
    QTest::newRow("doubled quote in literal")
        << "select 'it'':s :x''' from t where c = :c"
        << "select 'it'':s :x''' from t where c = ?" << QStringList{"c"} << QStringList{"c"};
    QTest::newRow("quoted identifier")
        << "select \"we:ird\"\":x\" from t where c = :c"
        << "select \"we:ird\"\":x\" from t where c = ?" << QStringList{"c"} << QStringList{"c"};
    // A literal that is never closed runs to the end of the text, so :b is left alone and no error
    // is raised.
    QTest::newRow("unterminated literal")
        << "select :a, 'open :b"
        << "select ?, 'open :b" << QStringList{"a"} << QStringList{"a"};
    // The comment gives way to one blank but its line break is kept, so 'from' still starts a new
    // line.
    QTest::newRow("line comment") << "select 1 -- note: :x\nfrom t where c = :c"
                                  << "select 1  \nfrom t where c = ?" << QStringList{"c"}
                                  << QStringList{"c"};
    QTest::newRow("line comment at the end")
        << "select :a -- :b"
        << "select ?  " << QStringList{"a"} << QStringList{"a"};
    QTest::newRow("block comment")
        << "select /* :x: y */ c from t where c = :c"
        << "select   c from t where c = ?" << QStringList{"c"} << QStringList{"c"};
    QTest::newRow("block comment over lines")
        << "select c\n/* Clausula\n WHERE :w */\nwhere c = :c"
        << "select c\n \nwhere c = ?" << QStringList{"c"} << QStringList{"c"};
    QTest::newRow("unterminated block comment")
        << "select :a /* :b"
        << "select ?  " << QStringList{"a"} << QStringList{"a"};
    QTest::newRow("comment marks in literal")
        << "select '-- /*', :a from t"
        << "select '-- /*', ? from t" << QStringList{"a"} << QStringList{"a"};
    // An apostrophe in a comment must not open a literal; if it did, :c would be taken for literal
    // text and never be replaced.
    QTest::newRow("quote in comments")
        << "select :a -- it's\nfrom t /* don't */ where c = :c"
        << "select ?  \nfrom t   where c = ?" << QStringList{"a", "c"} << QStringList{"a", "c"};
    QTest::newRow("minus is not a comment")
        << "select :a - :b"
        << "select ? - ?" << QStringList{"a", "b"} << QStringList{"a", "b"};
    QTest::newRow("cast") << "select :d::date, x::text from t"
                          << "select ?::date, x::text from t" << QStringList{"d"}
                          << QStringList{"d"};
    // A colon followed by '=' is an assignment. In y:=:w the first colon is therefore copied and
    // the second starts a parameter.
    QTest::newRow("assignment") << "begin x := :v; y:=:w; end;"
                                << "begin x := ?; y:=?; end;" << QStringList{"v", "w"}
                                << QStringList{"v", "w"};
    QTest::newRow("numbered") << "select :1, :2 from dual"
                              << "select ?, ? from dual" << QStringList{"1", "2"}
                              << QStringList{"1", "2"};
    // The first spelling wins: all three marks are reported as Empresa, whatever case the text
    // uses later.
    QTest::newRow("repeated, any case")
        << "select :Empresa, :EMPRESA from t where e = :empresa"
        << "select ?, ? from t where e = ?" << QStringList{"Empresa"}
        << QStringList{"Empresa", "Empresa", "Empresa"};
    // Names are listed by first appearance, not alphabetically, and :B counts as another b.
    QTest::newRow("occurrence order")
        << "where a = :b or c = :a or d = :B"
        << "where a = ? or c = ? or d = ?" << QStringList{"b", "a"} << QStringList{"b", "a", "b"};
    // Letters with accents, digits, '_', '$' and '#' all belong to a name.
    QTest::newRow("name characters") << "select :data_ini$1#x, :código"
                                     << "select ?, ?" << QStringList{"data_ini$1#x", "código"}
                                     << QStringList{"data_ini$1#x", "código"};
    QTest::newRow("right after operators")
        << "where (c=:a)and d in(:b,:c)"
        << "where (c=?)and d in(?,?)" << QStringList{"a", "b", "c"} << QStringList{"a", "b", "c"};
    // A colon right after a letter or digit starts no parameter, so 12:30 survives although :1 is
    // a valid name elsewhere.
    QTest::newRow("colon after a name") << "select 12:30, a:b from t"
                                        << "select 12:30, a:b from t" << none << none;
    QTest::newRow("lone colon") << "select : from t"
                                << "select : from t" << none << none;
}

// Compares the three results in turn; the first mismatch ends the row.
void tst_SqlStatement::parse() {
    QFETCH(QString, sql);
    QFETCH(QString, text);
    QFETCH(QStringList, names);
    QFETCH(QStringList, occurrences);

    const korva::db::ParsedStatement p = parseStatement(sql);
    QCOMPARE(p.text, text);
    QCOMPARE(p.names, names);
    QCOMPARE(p.occurrences, occurrences);
}

QTEST_GUILESS_MAIN(tst_SqlStatement)
#include "tst_sqlstatement.moc"
