#pragma once
// The Ante Mortem report's two statements, one text per backend (the Oracle text is the
// suite's; PostgreSQL and SQLite carry the same steps over the objects in db/).

#include <db/Dialect.h>

#include <QString>

namespace korva::antemortem {

// The report's rows (Q_Relatorio), one per group of slaughter lots, sorted as printed.
// Parameters :DATA_ABATE (date), :CODIGO_EMPRESA (number, 0: every company), :ORDENACAO
// (0: by lot number, 1: by slaughter sequence) and :HABILITACAO (1: the origin text carries
// the traceability mark). Columns, in order: EMPRESA, LOCALIZACAO, SIF, SEQUENCIA,
// NUMERO_LOTE, DATA, PECUARISTA, PROPRIEDADE, PROPRIEDADE_UF, ATESTADO_SANITARIO, CURRAL,
// RASTREADO, TEMPO_VIAGEM, SIGLA_DESTINO, DESCRICAO_PROCEDENCIA, PRIORIDADE_DESTINO,
// QUANTIDADE_MACHO, QUANTIDADE_FEMEA, PROCEDENCIA, QUANTIDADE_MACHO_TOTAL,
// QUANTIDADE_FEMEA_TOTAL, QUANTIDADE_TOTAL, P_DATA_ABATE, P_DATA_COMUNICACAO.
QString reportStatement(db::Backend backend);

// The back page's one row (Q_verso): a row when korva.config_korva has any. No parameters.
QString backStatement(db::Backend backend);

} // namespace korva::antemortem
