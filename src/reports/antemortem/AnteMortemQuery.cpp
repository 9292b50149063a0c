#include "AnteMortemQuery.h"

#include "AnteMortemStatements.h"

#include <db/Database.h>
#include <db/DbError.h>
#include <db/Dialect.h>

#include <QLocale>
#include <QRegularExpression>

#include <cmath>
#include <limits>
#include <optional>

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
        {QStringLiteral("QUANTIDADE_MACHO_TOTAL"), K::Integer, true},
        {QStringLiteral("QUANTIDADE_FEMEA_TOTAL"), K::Integer, true},
        {QStringLiteral("QUANTIDADE_TOTAL"), K::Integer, true},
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

// 2^63, the first whole number past the 64-bit integers; -2^63 is the least of them. Both
// are doubles exactly.
constexpr double kTwoTo63 = 9223372036854775808.0;
// Whole numbers up to 2^53 in magnitude are exact as doubles.
constexpr double kTwoTo53 = 9007199254740992.0;

// A value of a whole-number column as the integer it is, or nothing when it is not one
// within 64 bits: ±∞, NaN, a fraction, a magnitude of 2^63 or more, text that is no number.
// A number written out as text is read exactly: whole digits, maybe followed by a
// fraction of zeros; with an exponent only while that is exact.
std::optional<qint64> wholeNumber(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::Long:
    case QMetaType::UInt:
    case QMetaType::UShort:
        return v.toLongLong();
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
        const qulonglong u = v.toULongLong();
        if (u > static_cast<qulonglong>(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return static_cast<qint64>(u);
    }
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = v.toDouble();
        if (!std::isfinite(d) || d != std::trunc(d) || d < -kTwoTo63 || d >= kTwoTo63)
            return std::nullopt;
        return static_cast<qint64>(d);
    }
    default:
        break;
    }
    static const QRegularExpression decimal(QStringLiteral("^\\s*([+-]?\\d+)(?:\\.0*)?\\s*$"));
    const QString text = v.toString();
    if (const QRegularExpressionMatch m = decimal.match(text); m.hasMatch()) {
        bool ok = false;
        const qint64 i = m.captured(1).toLongLong(&ok);
        return ok ? std::optional<qint64>(i) : std::nullopt;
    }
    bool ok = false;
    const double d = text.toDouble(&ok);
    if (!ok || !std::isfinite(d) || d != std::trunc(d) || std::abs(d) > kTwoTo53)
        return std::nullopt;
    return static_cast<qint64>(d);
}

// A value of a number column, or nothing when it is no finite number.
std::optional<double> finiteNumber(const QVariant& v) {
    bool ok = false;
    const double d = v.toDouble(&ok);
    if (!ok || !std::isfinite(d))
        return std::nullopt;
    return d;
}

// A field's value as the database gave it, for a message.
QString valueText(const QVariant& v) {
    if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float) {
        const double d = v.toDouble();
        if (std::isnan(d))
            return QStringLiteral("NaN");
        if (std::isinf(d))
            return d > 0 ? QStringLiteral("+infinito") : QStringLiteral("-infinito");
        return QString::number(d, 'g', QLocale::FloatingPointShortest);
    }
    if (v.typeId() == QMetaType::QString || v.typeId() == QMetaType::QByteArray)
        return u'"' + v.toString() + u'"';
    return v.toString();
}

// A value of the current row that cannot be printed as what it is: its column, and what it
// should have been.
struct Unprintable {
    qsizetype column;
    QString expected;
};

// The current row, each value converted to its column's kind into `row`; the first value
// (in column order: the lot's own before the totals) that cannot be printed as what it is.
std::optional<Unprintable> convertRow(const db::Query& report, const QList<int>& indexes,
                                      QVariantList& row) {
    row.clear();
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
            if (const std::optional<qint64> n = wholeNumber(field.value()))
                row << *n;
            else
                return Unprintable{i, QStringLiteral("um número inteiro entre %1 e %2")
                                          .arg(std::numeric_limits<qint64>::min())
                                          .arg(std::numeric_limits<qint64>::max())};
            break;
        case ColumnKind::Number:
            if (const std::optional<double> n = finiteNumber(field.value()))
                row << *n;
            else
                return Unprintable{i, QStringLiteral("um número finito")};
            break;
        case ColumnKind::Date:
            row << field.asDate();
            break;
        }
    }
    return std::nullopt;
}

// Stops the reading on a value that would print as something else (a wrapped integer,
// "inf"): of the row's lot, named by its number and slaughter sequence, or of a total of the
// report.
[[noreturn]] void throwUnprintable(const db::Query& report, const QList<int>& indexes,
                                   const Unprintable& bad) {
    const QList<ReportColumn>& columns = AnteMortemQuery::columns();
    const ReportColumn& column = columns.at(bad.column);
    const QString value = valueText(report.field(indexes.at(bad.column)).value());
    if (column.total)
        throw db::DbError(QStringLiteral("O total %1 dos lotes da data é %2, que não é %3; o "
                                         "relatório não pode ser impresso. Corrija os lotes no "
                                         "banco de dados.")
                              .arg(column.name, value, bad.expected));
    const auto text = [&](const char* name) {
        for (qsizetype i = 0; i < columns.size(); ++i)
            if (columns.at(i).name == QLatin1String(name)) {
                const db::Field field = report.field(indexes.at(i));
                return field.isNull() ? QStringLiteral("?") : field.asString();
            }
        return QString();
    };
    throw db::DbError(
        QStringLiteral("O lote %1 (sequência de abate %2) tem no campo %3 o valor %4, que não "
                       "é %5; o relatório não pode ser impresso. Corrija o lote no banco de "
                       "dados.")
            .arg(text("NUMERO_LOTE"), text("SEQUENCIA"), column.name, value, bad.expected));
}

} // namespace

QVariantList AnteMortemQuery::typedRow(const db::Query& report) {
    const QList<int> indexes = columnIndexes(report);
    QVariantList row;
    if (const std::optional<Unprintable> bad = convertRow(report, indexes, row))
        throwUnprintable(report, indexes, *bad);
    return row;
}

QList<QVariantList> AnteMortemQuery::rows() {
    QList<QVariantList> out;
    readRows(256, [&out](QList<QVariantList>&& chunk) { out.append(std::move(chunk)); });
    return out;
}

// Every number is checked here, where the rows of the PDF, the CSV and the JSON are all read:
// one that cannot be printed as what it is stops the run before the rows that hold it are
// handed on. A total is the same on every row, so an unprintable one shows on the first: the
// rest are read for a lot whose own value is to blame, which the message names rather than
// the total.
qsizetype AnteMortemQuery::readRows(qsizetype chunk,
                                    const std::function<void(QList<QVariantList>&&)>& sink) {
    db::Query& q = d->relatorio;
    if (!q.active())
        return 0;
    const QList<int> indexes = columnIndexes(q);
    const QList<ReportColumn>& columns = AnteMortemQuery::columns();
    qsizetype count = 0;
    QList<QVariantList> rows;
    rows.reserve(chunk);
    QVariantList row;
    for (q.first(); !q.eof(); q.next()) {
        if (const std::optional<Unprintable> bad = convertRow(q, indexes, row)) {
            if (columns.at(bad->column).total) {
                QVariantList other;
                for (q.next(); !q.eof(); q.next()) {
                    const std::optional<Unprintable> own = convertRow(q, indexes, other);
                    if (own && !columns.at(own->column).total)
                        throwUnprintable(q, indexes, *own);
                }
            }
            throwUnprintable(q, indexes, *bad);
        }
        rows << std::move(row);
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
