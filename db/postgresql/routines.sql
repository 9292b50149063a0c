-- The suite's package routines on PostgreSQL, and the role the library works under.
--
-- A package routine is a function <schema>.<package>_<routine>: PostgreSQL reads a.b.c(x)
-- as a reference into another database. Package state that Oracle keeps per session is
-- kept in custom settings of the session (set_config with is_local false). Runs after
-- schema.sql; can run again.

-- Sets the session's dates to day/month/year and records the suite's date format.
-- The output style stays ISO: Qt's PostgreSQL driver reads dates only in that style, and
-- texts that need the suite's format use korva.nls_date_format with to_char.
create or replace function korva.set_nls_parameters() returns void
language plpgsql volatile as $$
begin
    perform set_config('datestyle', 'ISO, DMY', false);
    perform set_config('korva.nls_date_format', 'DD/MM/YYYY', false);
end;
$$;

-- Keeps the session's current company in the setting korva.empresa.
create or replace function korva.pkg_korva_set_empresa(p_codigo_empresa numeric) returns void
language plpgsql volatile as $$
begin
    perform set_config('korva.empresa', coalesce(p_codigo_empresa::text, ''), false);
end;
$$;

-- The session's current company; null before it was set.
create or replace function korva.pkg_korva_get_empresa() returns numeric
language sql stable as $$
    select nullif(current_setting('korva.empresa', true), '')::numeric
$$;

-- The suite's message for a raw error text: the message of the first code in the text
-- (such as ORA-00001 or KORVA-20001) that korva.mensagem_erro knows; else that of the
-- longest part of the text that korva.mensagem_erro_banco knows (PostgreSQL's own texts and
-- SQLSTATEs); else a generic message. Never null or empty, so the user always reads something.
create or replace function korva.pkg_erro_mensagem_erro(p_texto text) returns text
language sql stable as $$
    select coalesce(
        (select m.mensagem
           from regexp_matches(coalesce(p_texto, ''), '([A-Z]{2,10}-[0-9]{5})', 'g')
                with ordinality as r (codigo, posicao)
           join korva.mensagem_erro m on m.codigo = r.codigo[1]
          where m.mensagem <> ''
          order by r.posicao
          limit 1),
        (select b.mensagem
           from korva.mensagem_erro_banco b
          where strpos(coalesce(p_texto, ''), b.trecho) > 0
            and b.mensagem <> ''
          order by length(b.trecho) desc, b.trecho
          limit 1),
        E'Não foi possível concluir a operação.\nSe o problema continuar, copie as informações técnicas (botão direito sobre esta mensagem) e envie-as ao suporte.')
$$;

-- Writes the pending accounting inconsistencies into korva_fis.inconsistencia_contabilizacao.
create or replace function korva_fis.pkg_inconsistencia_contabil_grava_inconsistencia()
returns void
language sql volatile as $$
    insert into korva_fis.inconsistencia_contabilizacao
           (codigo_empresa, data, chave, especie, documento, descricao_erro)
    select codigo_empresa, data, chave, especie, documento, descricao_erro
      from korva_fis.inconsistencia_contabil_pendente
     order by id_inconsistencia
$$;

-- The online accounting's check of an operation (KORVA_FIS.PKG_CONTABILIZACAO_ONLINE.VALIDA):
-- refuses it with an error whose text holds CTB_ONLINE while inconsistencies are pending.
-- Tests and the demo plant provoke an online-accounting error with it: insert a row into
-- korva_fis.inconsistencia_contabil_pendente, then select this function.
create or replace function korva_fis.pkg_contabilizacao_online_valida() returns void
language plpgsql volatile as $$
begin
    if exists (select 1 from korva_fis.inconsistencia_contabil_pendente) then
        raise exception 'KORVA-20950: CTB_ONLINE - Contabilização online recusada: existem inconsistências contábeis pendentes.';
    end if;
end;
$$;

-- Forgets the pending accounting inconsistencies.
create or replace function korva_fis.pkg_inconsistencia_contabil_zera_inconsistencia()
returns void
language sql volatile as $$
    delete from korva_fis.inconsistencia_contabil_pendente
$$;

-- The integer key a routine's numeric argument names; null when it names none (a fraction,
-- or beyond the integer range). The routines below compare their keys with it, not with the
-- numeric argument itself, which would read every row instead of the key's index.
create or replace function korva_pec.chave_inteira(p_valor numeric)
returns integer
language sql immutable strict as $$
    select case when p_valor = trunc(p_valor) and p_valor between -2147483648 and 2147483647
                then p_valor::integer
           end
$$;

-- The lot's own farmer (lote_abate.id_entidade_pecuarista); null when the lot has none.
create or replace function korva_pec.pkg_lote_abate_nome_pecuarista_lote(p_id_lote_abate numeric)
returns text
language sql stable as $$
    select e.nome::text
      from korva_pec.lote_abate l
      join korva_ven.entidade e on e.id_entidade = l.id_entidade_pecuarista
     where l.id_lote_abate = korva_pec.chave_inteira(p_id_lote_abate)
$$;

-- The farmer who sells the cattle of a purchase order; null when the order names none.
create or replace function korva_pec.pkg_lote_abate_nome_pecuarista(p_id_ordem_compra_gado numeric)
returns text
language sql stable as $$
    select e.nome::text
      from korva_pec.ordem_compra_gado o
      join korva_ven.entidade e on e.id_entidade = o.id_entidade_proprietario
     where o.id_ordem_compra_gado = korva_pec.chave_inteira(p_id_ordem_compra_gado)
$$;

-- "FARM - MUNICIPALITY" of the lot's farm: the lot's own farm, else its order's.
create or replace function korva_pec.pkg_lote_abate_propriedade_rural_municipio(
    p_id_lote_abate numeric)
returns text
language sql stable as $$
    select (p.nome || ' - ' || m.nome)::text
      from korva_pec.lote_abate l
      join korva_pec.ordem_compra_gado o on o.id_ordem_compra_gado = l.id_ordem_compra_gado
      join korva_pec.propriedade_rural p
        on p.id_propriedade_rural = coalesce(l.id_propriedade_rural, o.id_propriedade_rural)
      join korva_pec.municipio m on m.id_municipio = p.id_municipio
     where l.id_lote_abate = korva_pec.chave_inteira(p_id_lote_abate)
$$;

-- The state (UF) of the lot's farm, chosen as in propriedade_rural_municipio.
create or replace function korva_pec.pkg_lote_abate_propriedade_rural_uf(p_id_lote_abate numeric)
returns text
language sql stable as $$
    select m.uf::text
      from korva_pec.lote_abate l
      join korva_pec.ordem_compra_gado o on o.id_ordem_compra_gado = l.id_ordem_compra_gado
      join korva_pec.propriedade_rural p
        on p.id_propriedade_rural = coalesce(l.id_propriedade_rural, o.id_propriedade_rural)
      join korva_pec.municipio m on m.id_municipio = p.id_municipio
     where l.id_lote_abate = korva_pec.chave_inteira(p_id_lote_abate)
$$;

-- The transit guides ("SERIE-NUMERO", comma separated, in order) of the order's receipts
-- whose cattle are penned in the lot.
create or replace function korva_pec.pkg_registro_abate_gta_lote_abate(
    p_id_ordem_compra_gado numeric, p_id_lote_abate numeric)
returns text
language sql stable as $$
    select string_agg(g.guia, ', ' order by g.guia)
      from (select distinct (g.serie || '-' || g.numero)::text collate "C" as guia
              from korva_pec.gta g
              join korva_pec.recebimento_gado re
                on re.id_recebimento_gado = g.id_recebimento_gado
             where re.id_ordem_compra_gado = korva_pec.chave_inteira(p_id_ordem_compra_gado)
               and exists (select 1
                             from korva_pec.lote_abate_curral c
                             join korva_pec.item_recebimento_gado i
                               on i.id_item_recebimento_gado = c.id_item_recebimento_gado
                            where c.id_lote_abate = korva_pec.chave_inteira(p_id_lote_abate)
                              and i.id_recebimento_gado = re.id_recebimento_gado)) g
$$;

-- The numbers of the lot's pens, ascending, comma separated.
create or replace function korva_pec.pkg_lote_abate_currais(p_id_lote_abate numeric)
returns text
language sql stable as $$
    select string_agg(x.numero::text, ', ' order by x.numero)
      from (select distinct cu.numero
              from korva_pec.lote_abate_curral c
              join korva_pec.curral cu on cu.id_curral = c.id_curral
             where c.id_lote_abate = korva_pec.chave_inteira(p_id_lote_abate)) x
$$;

-- The role of the library's own connections (SET ROLE korva_user). Roles belong to the
-- whole server, so another database may have created it already.
do $$
begin
    if not exists (select 1 from pg_roles where rolname = 'korva_user') then
        create role korva_user nologin;
    end if;
exception
    when duplicate_object then null; -- created meanwhile by a concurrent install
end;
$$;

-- The installing account may switch to the role; a superuser may anyway.
do $$
begin
    if not pg_has_role(current_user, 'korva_user', 'MEMBER') then
        execute format('grant korva_user to %I', current_user);
    end if;
exception
    when insufficient_privilege then
        raise notice 'korva_user was not granted to %: no privilege to do so', current_user;
end;
$$;

grant usage on schema korva, korva_fis, korva_pec, korva_ven to korva_user;
grant all on all tables in schema korva, korva_fis, korva_pec, korva_ven to korva_user;
grant all on all sequences in schema korva, korva_fis, korva_pec, korva_ven to korva_user;
grant execute on all functions in schema korva, korva_fis, korva_pec, korva_ven to korva_user;
