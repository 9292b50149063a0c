-- The per-lot functions of the slaughter-lot query, as one-row selects on SQLite.
--
-- SQLite has no stored functions, and a view in one attached file cannot read another, so
-- each routine is a select over the parameters :id_lote_abate and :id_ordem_compra_gado
-- that gives one row with what the PostgreSQL function of the same name gives
-- (routines.sql); its select list can serve as a correlated subquery. Each select follows
-- the name of the routine it stands for. group_concat has no ORDER BY before SQLite 3.44;
-- it follows the order of its ordered subquery.

-- korva_pec.pkg_lote_abate_nome_pecuarista_lote
select (select e.nome
          from korva_pec.lote_abate l
          join korva_ven.entidade e on e.id_entidade = l.id_entidade_pecuarista
         where l.id_lote_abate = :id_lote_abate);

-- korva_pec.pkg_lote_abate_nome_pecuarista
select (select e.nome
          from korva_pec.ordem_compra_gado o
          join korva_ven.entidade e on e.id_entidade = o.id_entidade_proprietario
         where o.id_ordem_compra_gado = :id_ordem_compra_gado);

-- korva_pec.pkg_lote_abate_propriedade_rural_municipio
select (select p.nome || ' - ' || m.nome
          from korva_pec.lote_abate l
          join korva_pec.ordem_compra_gado o on o.id_ordem_compra_gado = l.id_ordem_compra_gado
          join korva_pec.propriedade_rural p
            on p.id_propriedade_rural = coalesce(l.id_propriedade_rural, o.id_propriedade_rural)
          join korva_pec.municipio m on m.id_municipio = p.id_municipio
         where l.id_lote_abate = :id_lote_abate);

-- korva_pec.pkg_lote_abate_propriedade_rural_uf
select (select m.uf
          from korva_pec.lote_abate l
          join korva_pec.ordem_compra_gado o on o.id_ordem_compra_gado = l.id_ordem_compra_gado
          join korva_pec.propriedade_rural p
            on p.id_propriedade_rural = coalesce(l.id_propriedade_rural, o.id_propriedade_rural)
          join korva_pec.municipio m on m.id_municipio = p.id_municipio
         where l.id_lote_abate = :id_lote_abate);

-- korva_pec.pkg_registro_abate_gta_lote_abate
select group_concat(g.guia, ', ')
  from (select distinct g.serie || '-' || g.numero as guia
          from korva_pec.gta g
          join korva_pec.recebimento_gado re on re.id_recebimento_gado = g.id_recebimento_gado
         where re.id_ordem_compra_gado = :id_ordem_compra_gado
           and exists (select 1
                         from korva_pec.lote_abate_curral c
                         join korva_pec.item_recebimento_gado i
                           on i.id_item_recebimento_gado = c.id_item_recebimento_gado
                        where c.id_lote_abate = :id_lote_abate
                          and i.id_recebimento_gado = re.id_recebimento_gado)
         order by guia) g;

-- korva_pec.pkg_lote_abate_currais
select group_concat(x.numero, ', ')
  from (select distinct cu.numero
          from korva_pec.lote_abate_curral c
          join korva_pec.curral cu on cu.id_curral = c.id_curral
         where c.id_lote_abate = :id_lote_abate
         order by cu.numero) x;
