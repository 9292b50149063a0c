/*
 * Builds the SQL text of the Ante Mortem report, a day's slaughter lots with their head per sex
 * net of returns, and of its back page; nothing here runs a query. reportStatement picks one of
 * three statements by database, while backStatement gives one text for all. The PostgreSQL and
 * SQLite statements are glued from their own lote_dia step, the shared anteMortemCounts steps, and
 * their own texts, grouping and sorting; Oracle's is one nested query. No state is shared, but a
 * change to the counting rule has to be made both in Oracle's text and in anteMortemCounts.
 */
#include "AnteMortemStatements.h"

namespace korva::antemortem {

namespace {

// The Ante Mortem report's query. The Oracle text is the suite's; PostgreSQL and SQLite
// carry the same steps over the objects in db/ and give the same rows for the same data:
//   1. the lots of the date (of the company, or of all with 0) joined to their pen records,
//      receipt items, receipts of the same order and categories;
//   2. one row per lot and sex with the lot's head of that sex, the returns of its order
//      allotted to the lot for that sex (below), and the routines' texts cut to size;
//   3. the lots with head grouped by everything printed, net counts summed;
//   4. totals and the two date texts on every row;
//   5. sorted by destination priority (none last), then lot number or slaughter sequence,
//      then the group's first lot, so that equal keys always come in the same order.
//
// Returns belong to the purchase order, which may be split into several lots, on one date
// or several; they are subtracted once in all, spread over the order's lots:
//   - per order and sex, R is the sum of the returns (ACERTO_DEVOLUCAO.QUANTIDADE) of all
//     the order's settlements whose category has that sex and is penned, through receipt
//     items of the order, in at least one lot of the order;
//   - the order's lots holding head of that sex (head: live, dead, rejected and emergency
//     animals of the lot's pen records of that sex), on any date, taken by slaughter date,
//     SEQUENCIA, ID_LOTE_ABATE, each take the least of their head and what remains of R;
//     the last one takes all that remains, so returns above the order's head still show
//     as a negative count on its last lot.
// A lot alone in its order takes all of R, as before the split was considered. Each lot's
// part is computed from every lot of its order, whatever the date asked, so each date
// prints only its own share.

QString oracleAnteMortemReport() {
    // RESTANTE is R less the head of the earlier lots, kept from going below 0 by LEAST. With R =
    // 5 males and lots of 3, 4 and 2 head in slaughter order, 0, 3 and 7 head come before them, so
    // 5, 2 and 0 remain; they take 3, 2 and 0 and print 0, 2 and 2. With R = 12 the last lot finds
    // 12 - 7 = 5, takes it whole because POSICAO equals LOTES, and prints 2 - 5 = -3. The HAVING
    // in H keeps a lot without head from being the last one and taking the rest.
    return QStringLiteral(R"sql(
SELECT R.EMPRESA, R.LOCALIZACAO, R.SIF, R.SEQUENCIA, R.NUMERO_LOTE, R.DATA, R.PECUARISTA,
       R.PROPRIEDADE, R.PROPRIEDADE_UF, R.ATESTADO_SANITARIO, R.CURRAL, R.RASTREADO,
       R.TEMPO_VIAGEM, R.SIGLA_DESTINO, R.DESCRICAO_PROCEDENCIA, R.PRIORIDADE_DESTINO,
       R.QUANTIDADE_MACHO, R.QUANTIDADE_FEMEA, R.PROCEDENCIA,
       SUM(R.QUANTIDADE_MACHO) OVER () QUANTIDADE_MACHO_TOTAL,
       SUM(R.QUANTIDADE_FEMEA) OVER () QUANTIDADE_FEMEA_TOTAL,
       SUM(NVL(R.QUANTIDADE_MACHO, 0) + NVL(R.QUANTIDADE_FEMEA, 0)) OVER () QUANTIDADE_TOTAL,
       'COMUNICAMOS QUE PROGRAMAMOS, PARA O DIA ' || TO_CHAR(:DATA_ABATE) ||
       ', O SEGUINTE ABATE:' P_DATA_ABATE,
       :DATA_ABATE - 1 P_DATA_COMUNICACAO
  FROM (SELECT LR.EMPRESA, LR.LOCALIZACAO, LR.SIF, LR.SEQUENCIA, LR.NUMERO_LOTE, LR.DATA,
               LR.PECUARISTA, LR.PROPRIEDADE, LR.PROPRIEDADE_UF, LR.ATESTADO_SANITARIO,
               LR.CURRAL, LR.RASTREADO, LR.TEMPO_VIAGEM, LR.SIGLA_DESTINO,
               LR.PRIORIDADE_DESTINO, LR.DESCRICAO_PROCEDENCIA,
               SUM(LR.QUANTIDADE_BOI - NVL(LR.DEV_BOI, 0)) QUANTIDADE_MACHO,
               SUM(LR.QUANTIDADE_VACA - NVL(LR.DEV_VACA, 0)) QUANTIDADE_FEMEA,
               DECODE(:HABILITACAO, 1,
                      SUBSTR(LR.PROPRIEDADE ||
                             DECODE(LR.RASTREADO, 0, '',
                                    DECODE(LR.SIGLA_DESTINO, NULL, ' (RASTR) ',
                                           ' (' || LR.SIGLA_DESTINO || ')')), 1, 120),
                      LR.PROPRIEDADE) PROCEDENCIA,
               MIN(LR.ID_LOTE_ABATE) PRIMEIRO_LOTE
          FROM (SELECT DISTINCT
                       S.SEXO, L.ID_LOTE_ABATE, O.ID_ORDEM_COMPRA_GADO,
                       E.CODIGO_EMPRESA || ' - ' || E.RAZAO_SOCIAL EMPRESA,
                       E.CIDADE || '/' || E.UF LOCALIZACAO,
                       E.SIF, L.SEQUENCIA, L.NUMERO_LOTE, L.DATA, L.RASTREADO,
                       NVL(SUBSTR(KORVA_PEC.PKG_LOTE_ABATE.NOME_PECUARISTA_LOTE(
                                      L.ID_LOTE_ABATE), 1, 200),
                           NVL(DECODE(O.ID_ENTIDADE_PROPRIETARIO, NULL, A.NOME),
                               SUBSTR(KORVA_PEC.PKG_LOTE_ABATE.NOME_PECUARISTA(
                                          O.ID_ORDEM_COMPRA_GADO), 1, 200))) PECUARISTA,
                       SUBSTR(KORVA_PEC.PKG_LOTE_ABATE.PROPRIEDADE_RURAL_MUNICIPIO(
                                  L.ID_LOTE_ABATE), 1, 200) PROPRIEDADE,
                       SUBSTR(KORVA_PEC.PKG_LOTE_ABATE.PROPRIEDADE_RURAL_UF(
                                  L.ID_LOTE_ABATE), 1, 200) PROPRIEDADE_UF,
                       SUBSTR(KORVA_PEC.PKG_registro_abate.GTA_LOTE_ABATE(
                                  O.ID_ORDEM_COMPRA_GADO, L.ID_LOTE_ABATE), 1, 500)
                         ATESTADO_SANITARIO,
                       SUBSTR(KORVA_PEC.PKG_LOTE_ABATE.CURRAIS(L.ID_LOTE_ABATE), 1, 40) CURRAL,
                       DECODE(S.SEXO, 'M',
                              (SELECT NVL(SUM(C2.QUANTIDADE + C2.QUANTIDADE_MORTO +
                                              C2.QUANTIDADE_REJEITADO +
                                              C2.QUANTIDADE_EMERGENCIA), 0)
                                 FROM KORVA_PEC.LOTE_ABATE_CURRAL C2,
                                      KORVA_PEC.ITEM_RECEBIMENTO_GADO I2,
                                      KORVA_PEC.ESPECIE_GADO S2
                                WHERE C2.ID_LOTE_ABATE = L.ID_LOTE_ABATE
                                  AND I2.ID_ITEM_RECEBIMENTO_GADO = C2.ID_ITEM_RECEBIMENTO_GADO
                                  AND S2.ID_ESPECIE_GADO = I2.ID_ESPECIE_GADO
                                  AND S2.SEXO = 'M'), 0) QUANTIDADE_BOI,
                       DECODE(S.SEXO, 'F',
                              (SELECT NVL(SUM(C2.QUANTIDADE + C2.QUANTIDADE_MORTO +
                                              C2.QUANTIDADE_REJEITADO +
                                              C2.QUANTIDADE_EMERGENCIA), 0)
                                 FROM KORVA_PEC.LOTE_ABATE_CURRAL C2,
                                      KORVA_PEC.ITEM_RECEBIMENTO_GADO I2,
                                      KORVA_PEC.ESPECIE_GADO S2
                                WHERE C2.ID_LOTE_ABATE = L.ID_LOTE_ABATE
                                  AND I2.ID_ITEM_RECEBIMENTO_GADO = C2.ID_ITEM_RECEBIMENTO_GADO
                                  AND S2.ID_ESPECIE_GADO = I2.ID_ESPECIE_GADO
                                  AND S2.SEXO = 'F'), 0) QUANTIDADE_VACA,
                       MAX(RE.TEMPO_VIAGEM) OVER (PARTITION BY O.ID_ORDEM_COMPRA_GADO)
                         TEMPO_VIAGEM,
                       DA.SIGLA SIGLA_DESTINO,
                       DA.PRIORIDADE PRIORIDADE_DESTINO,
                       DA.DESCRICAO DESCRICAO_PROCEDENCIA,
                       DECODE(S.SEXO, 'M', RA.DEV_BOI) DEV_BOI,
                       DECODE(S.SEXO, 'F', RA.DEV_VACA) DEV_VACA
                  FROM KORVA_PEC.LOTE_ABATE L,
                       KORVA_PEC.ORDEM_COMPRA_GADO O,
                       KORVA_FIS.EMPRESA E,
                       KORVA_PEC.LOTE_ABATE_CURRAL C,
                       KORVA_PEC.ITEM_RECEBIMENTO_GADO I,
                       KORVA_PEC.RECEBIMENTO_GADO RE,
                       KORVA_PEC.ESPECIE_GADO S,
                       KORVA_PEC.DESTINO_ABATE DA,
                       KORVA_VEN.ENTIDADE A,
                       /* The returns allotted to each lot of the date's orders, one row
                          per lot with both sexes (a table is outer-joined to one other
                          table only) */
                       (SELECT X.ID_LOTE_ABATE,
                               MAX(DECODE(X.SEXO, 'M', X.DEVOLVIDOS)) DEV_BOI,
                               MAX(DECODE(X.SEXO, 'F', X.DEVOLVIDOS)) DEV_VACA
                          FROM (SELECT Y.ID_LOTE_ABATE, Y.SEXO,
                                       DECODE(Y.POSICAO, Y.LOTES, Y.RESTANTE,
                                              LEAST(Y.CABECAS, Y.RESTANTE)) DEVOLVIDOS
                                  FROM (SELECT H.ID_LOTE_ABATE, H.SEXO, H.CABECAS,
                                               NVL(D.QUANTIDADE, 0) -
                                               LEAST(NVL(D.QUANTIDADE, 0),
                                                     SUM(H.CABECAS) OVER (
                                                         PARTITION BY H.ID_ORDEM_COMPRA_GADO,
                                                                      H.SEXO
                                                         ORDER BY H.DATA, H.SEQUENCIA,
                                                                  H.ID_LOTE_ABATE
                                                         ROWS BETWEEN UNBOUNDED PRECEDING
                                                                  AND CURRENT ROW) -
                                                     H.CABECAS) RESTANTE,
                                               ROW_NUMBER() OVER (
                                                   PARTITION BY H.ID_ORDEM_COMPRA_GADO, H.SEXO
                                                   ORDER BY H.DATA, H.SEQUENCIA,
                                                            H.ID_LOTE_ABATE) POSICAO,
                                               COUNT(*) OVER (
                                                   PARTITION BY H.ID_ORDEM_COMPRA_GADO, H.SEXO)
                                                 LOTES
                                          FROM (SELECT L2.ID_ORDEM_COMPRA_GADO, L2.ID_LOTE_ABATE,
                                                       L2.DATA, L2.SEQUENCIA, S2.SEXO,
                                                       SUM(C2.QUANTIDADE + C2.QUANTIDADE_MORTO +
                                                           C2.QUANTIDADE_REJEITADO +
                                                           C2.QUANTIDADE_EMERGENCIA) CABECAS
                                                  FROM KORVA_PEC.LOTE_ABATE L2,
                                                       KORVA_PEC.LOTE_ABATE_CURRAL C2,
                                                       KORVA_PEC.ITEM_RECEBIMENTO_GADO I2,
                                                       KORVA_PEC.ESPECIE_GADO S2
                                                 WHERE L2.ID_ORDEM_COMPRA_GADO IN
                                                       (SELECT L0.ID_ORDEM_COMPRA_GADO
                                                          FROM KORVA_PEC.LOTE_ABATE L0
                                                         WHERE L0.DATA = :DATA_ABATE)
                                                   AND C2.ID_LOTE_ABATE = L2.ID_LOTE_ABATE
                                                   AND I2.ID_ITEM_RECEBIMENTO_GADO =
                                                       C2.ID_ITEM_RECEBIMENTO_GADO
                                                   AND S2.ID_ESPECIE_GADO = I2.ID_ESPECIE_GADO
                                                   /* a sex the lot prints, penned through
                                                      a receipt of its own order */
                                                   AND EXISTS
                                                       (SELECT 1
                                                          FROM KORVA_PEC.LOTE_ABATE_CURRAL C4,
                                                               KORVA_PEC.ITEM_RECEBIMENTO_GADO I4,
                                                               KORVA_PEC.RECEBIMENTO_GADO RE4,
                                                               KORVA_PEC.ESPECIE_GADO S4
                                                         WHERE C4.ID_LOTE_ABATE = L2.ID_LOTE_ABATE
                                                           AND I4.ID_ITEM_RECEBIMENTO_GADO =
                                                               C4.ID_ITEM_RECEBIMENTO_GADO
                                                           AND RE4.ID_RECEBIMENTO_GADO =
                                                               I4.ID_RECEBIMENTO_GADO
                                                           AND RE4.ID_ORDEM_COMPRA_GADO =
                                                               L2.ID_ORDEM_COMPRA_GADO
                                                           AND S4.ID_ESPECIE_GADO =
                                                               I4.ID_ESPECIE_GADO
                                                           AND S4.SEXO = S2.SEXO)
                                                 GROUP BY L2.ID_ORDEM_COMPRA_GADO,
                                                          L2.ID_LOTE_ABATE, L2.DATA,
                                                          L2.SEQUENCIA, S2.SEXO
                                                HAVING SUM(C2.QUANTIDADE + C2.QUANTIDADE_MORTO +
                                                           C2.QUANTIDADE_REJEITADO +
                                                           C2.QUANTIDADE_EMERGENCIA) > 0) H,
                                               (SELECT AC.ID_ORDEM_COMPRA_GADO, S3.SEXO,
                                                       SUM(AD.QUANTIDADE) QUANTIDADE
                                                  FROM KORVA_PEC.ACERTO AC,
                                                       KORVA_PEC.ACERTO_DEVOLUCAO AD,
                                                       KORVA_PEC.ESPECIE_GADO S3
                                                 WHERE AD.ID_ACERTO = AC.ID_ACERTO
                                                   AND S3.ID_ESPECIE_GADO = AD.ID_ESPECIE_GADO
                                                   AND AD.ID_ESPECIE_GADO IN
                                                       (SELECT I3.ID_ESPECIE_GADO
                                                          FROM KORVA_PEC.LOTE_ABATE L3,
                                                               KORVA_PEC.LOTE_ABATE_CURRAL C3,
                                                               KORVA_PEC.ITEM_RECEBIMENTO_GADO I3,
                                                               KORVA_PEC.RECEBIMENTO_GADO RE3
                                                         WHERE L3.ID_ORDEM_COMPRA_GADO =
                                                               AC.ID_ORDEM_COMPRA_GADO
                                                           AND C3.ID_LOTE_ABATE = L3.ID_LOTE_ABATE
                                                           AND I3.ID_ITEM_RECEBIMENTO_GADO =
                                                               C3.ID_ITEM_RECEBIMENTO_GADO
                                                           AND RE3.ID_RECEBIMENTO_GADO =
                                                               I3.ID_RECEBIMENTO_GADO
                                                           AND RE3.ID_ORDEM_COMPRA_GADO =
                                                               AC.ID_ORDEM_COMPRA_GADO)
                                                 GROUP BY AC.ID_ORDEM_COMPRA_GADO, S3.SEXO) D
                                         WHERE D.ID_ORDEM_COMPRA_GADO(+) = H.ID_ORDEM_COMPRA_GADO
                                           AND D.SEXO(+) = H.SEXO) Y) X
                         GROUP BY X.ID_LOTE_ABATE) RA
                 WHERE L.DATA = :DATA_ABATE
                   AND O.ID_ORDEM_COMPRA_GADO = L.ID_ORDEM_COMPRA_GADO
                   AND (O.CODIGO_EMPRESA = :CODIGO_EMPRESA OR :CODIGO_EMPRESA = 0)
                   AND E.CODIGO_EMPRESA = O.CODIGO_EMPRESA
                   AND C.ID_LOTE_ABATE = L.ID_LOTE_ABATE
                   AND I.ID_ITEM_RECEBIMENTO_GADO = C.ID_ITEM_RECEBIMENTO_GADO
                   AND RE.ID_RECEBIMENTO_GADO = I.ID_RECEBIMENTO_GADO
                   AND RE.ID_ORDEM_COMPRA_GADO = O.ID_ORDEM_COMPRA_GADO
                   AND S.ID_ESPECIE_GADO = I.ID_ESPECIE_GADO
                   AND DA.ID_DESTINO_ABATE(+) = L.ID_DESTINO_ABATE
                   AND A.ID_ENTIDADE(+) = O.ID_ENTIDADE_ACESSOR
                   AND RA.ID_LOTE_ABATE(+) = L.ID_LOTE_ABATE) LR
         WHERE LR.QUANTIDADE_BOI > 0 OR LR.QUANTIDADE_VACA > 0
         GROUP BY LR.EMPRESA, LR.LOCALIZACAO, LR.SIF, LR.SEQUENCIA, LR.NUMERO_LOTE, LR.DATA,
                  LR.PECUARISTA, LR.PROPRIEDADE, LR.PROPRIEDADE_UF, LR.ATESTADO_SANITARIO,
                  LR.CURRAL, LR.RASTREADO, LR.TEMPO_VIAGEM, LR.SIGLA_DESTINO,
                  LR.PRIORIDADE_DESTINO, LR.DESCRICAO_PROCEDENCIA) R
 ORDER BY R.PRIORIDADE_DESTINO, DECODE(:ORDENACAO, 0, R.NUMERO_LOTE, R.SEQUENCIA),
          R.PRIMEIRO_LOTE)sql");
}

// Shared by the PostgreSQL and SQLite statements (both take the same SQL here): the lot's
// head of each sex and the returns allotted to it, by the rule above. Each statement first
// gives lote_dia, the lots of the date (and company) with their orders. The head is summed
// in one pass over the pen records of the orders' lots; the returns are looked up and
// spread only for the orders that have any.
QString anteMortemCounts() {
    // The text starts at cabecas and ends with a comma, so it must come right after lote_dia and
    // be followed by another step; its -- comments need the line breaks kept. In cabecas, a lot
    // with 10 males through its own order's receipts and 2 through another's counts 12, but with
    // just those 2 it gives no row. posicao also partitions by cabecas > 0, so a lot without head
    // cannot be last and take the rest. CASE does the work of least(), which SQLite lacks.
    // contagem cuts to the date last, because a lot's share depends on the order's lots of other
    // dates.
    return QStringLiteral(
        R"sql(-- Every lot of the date's orders, on any date, with each sex it pens through receipts of
-- its own order (the sexes it prints a row for), its head of that sex (every pen record of
-- the lot and sex, whatever the animals' state) and the longest trip of those receipts.
cabecas as (
    select l.id_ordem_compra_gado, l.id_lote_abate, l.data, l.sequencia, s.sexo,
           coalesce(sum(c.quantidade + c.quantidade_morto + c.quantidade_rejeitado
                        + c.quantidade_emergencia), 0) as cabecas,
           max(case when re.id_ordem_compra_gado = l.id_ordem_compra_gado
                    then re.tempo_viagem end) as tempo_viagem
      from korva_pec.lote_abate l
      join korva_pec.lote_abate_curral c on c.id_lote_abate = l.id_lote_abate
      join korva_pec.item_recebimento_gado i
        on i.id_item_recebimento_gado = c.id_item_recebimento_gado
      join korva_pec.especie_gado s on s.id_especie_gado = i.id_especie_gado
      left join korva_pec.recebimento_gado re
        on re.id_recebimento_gado = i.id_recebimento_gado
     where l.id_ordem_compra_gado in (select x.id_ordem_compra_gado from lote_dia x)
     group by l.id_ordem_compra_gado, l.id_lote_abate, l.data, l.sequencia, s.sexo
    having max(case when re.id_ordem_compra_gado = l.id_ordem_compra_gado then 1 else 0 end)
           > 0
),
-- The date's orders with returns.
ordem_devolucao as (
    select ac.id_ordem_compra_gado
      from korva_pec.acerto ac
      join korva_pec.acerto_devolucao ad on ad.id_acerto = ac.id_acerto
     where ac.id_ordem_compra_gado in (select x.id_ordem_compra_gado from lote_dia x)
),
-- R of those orders, per order and sex: the returns over all the order's settlements, for
-- the categories penned through the order's receipts in any lot of the order. Computed for
-- all the orders at once rather than for each lot.
devolucao_sexo as (
    select ac.id_ordem_compra_gado, s.sexo, sum(ad.quantidade) as devolucao
      from korva_pec.acerto ac
      join korva_pec.acerto_devolucao ad on ad.id_acerto = ac.id_acerto
      join korva_pec.especie_gado s on s.id_especie_gado = ad.id_especie_gado
     where ac.id_ordem_compra_gado in (select d.id_ordem_compra_gado from ordem_devolucao d)
       and exists
           (select 1
              from korva_pec.lote_abate l3
              join korva_pec.lote_abate_curral c3 on c3.id_lote_abate = l3.id_lote_abate
              join korva_pec.item_recebimento_gado i3
                on i3.id_item_recebimento_gado = c3.id_item_recebimento_gado
              join korva_pec.recebimento_gado re3
                on re3.id_recebimento_gado = i3.id_recebimento_gado
             where l3.id_ordem_compra_gado = ac.id_ordem_compra_gado
               and re3.id_ordem_compra_gado = ac.id_ordem_compra_gado
               and i3.id_especie_gado = ad.id_especie_gado)
     group by ac.id_ordem_compra_gado, s.sexo
),
-- The lots of those orders with R of their order and sex (0 when none of the returns counts).
devolucao as (
    select h.*, coalesce(r.devolucao, 0) as devolucao
      from cabecas h
      left join devolucao_sexo r
        on r.id_ordem_compra_gado = h.id_ordem_compra_gado and r.sexo = h.sexo
     where h.id_ordem_compra_gado in (select d.id_ordem_compra_gado from ordem_devolucao d)
),
-- R spread over the order's lots with head of the sex, in slaughter order: what remains
-- before each lot, the lot's place and how many lots there are.
posicao as (
    select h.*,
           h.devolucao - case when h.devolucao < h.anteriores then h.devolucao
                              else h.anteriores
                         end as restante
      from (select h.*,
                   sum(h.cabecas) over w - h.cabecas as anteriores,
                   row_number() over w as posicao,
                   count(*) over (partition by h.id_ordem_compra_gado, h.sexo, h.cabecas > 0)
                     as lotes
              from devolucao h
            window w as (partition by h.id_ordem_compra_gado, h.sexo, h.cabecas > 0
                         order by h.data, h.sequencia, h.id_lote_abate
                         rows between unbounded preceding and current row)) h
),
-- The returns allotted to each lot and sex with head: the least of its head and what
-- remains, the last lot all that remains; none where the order has no returns.
rateio as (
    select h.id_ordem_compra_gado, h.id_lote_abate, h.sexo, h.cabecas, h.tempo_viagem,
           case when h.cabecas > 0 then 0 end as devolvidos
      from cabecas h
     where h.id_ordem_compra_gado not in (select d.id_ordem_compra_gado from ordem_devolucao d)
    union all
    select y.id_ordem_compra_gado, y.id_lote_abate, y.sexo, y.cabecas, y.tempo_viagem,
           case when y.cabecas <= 0 then null
                when y.posicao = y.lotes then y.restante
                when y.cabecas < y.restante then y.cabecas
                else y.restante
           end
      from posicao y
),
-- The date's lot rows, one per lot and sex, with the returns allotted to the lot and the
-- longest trip of the order's receipts in the date's lots.
contagem as (
    select r.id_ordem_compra_gado, r.id_lote_abate, r.sexo, r.cabecas, r.devolvidos,
           max(r.tempo_viagem) over (partition by r.id_ordem_compra_gado) as tempo_viagem
      from rateio r
     where r.id_lote_abate in (select x.id_lote_abate from lote_dia x)
),
)sql");
}

// After the shared counts, guia and curral gather each lot's guides and pens, descricao its texts,
// and lote joins these to the net head; that inner join drops the lots whose head is 0. PECUARISTA
// is the lot's own entity if it has one, else the id_entidade_acessor name when the order has no
// owner, else the owner's name. The property is likewise the lot's own before the order's.
// relatorio then merges lots alike in every printed field: two such lots of 3 and 4 males give one
// row of 7, placed by the smaller id_lote_abate.
QString postgresAnteMortemReport() {
    // The package routines (the korva_pec.pkg_* functions of db/postgresql/routines.sql) are
    // computed here for all the date's lots at once, by the same selects: a function call per
    // lot costs more than the rest of the statement. Parameters carry casts because a
    // prepared statement cannot infer a type from "? = 0". The session's date format comes
    // from korva.set_nls_parameters(), day/month/year when it has not run.
    return QStringLiteral(R"sql(
with
-- The lots of the date (and company).
lote_dia as materialized (
    select l.id_lote_abate, l.id_ordem_compra_gado
      from korva_pec.lote_abate l
      join korva_pec.ordem_compra_gado o on o.id_ordem_compra_gado = l.id_ordem_compra_gado
      join korva_fis.empresa e on e.codigo_empresa = o.codigo_empresa
     where l.data = cast(:DATA_ABATE as date)
       and (o.codigo_empresa = cast(:CODIGO_EMPRESA as numeric)
            or cast(:CODIGO_EMPRESA as numeric) = 0)
),
)sql") + anteMortemCounts() +
           QStringLiteral(
               R"sql(-- The transit guides of the order's receipts whose cattle lie in each of the date's lots, and
-- the numbers of the lot's pens, in order.
guia as (
    select g.id_lote_abate, string_agg(g.guia, ', ' order by g.guia) as guias
      from (select distinct x.id_lote_abate,
                   cast(g.serie || '-' || g.numero as text) collate "C" as guia
              from lote_dia x
              join korva_pec.lote_abate_curral c on c.id_lote_abate = x.id_lote_abate
              join korva_pec.item_recebimento_gado i
                on i.id_item_recebimento_gado = c.id_item_recebimento_gado
              join korva_pec.recebimento_gado re
                on re.id_recebimento_gado = i.id_recebimento_gado
               and re.id_ordem_compra_gado = x.id_ordem_compra_gado
              join korva_pec.gta g on g.id_recebimento_gado = re.id_recebimento_gado) g
     group by g.id_lote_abate
),
curral as (
    select p.id_lote_abate, string_agg(cast(p.numero as text), ', ' order by p.numero)
             as currais
      from (select distinct x.id_lote_abate, cu.numero
              from lote_dia x
              join korva_pec.lote_abate_curral c on c.id_lote_abate = x.id_lote_abate
              join korva_pec.curral cu on cu.id_curral = c.id_curral) p
     group by p.id_lote_abate
),
-- The texts of the package routines for each of the date's lots, cut to the report's widths.
-- Kept apart (materialized) so that these joins are planned for the number of the date's
-- lots, which the server knows, not for the estimate of the counts above, which is far too
-- low and made it look each row up by index, one lot at a time.
descricao as materialized (
    select x.id_lote_abate,
           concat(e.codigo_empresa, ' - ', e.razao_social) as empresa,
           concat(e.cidade, '/', e.uf) as localizacao,
           e.sif, l.sequencia, l.numero_lote, l.data, l.rastreado,
           coalesce(substr(cast(pl.nome as text), 1, 200),
                    case when o.id_entidade_proprietario is null then a.nome end,
                    substr(cast(po.nome as text), 1, 200)) as pecuarista,
           substr(cast(p.nome || ' - ' || m.nome as text), 1, 200) as propriedade,
           substr(cast(m.uf as text), 1, 200) as propriedade_uf,
           substr(g.guias, 1, 500) as atestado_sanitario,
           substr(cu.currais, 1, 40) as curral,
           da.sigla as sigla_destino, da.prioridade as prioridade_destino,
           da.descricao as descricao_procedencia
      from lote_dia x
      join korva_pec.lote_abate l on l.id_lote_abate = x.id_lote_abate
      join korva_pec.ordem_compra_gado o on o.id_ordem_compra_gado = l.id_ordem_compra_gado
      join korva_fis.empresa e on e.codigo_empresa = o.codigo_empresa
      left join korva_pec.destino_abate da on da.id_destino_abate = l.id_destino_abate
      left join korva_ven.entidade a on a.id_entidade = o.id_entidade_acessor
      left join korva_ven.entidade pl on pl.id_entidade = l.id_entidade_pecuarista
      left join korva_ven.entidade po on po.id_entidade = o.id_entidade_proprietario
      left join korva_pec.propriedade_rural p
        on p.id_propriedade_rural = coalesce(l.id_propriedade_rural, o.id_propriedade_rural)
      left join korva_pec.municipio m on m.id_municipio = p.id_municipio
      left join guia g on g.id_lote_abate = x.id_lote_abate
      left join curral cu on cu.id_lote_abate = x.id_lote_abate
),
-- The date's lots with head: their net head of each sex (summed as whole numbers, not as
-- numeric), the order's longest trip and their texts.
lote as (
    select x.id_lote_abate, x.quantidade_macho, x.quantidade_femea,
           cast(x.tempo_viagem as double precision) as tempo_viagem,
           t.empresa, t.localizacao, t.sif, t.sequencia, t.numero_lote, t.data, t.rastreado,
           t.pecuarista, t.propriedade, t.propriedade_uf, t.atestado_sanitario, t.curral,
           t.sigla_destino, t.prioridade_destino, t.descricao_procedencia
      from (select c.id_lote_abate, max(c.tempo_viagem) as tempo_viagem,
                   cast(sum(case when c.sexo = 'M' then c.cabecas - coalesce(c.devolvidos, 0)
                                 else 0 end) as bigint) as quantidade_macho,
                   cast(sum(case when c.sexo = 'F' then c.cabecas - coalesce(c.devolvidos, 0)
                                 else 0 end) as bigint) as quantidade_femea
              from contagem c
             where c.cabecas > 0
             group by c.id_lote_abate) x
      join descricao t on t.id_lote_abate = x.id_lote_abate
),
-- Report rows: lots grouped by everything printed.
relatorio as (
    select lr.empresa, lr.localizacao, lr.sif, lr.sequencia, lr.numero_lote, lr.data,
           lr.pecuarista, lr.propriedade, lr.propriedade_uf, lr.atestado_sanitario, lr.curral,
           lr.rastreado, lr.tempo_viagem, lr.sigla_destino, lr.prioridade_destino,
           lr.descricao_procedencia,
           cast(sum(lr.quantidade_macho) as bigint) as quantidade_macho,
           cast(sum(lr.quantidade_femea) as bigint) as quantidade_femea,
           case when cast(:HABILITACAO as integer) = 1
                then nullif(substr(concat(lr.propriedade,
                                          case when lr.rastreado = 0 then ''
                                               when lr.sigla_destino is null then ' (RASTR) '
                                               else ' (' || lr.sigla_destino || ')'
                                          end), 1, 120), '')
                else lr.propriedade
           end as procedencia,
           min(lr.id_lote_abate) as primeiro_lote
      from lote lr
     group by lr.empresa, lr.localizacao, lr.sif, lr.sequencia, lr.numero_lote, lr.data,
              lr.pecuarista, lr.propriedade, lr.propriedade_uf, lr.atestado_sanitario,
              lr.curral, lr.rastreado, lr.tempo_viagem, lr.sigla_destino,
              lr.prioridade_destino, lr.descricao_procedencia
)
select r.empresa as EMPRESA, r.localizacao as LOCALIZACAO, r.sif as SIF,
       r.sequencia as SEQUENCIA, r.numero_lote as NUMERO_LOTE, r.data as DATA,
       r.pecuarista as PECUARISTA, r.propriedade as PROPRIEDADE,
       r.propriedade_uf as PROPRIEDADE_UF, r.atestado_sanitario as ATESTADO_SANITARIO,
       r.curral as CURRAL, r.rastreado as RASTREADO, r.tempo_viagem as TEMPO_VIAGEM,
       r.sigla_destino as SIGLA_DESTINO, r.descricao_procedencia as DESCRICAO_PROCEDENCIA,
       r.prioridade_destino as PRIORIDADE_DESTINO, r.quantidade_macho as QUANTIDADE_MACHO,
       r.quantidade_femea as QUANTIDADE_FEMEA, r.procedencia as PROCEDENCIA,
       cast(sum(r.quantidade_macho) over () as bigint) as QUANTIDADE_MACHO_TOTAL,
       cast(sum(r.quantidade_femea) over () as bigint) as QUANTIDADE_FEMEA_TOTAL,
       cast(sum(coalesce(r.quantidade_macho, 0) + coalesce(r.quantidade_femea, 0)) over ()
            as bigint) as QUANTIDADE_TOTAL,
       'COMUNICAMOS QUE PROGRAMAMOS, PARA O DIA '
         || to_char(cast(:DATA_ABATE as date),
                    coalesce(nullif(current_setting('korva.nls_date_format', true), ''),
                             'DD/MM/YYYY'))
         || ', O SEGUINTE ABATE:' as P_DATA_ABATE,
       cast(:DATA_ABATE as date) - 1 as P_DATA_COMUNICACAO
  from relatorio r
 order by r.prioridade_destino nulls last,
          case when cast(:ORDENACAO as numeric) = 0 then r.numero_lote else r.sequencia end,
          r.primeiro_lote)sql");
}

// parte gathers three kinds of row by lot without joining them: counts, guides and pens, each with
// null in the columns it does not fill. sum and max skip nulls, so each value comes through
// unchanged. The HAVING counts non-null quantidade_macho, which count rows alone carry; their
// "else 0" is therefore needed. A lot of 7 females has quantidade_macho 0, counts 1 and stays,
// while a lot with guides and pens but no head counts 0 and is dropped. With null in place of that
// 0, lots of females alone would vanish from the report.
QString sqliteAnteMortemReport() {
    // The package routines are the selects of db/sqlite/lot_functions.sql, here computed for
    // all the date's lots at once; dates are 'yyyy-MM-dd' text; NULL sorts first in SQLite,
    // so rows without a destination are put last explicitly. Joins between the steps' own
    // results are avoided (SQLite may scan them for every row): the steps are gathered by
    // lot, and the tables are reached by their keys.
    return QStringLiteral(R"sql(
with
-- The lots of the date (and company).
lote_dia as materialized (
    select l.id_lote_abate, l.id_ordem_compra_gado
      from korva_pec.lote_abate l
      join korva_pec.ordem_compra_gado o on o.id_ordem_compra_gado = l.id_ordem_compra_gado
      join korva_fis.empresa e on e.codigo_empresa = o.codigo_empresa
     where l.data = :DATA_ABATE
       and (o.codigo_empresa = :CODIGO_EMPRESA or :CODIGO_EMPRESA = 0)
),
)sql") + anteMortemCounts() +
           QStringLiteral(
               R"sql(-- The transit guides of the order's receipts whose cattle lie in each of the date's lots, and
-- the numbers of the lot's pens, each joined in ascending order (korva_ordered_concat:
-- group_concat has no ORDER BY before SQLite 3.44).
guia as (
    select g.id_lote_abate, korva_ordered_concat(g.guia, ', ') as guias
      from (select distinct x.id_lote_abate, g.serie || '-' || g.numero as guia
              from lote_dia x
              join korva_pec.lote_abate_curral c on c.id_lote_abate = x.id_lote_abate
              join korva_pec.item_recebimento_gado i
                on i.id_item_recebimento_gado = c.id_item_recebimento_gado
              join korva_pec.recebimento_gado re
                on re.id_recebimento_gado = i.id_recebimento_gado
               and re.id_ordem_compra_gado = x.id_ordem_compra_gado
              join korva_pec.gta g on g.id_recebimento_gado = re.id_recebimento_gado) g
     group by g.id_lote_abate
),
curral as (
    select p.id_lote_abate, korva_ordered_concat(p.numero, ', ') as currais
      from (select distinct x.id_lote_abate, cu.numero
              from lote_dia x
              join korva_pec.lote_abate_curral c on c.id_lote_abate = x.id_lote_abate
              join korva_pec.curral cu on cu.id_curral = c.id_curral) p
     group by p.id_lote_abate
),
-- The date's lots with head: their net head of each sex, the order's longest trip, and
-- their guides and pens.
parte as (
    select x.id_lote_abate, max(x.tempo_viagem) as tempo_viagem,
           sum(x.quantidade_macho) as quantidade_macho,
           sum(x.quantidade_femea) as quantidade_femea,
           max(x.guias) as guias, max(x.currais) as currais
      from (select c.id_lote_abate, c.tempo_viagem,
                   case when c.sexo = 'M' then c.cabecas - coalesce(c.devolvidos, 0) else 0 end
                     as quantidade_macho,
                   case when c.sexo = 'F' then c.cabecas - coalesce(c.devolvidos, 0) else 0 end
                     as quantidade_femea,
                   null as guias, null as currais
              from contagem c
             where c.cabecas > 0
            union all
            select g.id_lote_abate, null, null, null, g.guias, null
              from guia g
            union all
            select p.id_lote_abate, null, null, null, null, p.currais
              from curral p) x
     group by x.id_lote_abate
    having count(x.quantidade_macho) > 0
),
-- The date's lots with head and the texts of the package routines, cut to the report's
-- widths.
lote as (
    select x.id_lote_abate, x.quantidade_macho, x.quantidade_femea, x.tempo_viagem,
           coalesce(e.codigo_empresa, '') || ' - ' || coalesce(e.razao_social, '') as empresa,
           coalesce(e.cidade, '') || '/' || coalesce(e.uf, '') as localizacao,
           e.sif, l.sequencia, l.numero_lote, l.data, l.rastreado,
           coalesce(substr(pl.nome, 1, 200),
                    case when o.id_entidade_proprietario is null then a.nome end,
                    substr(po.nome, 1, 200)) as pecuarista,
           substr(p.nome || ' - ' || m.nome, 1, 200) as propriedade,
           substr(m.uf, 1, 200) as propriedade_uf,
           substr(x.guias, 1, 500) as atestado_sanitario,
           substr(x.currais, 1, 40) as curral,
           da.sigla as sigla_destino, da.prioridade as prioridade_destino,
           da.descricao as descricao_procedencia
      from parte x
      join korva_pec.lote_abate l on l.id_lote_abate = x.id_lote_abate
      join korva_pec.ordem_compra_gado o on o.id_ordem_compra_gado = l.id_ordem_compra_gado
      join korva_fis.empresa e on e.codigo_empresa = o.codigo_empresa
      left join korva_pec.destino_abate da on da.id_destino_abate = l.id_destino_abate
      left join korva_ven.entidade a on a.id_entidade = o.id_entidade_acessor
      left join korva_ven.entidade pl on pl.id_entidade = l.id_entidade_pecuarista
      left join korva_ven.entidade po on po.id_entidade = o.id_entidade_proprietario
      left join korva_pec.propriedade_rural p
        on p.id_propriedade_rural = coalesce(l.id_propriedade_rural, o.id_propriedade_rural)
      left join korva_pec.municipio m on m.id_municipio = p.id_municipio
),
-- Report rows: lots grouped by everything printed.
relatorio as (
    select lr.empresa, lr.localizacao, lr.sif, lr.sequencia, lr.numero_lote, lr.data,
           lr.pecuarista, lr.propriedade, lr.propriedade_uf, lr.atestado_sanitario, lr.curral,
           lr.rastreado, lr.tempo_viagem, lr.sigla_destino, lr.prioridade_destino,
           lr.descricao_procedencia,
           sum(lr.quantidade_macho) as quantidade_macho,
           sum(lr.quantidade_femea) as quantidade_femea,
           case when :HABILITACAO = 1
                then nullif(substr(coalesce(lr.propriedade, '')
                                   || case when lr.rastreado = 0 then ''
                                           when lr.sigla_destino is null then ' (RASTR) '
                                           else ' (' || lr.sigla_destino || ')'
                                      end, 1, 120), '')
                else lr.propriedade
           end as procedencia,
           min(lr.id_lote_abate) as primeiro_lote
      from lote lr
     group by lr.empresa, lr.localizacao, lr.sif, lr.sequencia, lr.numero_lote, lr.data,
              lr.pecuarista, lr.propriedade, lr.propriedade_uf, lr.atestado_sanitario,
              lr.curral, lr.rastreado, lr.tempo_viagem, lr.sigla_destino,
              lr.prioridade_destino, lr.descricao_procedencia
)
select r.empresa as EMPRESA, r.localizacao as LOCALIZACAO, r.sif as SIF,
       r.sequencia as SEQUENCIA, r.numero_lote as NUMERO_LOTE, r.data as DATA,
       r.pecuarista as PECUARISTA, r.propriedade as PROPRIEDADE,
       r.propriedade_uf as PROPRIEDADE_UF, r.atestado_sanitario as ATESTADO_SANITARIO,
       r.curral as CURRAL, r.rastreado as RASTREADO, r.tempo_viagem as TEMPO_VIAGEM,
       r.sigla_destino as SIGLA_DESTINO, r.descricao_procedencia as DESCRICAO_PROCEDENCIA,
       r.prioridade_destino as PRIORIDADE_DESTINO, r.quantidade_macho as QUANTIDADE_MACHO,
       r.quantidade_femea as QUANTIDADE_FEMEA, r.procedencia as PROCEDENCIA,
       t.quantidade_macho as QUANTIDADE_MACHO_TOTAL,
       t.quantidade_femea as QUANTIDADE_FEMEA_TOTAL, t.quantidade as QUANTIDADE_TOTAL,
       'COMUNICAMOS QUE PROGRAMAMOS, PARA O DIA ' || strftime('%d/%m/%Y', :DATA_ABATE)
         || ', O SEGUINTE ABATE:' as P_DATA_ABATE,
       date(:DATA_ABATE, '-1 day') as P_DATA_COMUNICACAO
  from relatorio r
 cross join (select sum(r.quantidade_macho) as quantidade_macho,
                    sum(r.quantidade_femea) as quantidade_femea,
                    sum(coalesce(r.quantidade_macho, 0) + coalesce(r.quantidade_femea, 0))
                      as quantidade
               from relatorio r) t
 order by r.prioridade_destino is null, r.prioridade_destino,
          case when :ORDENACAO = 0 then r.numero_lote else r.sequencia end,
          r.primeiro_lote)sql");
}

// The back page prints once: one row when the configuration table has any.
QString anteMortemBack() {
    // DISTINCT folds the table's rows into one: three configuration rows give a single row holding
    // 1, and an empty table gives no row, so no back page. The values in the table play no part.
    // The column has no alias and the databases name it differently (PostgreSQL calls it
    // ?column?), so it should be read by position. The text has no parameters, and the korva
    // prefix must resolve on the connection, as a schema or, in SQLite, as an attached database.
    return QStringLiteral("select distinct 1 from korva.config_korva");
}

} // namespace

// Gives the report's SQL for the given database; the caller prepares it, binds the parameters and
// runs it. One run covers one date, yet the returns add up across dates: if an order has 5 males
// returned, a lot of 3 on the first day and one of 4 on the next, the first day's report subtracts
// 3 and the next day's 2. A lot added later to an earlier date can thus change what a later date
// prints. A date without lots holding head gives no rows at all, so the totals and the two date
// texts are absent too.
QString reportStatement(db::Backend backend) {
    // The three statements take the same four parameters, DATA_ABATE, CODIGO_EMPRESA, HABILITACAO
    // and ORDENACAO, but several occur more than once and in a different order in each text, so
    // they have to be bound by name. All three return the same 24 columns in the same order; a
    // column added to one must be added to the others at the same place. PostgreSQL folds the
    // unquoted aliases to lower case, so a lookup by name has to ignore case. There is no default
    // label, which lets a compiler warn when the enumeration gains a value that has no case.
    switch (backend) {
    // DATA_ABATE must be bound as a date here, since the text applies TO_CHAR to it and subtracts
    // 1 to get the day before. TO_CHAR is given no format, so the heading follows the session's
    // NLS_DATE_FORMAT. L.DATA is compared by equality, time of day included, so the bound value
    // has to carry the same time as the stored dates. Lots without a destination priority come
    // last with no extra clause, because Oracle sorts nulls last in ascending order.
    case db::Backend::Oracle:
        // The inner query joins one row per pen record, and DISTINCT folds them back to one per
        // lot and sex. That works because the head comes from subqueries over the whole lot: 20
        // males in two pens join as two rows, each already holding 20, and one is left. A new
        // column that differs from pen to pen would keep both rows, and the outer SUM would count
        // 40. RA must likewise stay at one row per lot, which its GROUP BY ensures.
        return oracleAnteMortemReport();
    // The heading's date uses the format held in korva.nls_date_format. With true as its second
    // argument, current_setting gives null instead of an error when the setting is missing, and
    // nullif turns an empty setting into null as well, so that coalesce can supply the default.
    // Guides are sorted under collate "C", by byte value and not by the database's locale, and as
    // text: A-10 comes before A-9. The row order picks numero_lote or sequencia in a single CASE,
    // so both columns need compatible types.
    case db::Backend::PostgreSQL:
        // In PostgreSQL || gives null as soon as one side is null, whereas Oracle just leaves the
        // missing part out. concat() keeps Oracle's result: a company with no city and state SP
        // still prints /SP. Oracle also treats an empty text as null, hence the nullif around
        // procedencia. With HABILITACAO 1, a tracked lot with destination code UE gets " (UE)"
        // after its property, one without a code gets " (RASTR) ", and one with rastreado 0 gets
        // nothing. A sum of bigint is numeric in PostgreSQL, so the sums of head are cast back to
        // bigint.
        return postgresAnteMortemReport();
    // The connection needs some setup before this statement can be prepared. The korva_pec,
    // korva_fis and korva_ven prefixes name attached databases in SQLite, so these must be
    // attached under exactly those names, and korva_ordered_concat is not built in, so it must be
    // registered as an aggregate function. The totals come from a one-row subquery cross-joined to
    // the report rows, where the other two statements use window sums; it does not multiply the
    // rows, and when relatorio is empty the result stays empty.
    case db::Backend::SQLite:
        // This text has no casts, so the bound types matter. CODIGO_EMPRESA, HABILITACAO and
        // ORDENACAO must be bound as numbers: SQLite does not find the text '0' equal to the
        // number 0, and "all companies" would then match none. DATA_ABATE must be text written
        // just like the stored dates, as '2024-03-01'; '2024-3-1' equals no stored date. For that
        // value the heading shows 01/03/2024 and P_DATA_COMUNICACAO is '2024-02-29'. The
        // year-month-day form also makes text order the same as date order, which the spreading of
        // returns over the lots relies on.
        return sqliteAnteMortemReport();
    }
    // Reached when the value matches none of the cases above, such as an enumerator added without
    // a statement. The result is a null QString, so a caller can tell with isEmpty() that there is
    // nothing to run.
    return {};
}

// Takes the database like reportStatement, so that a caller can ask for both texts in the same
// way, but leaves the parameter unnamed because the answer does not depend on it. If one database
// ever needs its own wording, the choice belongs here.
QString backStatement(db::Backend) {
    // A plain SELECT DISTINCT of a constant, without date functions, casts or text joining, reads
    // the same in Oracle, PostgreSQL and SQLite, so unlike the report it needs no variants.
    return anteMortemBack();
}

} // namespace korva::antemortem
