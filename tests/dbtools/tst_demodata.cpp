// The demo plant: what it must hold, its determinism across runs and backends, and the
// per-lot routines of the slaughter-lot query on both backends.

#include "DbSchema.h"
#include "DemoData.h"
#include "TestBackends.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>

#include <stdexcept>

using korva::db::Backend;
using korva::dbtools::DemoOptions;
using korva::test::ScratchDatabase;

// Fills scratch databases with generateDemoData and queries the outcome. Some tests look for the
// features and the consistency that the slaughter-lot report depends on, others dump tables as
// sorted text to compare runs, seeds and backends, and two check that generation is refused
// without leaving changes behind. The last two run the per-lot routines, first against a small
// hand-written fixture with known answers and then against the whole demo plant on both backends.
// A schema has to be installed before data is generated, and a filled one is not filled twice.
class tst_DemoData : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void requiredFeatures_data() { korva::test::addBackendRows(); }
    void requiredFeatures();
    void consistentLots();
    void defaultsStartTomorrow();
    void sameSeedSameRows();
    void sameSeedOnBothBackends();
    void refusesFilledSchema();
    void rejectsBadOptions();
    void lotFunctions_data() { korva::test::addBackendRows(); }
    void lotFunctions();
    void lotFunctionsAgreeOnDemoPlant();
};

namespace {

// Seed, first day, number of days and lots per day. The figures in requiredFeatures() follow from
// these: 5 x 60 = 300 lots, dated 16 to 20 December 2026.
const DemoOptions kOptions{20261215, QDate(2026, 12, 16), 5, 60};

QVariant scalar(QSqlDatabase& db, const QString& sql) {
    QSqlQuery q(db);
    // Throws because the QtTest macros return without a value and so cannot be used here. The
    // message includes the SQL, as many tests run dozens of queries.
    if (!q.exec(sql))
        throw std::runtime_error(
            QString(sql + QStringLiteral(": ") + q.lastError().text()).toStdString());
    return q.next() ? q.value(0) : QVariant();
}

// Suited to count queries, which always give a row. For other queries a null or a missing row
// would also read as 0.
int count(QSqlDatabase& db, const QString& sql) {
    return scalar(db, sql).toInt();
}

// One value as text that reads the same from both backends: SQLite gives dates as text and
// whole NUMERIC values as integers, PostgreSQL gives dates and numerics their own types.
QString normalized(const QVariant& v) {
    // Comes first so that a null never looks like an empty text or a zero in a dump.
    if (v.isNull())
        return QStringLiteral("<null>");
    switch (v.typeId()) {
    case QMetaType::QDate:
        return v.toDate().toString(Qt::ISODate);
    case QMetaType::QDateTime:
        return v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // Whole numbers and doubles take the same path, so an integer 7 and a double 7.0 both become
    // '7'. Fifteen significant digits hide rounding noise in the last places; a longer whole
    // number would be rounded.
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return QString::number(v.toDouble(), 'g', 15);
    // SQLite's dates arrive here as text and pass unchanged, so they match only if they are stored
    // in the very forms written above, such as 2026-12-16.
    default:
        return v.toString();
    }
}

// The rows of a table, one line each, sorted.
QStringList dump(QSqlDatabase& db, const QString& table) {
    QSqlQuery q(db);
    // Asks for NUMERIC values as doubles. Delivered as text, a value such as 7.00 would pass
    // through normalized() unchanged and differ from 7. It is set before exec so that it applies
    // to this result.
    q.setNumericalPrecisionPolicy(QSql::LowPrecisionDouble);
    // With select * the values follow the order in which the columns were declared, so dumps of
    // two backends agree only if both schemas declare them in the same order.
    if (!q.exec(QStringLiteral("select * from ") + table))
        throw std::runtime_error(q.lastError().text().toStdString());
    QStringList rows;
    while (q.next()) {
        QStringList values;
        for (int i = 0; i < q.record().count(); ++i)
            values << normalized(q.value(i));
        rows << values.join(u'|');
    }
    // The query has no order by, and the backends may return rows in different orders. Sorting the
    // finished lines here also keeps the result free of database collations.
    rows.sort();
    return rows;
}

// The tables compareDumps() goes through. One that is not listed, such as korva_pec.curral, is not
// compared.
const QStringList kDumpedTables = {
    "korva_fis.empresa",           "korva_ven.entidade",          "korva_pec.propriedade_rural",
    "korva_pec.ordem_compra_gado", "korva_pec.recebimento_gado",  "korva_pec.gta",
    "korva_pec.lote_abate",        "korva_pec.lote_abate_curral", "korva_pec.acerto",
    "korva_pec.acerto_devolucao",  "korva.mensagem_erro",         "korva.config_korva",
};

// Compares the dumps table by table and names the first differing row.
void compareDumps(QSqlDatabase& a, QSqlDatabase& b) {
    // A failed QVERIFY2 marks the test as failed but returns from this function only, so the
    // caller carries on with its next line.
    for (const QString& table : kDumpedTables) {
        const QStringList ra = dump(a, table);
        const QStringList rb = dump(b, table);
        // Two empty tables would compare equal and prove nothing, so each dump must hold at least
        // one row.
        QVERIFY2(!ra.isEmpty(), qPrintable(table));
        // Covers the rows both dumps have and leaves the sizes for afterwards, so that a failure
        // shows the two differing lines and not merely the table's name.
        for (qsizetype i = 0; i < std::min(ra.size(), rb.size()); ++i)
            QVERIFY2(ra.at(i) == rb.at(i), qPrintable(table + u'\n' + ra.at(i) + u'\n' + rb.at(i)));
        QVERIFY2(ra.size() == rb.size(), qPrintable(table));
    }
}

// The head of a lot and category against the returns of its order for that category:
// the lot counts of the report, before and after returns.
const char* const kLotCategoryBalance =
    "select l.id_lote_abate, i.id_especie_gado, "
    "       sum(c.quantidade + c.quantidade_morto + c.quantidade_rejeitado "
    "           + c.quantidade_emergencia) as head, "
    "       (select sum(ad.quantidade) from korva_pec.acerto ac "
    "          join korva_pec.acerto_devolucao ad on ad.id_acerto = ac.id_acerto "
    "         where ac.id_ordem_compra_gado = l.id_ordem_compra_gado "
    "           and ad.id_especie_gado = i.id_especie_gado) as returned "
    "  from korva_pec.lote_abate l "
    "  join korva_pec.lote_abate_curral c on c.id_lote_abate = l.id_lote_abate "
    "  join korva_pec.item_recebimento_gado i "
    "    on i.id_item_recebimento_gado = c.id_item_recebimento_gado "
    " group by l.id_lote_abate, l.id_ordem_compra_gado, i.id_especie_gado";

// One scratch database on each backend. Constructing it opens both, so tests check that PostgreSQL
// is available before they declare one.
struct ScratchPair {
    ScratchDatabase sqlite{Backend::SQLite};
    ScratchDatabase pg{Backend::PostgreSQL};
};

} // namespace

// Generates the standard plant on the backend of the row and asks for each case that the report
// must be able to show. Most checks demand at least one row of a kind; the exact figures come from
// kOptions or from fixed demo content.
void tst_DemoData::requiredFeatures() {
    KORVA_SCRATCH_DATABASE(scratch);
    QSqlDatabase& db = scratch.db();
    korva::dbtools::installSchema(db);
    QElapsedTimer timer;
    timer.start();
    korva::dbtools::generateDemoData(db, kOptions);
    qInfo("demo plant of %d days x %d lots: %lld ms", kOptions.days, kOptions.lotsPerDay,
          timer.elapsed());

    QCOMPARE(count(db, "select count(*) from korva_pec.lote_abate"), 300);
    // Five distinct days between the 16th and the 20th leave no day without lots.
    QCOMPARE(count(db, "select count(distinct data) from korva_pec.lote_abate"), 5);
    QCOMPARE(normalized(scalar(db, "select min(data) from korva_pec.lote_abate")),
             QStringLiteral("2026-12-16"));
    QCOMPARE(normalized(scalar(db, "select max(data) from korva_pec.lote_abate")),
             QStringLiteral("2026-12-20"));
    QVERIFY(count(db, "select count(*) from korva_fis.empresa") >= 3);
    QCOMPARE(scalar(db, "select razao_social from korva_fis.empresa where codigo_empresa = 1")
                 .toString(),
             QStringLiteral("Frigorífico São João Ltda"));
    QCOMPARE(count(db, "select count(distinct uf) from korva_pec.municipio"), 7);

    // Head of both sexes in pens; destinations as the report prints them.
    QCOMPARE(count(db, "select count(distinct s.sexo) from korva_pec.lote_abate_curral c "
                       "join korva_pec.item_recebimento_gado i on i.id_item_recebimento_gado = "
                       "c.id_item_recebimento_gado join korva_pec.especie_gado s on "
                       "s.id_especie_gado = i.id_especie_gado"),
             2);
    QCOMPARE(
        scalar(db, "select descricao from korva_pec.destino_abate where sigla = 'UE'").toString(),
        QStringLiteral("União Europeia"));
    // Both kinds of lot must occur, with and without a destination, so that the report meets the
    // null as well.
    QVERIFY(count(db, "select count(*) from korva_pec.lote_abate where id_destino_abate is null") >
            0);
    QVERIFY(count(db, "select count(*) from korva_pec.lote_abate where id_destino_abate is not "
                      "null") > 0);

    // Returns equal to and above a lot's head of a category, and ordinary ones below it.
    const QString balance = QString::fromLatin1(kLotCategoryBalance);
    // A lot and category without returns has a null in returned, which satisfies none of these
    // three comparisons. Each line thus needs a real return: for 20 head, say, one of 20, one
    // above and one below.
    QVERIFY(count(db, "select count(*) from (" + balance + ") b where returned = head") > 0);
    QVERIFY(count(db, "select count(*) from (" + balance + ") b where returned > head") > 0);
    QVERIFY(count(db, "select count(*) from (" + balance + ") b where returned < head") > 0);

    QVERIFY(
        count(db, "select count(*) from korva_pec.lote_abate_curral where quantidade_morto > 0") >
        0);
    QVERIFY(
        count(db,
              "select count(*) from korva_pec.lote_abate_curral where quantidade_rejeitado > 0") >
        0);
    QVERIFY(
        count(db,
              "select count(*) from korva_pec.lote_abate_curral where quantidade_emergencia > 0") >
        0);
    QVERIFY(count(db, "select count(*) from korva_pec.lote_abate where rastreado = 1") > 0);
    QVERIFY(
        count(
            db,
            "select count(*) from korva_pec.lote_abate where id_entidade_pecuarista is not null") >
        0);
    QVERIFY(count(db, "select count(*) from korva_pec.ordem_compra_gado where "
                      "id_entidade_proprietario is null") > 0);
    QVERIFY(count(db, "select count(*) from korva_pec.recebimento_gado where tempo_viagem > 0") >
            0);
    // Counts the receipts that have no GTA, so 0 means each receipt has at least one.
    QCOMPARE(count(db, "select count(*) from korva_pec.recebimento_gado r where not exists "
                       "(select 1 from korva_pec.gta g where g.id_recebimento_gado = "
                       "r.id_recebimento_gado)"),
             0);
    QCOMPARE(count(db, "select count(*) from korva.config_korva"), 1);
    // isValid() asks whether a row was found; scalar() gives an invalid QVariant when there is
    // none.
    QVERIFY(scalar(db, "select mensagem from korva.mensagem_erro where codigo = 'ORA-00001'")
                .isValid());
}

// Most queries here count violations, so the expected result is 0. It runs on SQLite alone;
// sameSeedOnBothBackends() ties the PostgreSQL rows to these.
void tst_DemoData::consistentLots() {
    // Rows the report joins must fit together, or lots drop out of it silently.
    ScratchDatabase scratch(Backend::SQLite);
    QVERIFY2(scratch.isValid(), qPrintable(scratch.errorString()));
    QSqlDatabase& db = scratch.db();
    korva::dbtools::installSchema(db);
    korva::dbtools::generateDemoData(db, kOptions);

    // A lot without a pen record would vanish from an inner join with the pens.
    QCOMPARE(count(db, "select count(*) from korva_pec.lote_abate l where not exists (select 1 "
                       "from korva_pec.lote_abate_curral c where c.id_lote_abate = "
                       "l.id_lote_abate)"),
             0);
    // Every pen record's item comes with a receipt of the lot's own order.
    QCOMPARE(count(db, "select count(*) from korva_pec.lote_abate_curral c "
                       "join korva_pec.lote_abate l on l.id_lote_abate = c.id_lote_abate "
                       "join korva_pec.item_recebimento_gado i on i.id_item_recebimento_gado = "
                       "c.id_item_recebimento_gado "
                       "join korva_pec.recebimento_gado re on re.id_recebimento_gado = "
                       "i.id_recebimento_gado "
                       "where re.id_ordem_compra_gado <> l.id_ordem_compra_gado"),
             0);
    // Pens hold each item's head exactly, and belong to the lot's plant.
    QCOMPARE(count(db, "select count(*) from korva_pec.item_recebimento_gado i where quantidade "
                       "<> (select sum(quantidade + quantidade_morto + quantidade_rejeitado + "
                       "quantidade_emergencia) from korva_pec.lote_abate_curral c where "
                       "c.id_item_recebimento_gado = i.id_item_recebimento_gado)"),
             0);
    // A lot carries no plant of its own. It is reached through the lot's order and compared with
    // the plant that owns the pen.
    QCOMPARE(count(db, "select count(*) from korva_pec.lote_abate_curral c "
                       "join korva_pec.lote_abate l on l.id_lote_abate = c.id_lote_abate "
                       "join korva_pec.ordem_compra_gado o on o.id_ordem_compra_gado = "
                       "l.id_ordem_compra_gado "
                       "join korva_pec.curral cu on cu.id_curral = c.id_curral "
                       "where cu.codigo_empresa <> o.codigo_empresa"),
             0);
    // Lot numbers and slaughter sequences run 1..n per plant and day.
    QCOMPARE(count(db, "select count(*) from (select o.codigo_empresa, l.data, count(*) n, "
                       "count(distinct l.numero_lote) dn, min(l.numero_lote) mn, "
                       "max(l.numero_lote) mx, count(distinct l.sequencia) ds, "
                       "min(l.sequencia) ms, max(l.sequencia) xs from korva_pec.lote_abate l "
                       "join korva_pec.ordem_compra_gado o on o.id_ordem_compra_gado = "
                       "l.id_ordem_compra_gado group by o.codigo_empresa, l.data) g "
                       "where dn <> n or mn <> 1 or mx <> n or ds <> n or ms <> 1 or xs <> n"),
             0);
    // At least one lot must be slaughtered out of numeric order; otherwise sorting by the wrong
    // one of the two columns would go unnoticed.
    QVERIFY(count(db, "select count(*) from korva_pec.lote_abate where sequencia <> numero_lote") >
            0);
}

// Leaves seed and first day at their defaults and sets just the size, 2 days of 4 lots, hence 8
// lots. The earliest one must be dated the day after the current date.
void tst_DemoData::defaultsStartTomorrow() {
    ScratchDatabase scratch(Backend::SQLite);
    QVERIFY2(scratch.isValid(), qPrintable(scratch.errorString()));
    korva::dbtools::installSchema(scratch.db());
    DemoOptions o;
    o.days = 2;
    o.lotsPerDay = 4;
    korva::dbtools::generateDemoData(scratch.db(), o);
    QCOMPARE(normalized(scalar(scratch.db(), "select min(data) from korva_pec.lote_abate")),
             QDate::currentDate().addDays(1).toString(Qt::ISODate));
    QCOMPARE(count(scratch.db(), "select count(*) from korva_pec.lote_abate"), 8);
}

// Uses three databases: a and b get the same options, c differs in nothing but the seed.
void tst_DemoData::sameSeedSameRows() {
    ScratchDatabase a(Backend::SQLite), b(Backend::SQLite), c(Backend::SQLite);
    for (ScratchDatabase* s : {&a, &b, &c}) {
        QVERIFY2(s->isValid(), qPrintable(s->errorString()));
        korva::dbtools::installSchema(s->db());
    }
    korva::dbtools::generateDemoData(a.db(), kOptions);
    korva::dbtools::generateDemoData(b.db(), kOptions);
    DemoOptions other = kOptions;
    // The neighbouring seed is enough to ask for different data; the other options stay equal, so
    // a difference can come from the seed alone.
    other.seed += 1;
    korva::dbtools::generateDemoData(c.db(), other);

    compareDumps(a.db(), b.db());
    // One differing row is enough here, whereas compareDumps() above demands that all rows agree.
    QVERIFY(dump(a.db(), "korva_pec.lote_abate") != dump(c.db(), "korva_pec.lote_abate"));
}

// Generates the plant with equal options on SQLite and PostgreSQL and compares the dumps. This is
// why normalized() has to level out the types of the two drivers.
void tst_DemoData::sameSeedOnBothBackends() {
    KORVA_SKIP_UNLESS_AVAILABLE(Backend::PostgreSQL);
    ScratchPair s;
    QVERIFY2(s.sqlite.isValid(), qPrintable(s.sqlite.errorString()));
    QVERIFY2(s.pg.isValid(), qPrintable(s.pg.errorString()));
    for (ScratchDatabase* d : {&s.sqlite, &s.pg}) {
        korva::dbtools::installSchema(d->db());
        korva::dbtools::generateDemoData(d->db(), kOptions);
    }
    compareDumps(s.sqlite.db(), s.pg.db());
}

// A second run on a filled schema must throw, and the lots must read the same before and after it.
void tst_DemoData::refusesFilledSchema() {
    ScratchDatabase scratch(Backend::SQLite);
    QVERIFY2(scratch.isValid(), qPrintable(scratch.errorString()));
    korva::dbtools::installSchema(scratch.db());
    DemoOptions small = kOptions;
    small.days = 1;
    small.lotsPerDay = 5;
    korva::dbtools::generateDemoData(scratch.db(), small);
    // Taken between the two runs; comparing the rows and not just their number would also reveal
    // changed values.
    const QStringList before = dump(scratch.db(), "korva_pec.lote_abate");
    QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                             korva::dbtools::generateDemoData(scratch.db(), small));
    QCOMPARE(dump(scratch.db(), "korva_pec.lote_abate"), before);
}

// Tries zero days and zero lots per day, one at a time.
void tst_DemoData::rejectsBadOptions() {
    ScratchDatabase scratch(Backend::SQLite);
    QVERIFY2(scratch.isValid(), qPrintable(scratch.errorString()));
    korva::dbtools::installSchema(scratch.db());
    DemoOptions o = kOptions;
    o.days = 0;
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, korva::dbtools::generateDemoData(scratch.db(), o));
    // Restores the good values first, so that the next failure can come from lotsPerDay alone.
    o = kOptions;
    o.lotsPerDay = 0;
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, korva::dbtools::generateDemoData(scratch.db(), o));
    // No company may be left behind: a refused call has to leave the schema as empty as it was.
    QCOMPARE(count(scratch.db(), "select count(*) from korva_fis.empresa"), 0);
}

// Runs each routine for three hand-made lots and compares the texts with answers that can be
// worked out from the fixture.
void tst_DemoData::lotFunctions() {
    KORVA_SCRATCH_DATABASE(scratch);
    korva::dbtools::installSchema(scratch.db());
    // Order 1 (farm 1, farmer 1) has two trucks: receipt 1 (GTAs B-000200 and A-000100,
    // items in lot 1's pens 10 and 9) and receipt 2 (GTA C-000300, items in lot 2).
    // Lot 1 names its own farmer and farm; lot 2 takes the order's. Order 2 has no farmer
    // and its lot no pens.
    const QStringList fixture = {
        "insert into korva_fis.empresa (codigo_empresa, razao_social) values (1, 'Plant')",
        "insert into korva_ven.entidade (id_entidade, nome, tipo_pessoa) values "
        "(1, 'JOSÉ DA SILVA', 'F'), (2, 'MARIA SOUZA', 'F')",
        "insert into korva_pec.municipio values (1, 'CORUMBÁ', 'MS'), (2, 'JUÍNA', 'MT')",
        "insert into korva_pec.propriedade_rural (id_propriedade_rural, nome, id_entidade, "
        "id_municipio) values (1, 'FAZENDA A', 1, 1), (2, 'FAZENDA B', 2, 2)",
        "insert into korva_pec.especie_gado values (1, 'BOI', 'M'), (4, 'VACA', 'F')",
        "insert into korva_pec.curral values (1, 1, 9, 50), (2, 1, 10, 50), (3, 1, 11, 50)",
        "insert into korva_pec.ordem_compra_gado (id_ordem_compra_gado, codigo_empresa, "
        "numero_ordem, data_compra, id_entidade_proprietario, id_propriedade_rural) values "
        "(1, 1, 1001, '2026-12-01', 1, 1), (2, 1, 1002, '2026-12-01', null, 1)",
        "insert into korva_pec.recebimento_gado (id_recebimento_gado, id_ordem_compra_gado, "
        "data_chegada, tempo_viagem) values (1, 1, '2026-12-15 08:00:00', 4), "
        "(2, 1, '2026-12-15 09:00:00', 5)",
        "insert into korva_pec.item_recebimento_gado values (1, 1, 1, 10), (2, 1, 4, 5), "
        "(3, 2, 1, 7)",
        "insert into korva_pec.gta values (1, 1, 'B', '000200', 'MS', '2026-12-14'), "
        "(2, 1, 'A', '000100', 'MS', '2026-12-14'), (3, 2, 'C', '000300', 'MS', '2026-12-14')",
        "insert into korva_pec.lote_abate (id_lote_abate, id_ordem_compra_gado, data, "
        "sequencia, numero_lote, id_entidade_pecuarista, id_propriedade_rural) values "
        "(1, 1, '2026-12-16', 1, 1, 2, 2), (2, 1, '2026-12-16', 2, 2, null, null), "
        "(3, 2, '2026-12-16', 3, 3, null, null)",
        "insert into korva_pec.lote_abate_curral (id_lote_abate_curral, id_lote_abate, "
        "id_item_recebimento_gado, id_curral, quantidade) values "
        "(1, 1, 1, 2, 6), (2, 1, 1, 1, 4), (3, 1, 2, 2, 5), (4, 2, 3, 3, 7)",
    };
    // The order of the list matters: rows that others refer to, such as plants, farms and orders,
    // are inserted before the rows that name them. Several inserts name no columns and so follow
    // the declared column order.
    for (const QString& sql : fixture)
        scratch.exec(sql);

    // One lot, the order it belongs to, and the text expected from each routine.
    struct Expected {
        int lot;
        int order;
        QStringList values; // in the order of lotFunctions(); "<null>" for null
    };
    // Lot 1 shows most rules. Its own farmer and farm win over the order's, the GTAs are sorted
    // although B was inserted first, and the pens read '9, 10': pen 10 holds two items but appears
    // once, and the order is numeric, since as text 10 would come before 9. Lot 2 has no farmer of
    // its own, so the first value is null while the second gives the order's. Lot 3 has neither
    // pens nor GTAs.
    const QList<Expected> expected = {
        {1,
         1,
         {"MARIA SOUZA", "JOSÉ DA SILVA", "FAZENDA B - JUÍNA", "MT", "A-000100, B-000200",
          "9, 10"}},
        {2, 1, {"<null>", "JOSÉ DA SILVA", "FAZENDA A - CORUMBÁ", "MS", "C-000300", "11"}},
        {3, 2, {"<null>", "<null>", "FAZENDA A - CORUMBÁ", "MS", "<null>", "<null>"}},
    };
    const QList<korva::dbtools::LotFunction> functions = korva::dbtools::lotFunctions(scratch.db());
    // Guards the index below: values are matched to routines by position, and each lot above lists
    // six of them.
    QCOMPARE(functions.size(), 6);
    for (const Expected& e : expected) {
        for (qsizetype f = 0; f < functions.size(); ++f) {
            QSqlQuery q(scratch.db());
            QVERIFY(q.prepare(functions.at(f).select));
            // Routines take the lot, the order or both. Each placeholder is bound only where the
            // statement contains it.
            if (functions.at(f).select.contains(QLatin1String(":id_lote_abate")))
                q.bindValue(QStringLiteral(":id_lote_abate"), e.lot);
            if (functions.at(f).select.contains(QLatin1String(":id_ordem_compra_gado")))
                q.bindValue(QStringLiteral(":id_ordem_compra_gado"), e.order);
            QVERIFY2(q.exec(), qPrintable(functions.at(f).name + u' ' + q.lastError().text()));
            // Keeps a statement that gives no row apart from one that gives a null, which
            // normalized() writes as '<null>'.
            const QString got = q.next() ? normalized(q.value(0)) : QStringLiteral("<no row>");
            QVERIFY2(
                got == e.values.at(f),
                qPrintable(
                    QStringLiteral("%1 lot %2: %3").arg(functions.at(f).name).arg(e.lot).arg(got)));
        }
    }
}

// Generates the same two days on both backends and requires every routine to give the same text
// for every lot, which reaches many more combinations than the fixture of lotFunctions().
void tst_DemoData::lotFunctionsAgreeOnDemoPlant() {
    KORVA_SKIP_UNLESS_AVAILABLE(Backend::PostgreSQL);
    ScratchPair s;
    QVERIFY2(s.sqlite.isValid(), qPrintable(s.sqlite.errorString()));
    QVERIFY2(s.pg.isValid(), qPrintable(s.pg.errorString()));
    DemoOptions o = kOptions;
    o.days = 2;
    for (ScratchDatabase* d : {&s.sqlite, &s.pg}) {
        korva::dbtools::installSchema(d->db());
        korva::dbtools::generateDemoData(d->db(), o);
    }
    // Every routine for every lot, one text per lot and routine, on each backend.
    auto results = [](QSqlDatabase& db) {
        QStringList out;
        const auto functions = korva::dbtools::lotFunctions(db);
        QSqlQuery lots(db);
        // Ordering by id makes the two result lists line up, so they can be compared index by
        // index.
        lots.exec(QStringLiteral("select id_lote_abate, id_ordem_compra_gado from "
                                 "korva_pec.lote_abate order by id_lote_abate"));
        while (lots.next()) {
            for (const auto& f : functions) {
                // A separate query object for each call, because lots is still being read by the
                // outer loop.
                QSqlQuery q(db);
                q.prepare(f.select);
                if (f.select.contains(QLatin1String(":id_lote_abate")))
                    q.bindValue(QStringLiteral(":id_lote_abate"), lots.value(0).toInt());
                if (f.select.contains(QLatin1String(":id_ordem_compra_gado")))
                    q.bindValue(QStringLiteral(":id_ordem_compra_gado"), lots.value(1).toInt());
                // Throws since the lambda returns a list, which rules out the QtTest macros.
                if (!q.exec())
                    throw std::runtime_error(q.lastError().text().toStdString());
                // Lot, routine name and value are joined by blanks. The patterns at the end of the
                // test rely on this form.
                out << lots.value(0).toString() + u' ' + f.name + u' ' +
                           (q.next() ? normalized(q.value(0)) : QStringLiteral("<no row>"));
            }
        }
        return out;
    };
    const QStringList lite = results(s.sqlite.db());
    const QStringList pg = results(s.pg.db());
    // 2 days x 60 lots make 120 lots, with six routines each: 720 texts.
    QCOMPARE(lite.size(), 120 * 6);
    for (qsizetype i = 0; i < lite.size(); ++i)
        QCOMPARE(lite.at(i), pg.at(i));
    // The demo exercises the interesting cases of the routines.
    QVERIFY(lite.filter(QRegularExpression("_currais .*,")).size() > 0);
    // A comma after the routine's name means a list of two or more GTAs, so joining and sorting
    // are put to use.
    QVERIFY(lite.filter(QRegularExpression("_gta_lote_abate .*,")).size() > 0);
    // Lots both without and with a farmer of their own must occur. The pattern [A-Z] in the next
    // check cannot match '<null>', as that starts with '<'.
    QVERIFY(lite.filter(QRegularExpression("nome_pecuarista_lote <null>")).size() > 0);
    QVERIFY(lite.filter(QRegularExpression("nome_pecuarista_lote [A-Z]")).size() > 0);
}

QTEST_GUILESS_MAIN(tst_DemoData)
#include "tst_demodata.moc"
