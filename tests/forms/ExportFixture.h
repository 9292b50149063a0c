#pragma once
// The fixture of the export tests: a small lot table on a scratch database of either
// backend, with a code holding leading zeros, a date typed in the user's format, a text
// that is no date, nulls, a number, a whole number, a date and a date-time. The same
// declaration on both backends (SQLite keeps the dates as text).

#include <TestBackends.h>

#include <forms/Relatorio.h>

#include <QDate>
#include <QFile>

namespace korva::forms::test {

inline void createLots(korva::test::ScratchDatabase& s) {
    const bool pg = s.backend() == db::Backend::PostgreSQL;
    s.exec(QStringLiteral("create table lote_teste (codigo varchar(10), nome varchar(60), "
                          "data_prevista_do_abate varchar(20), peso %1, cabecas integer, "
                          "abate date, chegada timestamp)")
               .arg(pg ? QStringLiteral("double precision") : QStringLiteral("real")));
    s.exec(QStringLiteral("insert into lote_teste values "
                          "('007', 'Frigorífico Boa Vista', '25/12/2026', 1.5, 10, "
                          "'2026-12-25', '2026-12-24 10:30:00'), "
                          "('123', null, 'não é data', null, null, null, null)"));
}

inline const QString kLotsSql = QStringLiteral("select * from lote_teste order by codigo");

// A one-band report over rows held in memory.
inline Relatorio sampleReport(report::DataPipeline& data, const QString& field) {
    using namespace korva::report;
    const FontStyle arial{QStringLiteral("Arial"), 9, false, false, false};
    Relatorio r;
    r.layout.title = QStringLiteral("Lotes");
    r.layout.pageHeader.height = 10;
    r.layout.pageHeader.add(Element::label(QStringLiteral("Lotes do abate"), 0, 0, 100, 5, arial));
    r.layout.detail.height = 6;
    r.layout.detail.add(Element::dataField(field, 0, 0, 100, 5, arial));
    r.dados = &data;
    return r;
}

inline QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace korva::forms::test
