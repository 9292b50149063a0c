#include "AnteMortemQuery.h"

#include "AnteMortemStatements.h"

#include <db/Database.h>
#include <db/Dialect.h>

namespace korva::antemortem {

struct AnteMortemQuery::Private {
    explicit Private(db::Database& database)
        : relatorio(database)
        , verso(database) {}
    db::Query relatorio;
    db::Query verso;
};

AnteMortemQuery::AnteMortemQuery(db::Database& database)
    : d(std::make_unique<Private>(database)) {}

AnteMortemQuery::~AnteMortemQuery() = default;

void AnteMortemQuery::open(const ReportParams& params) {
    close();
    const db::Backend backend = d->relatorio.database().dialect().backend();
    d->relatorio.setSql(reportStatement(backend));
    db::Param& date = d->relatorio.paramByName(QStringLiteral("DATA_ABATE"));
    if (params.slaughterDate.isValid())
        date.setAsDate(params.slaughterDate);
    else
        date.clear();
    d->relatorio.paramByName(QStringLiteral("CODIGO_EMPRESA")).setAsFloat(params.company);
    d->relatorio.paramByName(QStringLiteral("ORDENACAO"))
        .setAsInteger(static_cast<int>(params.ordering));
    d->relatorio.paramByName(QStringLiteral("HABILITACAO")).setAsInteger(params.habilitacao);
    d->relatorio.open();

    d->verso.setSql(backStatement(backend));
    d->verso.open();
}

void AnteMortemQuery::close() {
    // Both are closed, also when the first reports a lost connection.
    try {
        d->relatorio.close();
    } catch (...) {
        d->verso.discard();
        throw;
    }
    d->verso.close();
}

db::Query& AnteMortemQuery::report() {
    return d->relatorio;
}

db::Query& AnteMortemQuery::back() {
    return d->verso;
}

bool AnteMortemQuery::isEmpty() const {
    return d->relatorio.active() && d->relatorio.isEmpty();
}

const QList<ReportColumn>& AnteMortemQuery::columns() {
    using K = ColumnKind;
    static const QList<ReportColumn> list = {
        {QStringLiteral("EMPRESA"), K::Text},
        {QStringLiteral("LOCALIZACAO"), K::Text},
        {QStringLiteral("SIF"), K::Text},
        {QStringLiteral("SEQUENCIA"), K::Integer},
        {QStringLiteral("NUMERO_LOTE"), K::Integer},
        {QStringLiteral("DATA"), K::Date},
        {QStringLiteral("PECUARISTA"), K::Text},
        {QStringLiteral("PROPRIEDADE"), K::Text},
        {QStringLiteral("PROPRIEDADE_UF"), K::Text},
        {QStringLiteral("ATESTADO_SANITARIO"), K::Text},
        {QStringLiteral("CURRAL"), K::Text},
        {QStringLiteral("RASTREADO"), K::Integer},
        {QStringLiteral("TEMPO_VIAGEM"), K::Number},
        {QStringLiteral("SIGLA_DESTINO"), K::Text},
        {QStringLiteral("DESCRICAO_PROCEDENCIA"), K::Text},
        {QStringLiteral("PRIORIDADE_DESTINO"), K::Integer},
        {QStringLiteral("QUANTIDADE_MACHO"), K::Integer},
        {QStringLiteral("QUANTIDADE_FEMEA"), K::Integer},
        {QStringLiteral("PROCEDENCIA"), K::Text},
        {QStringLiteral("QUANTIDADE_MACHO_TOTAL"), K::Integer},
        {QStringLiteral("QUANTIDADE_FEMEA_TOTAL"), K::Integer},
        {QStringLiteral("QUANTIDADE_TOTAL"), K::Integer},
        {QStringLiteral("P_DATA_ABATE"), K::Text},
        {QStringLiteral("P_DATA_COMUNICACAO"), K::Date},
    };
    return list;
}

namespace {

// The index of each of columns() in the query's fields, looked up once per query.
QList<int> columnIndexes(const db::Query& report) {
    QList<int> indexes;
    indexes.reserve(AnteMortemQuery::columns().size());
    for (const ReportColumn& column : AnteMortemQuery::columns()) {
        int index = 0;
        while (index < report.fieldCount() &&
               report.field(index).name().compare(column.name, Qt::CaseInsensitive) != 0)
            ++index;
        if (index == report.fieldCount())
            report.fieldByName(column.name); // throws the missing field's error
        indexes << index;
    }
    return indexes;
}

QVariantList typedRowAt(const db::Query& report, const QList<int>& indexes) {
    QVariantList row;
    row.reserve(indexes.size());
    const QList<ReportColumn>& columns = AnteMortemQuery::columns();
    for (qsizetype i = 0; i < indexes.size(); ++i) {
        const db::Field field = report.field(indexes.at(i));
        if (field.isNull()) {
            row << QVariant();
            continue;
        }
        switch (columns.at(i).kind) {
        case ColumnKind::Text:
            row << field.asString();
            break;
        case ColumnKind::Integer:
            row << field.asInteger();
            break;
        case ColumnKind::Number:
            row << field.asFloat();
            break;
        case ColumnKind::Date:
            row << field.asDate();
            break;
        }
    }
    return row;
}

} // namespace

QVariantList AnteMortemQuery::typedRow(const db::Query& report) {
    return typedRowAt(report, columnIndexes(report));
}

QList<QVariantList> AnteMortemQuery::rows() {
    QList<QVariantList> out;
    readRows(256, [&out](QList<QVariantList>&& chunk) { out.append(std::move(chunk)); });
    return out;
}

qsizetype AnteMortemQuery::readRows(qsizetype chunk,
                                    const std::function<void(QList<QVariantList>&&)>& sink) {
    db::Query& q = d->relatorio;
    if (!q.active())
        return 0;
    const QList<int> indexes = columnIndexes(q);
    qsizetype count = 0;
    QList<QVariantList> rows;
    rows.reserve(chunk);
    for (q.first(); !q.eof(); q.next()) {
        rows << typedRowAt(q, indexes);
        ++count;
        if (rows.size() == chunk) {
            sink(std::move(rows));
            rows = {};
            rows.reserve(chunk);
        }
    }
    if (!rows.isEmpty())
        sink(std::move(rows));
    q.first();
    return count;
}

QDate nextSlaughterDate(db::Database& database, const QDate& from) {
    db::Query q(database);
    q.setSql(QStringLiteral("select min(data) as DATA from korva_pec.lote_abate "
                            "where data >= :DESDE"));
    q.paramByName(QStringLiteral("DESDE")).setAsDate(from);
    q.open();
    return q.fieldByName(QStringLiteral("DATA")).asDate();
}

} // namespace korva::antemortem
