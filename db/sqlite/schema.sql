-- The suite's tables on SQLite.
--
-- Each schema is a database file attached under the schema's name (korva, korva_fis,
-- korva_pec, korva_ven); the connection must have them attached before this script runs.
-- Dates are declared date and date-times timestamp, as on PostgreSQL, so that the data
-- layer reads them as dates; SQLite keeps them as text 'yyyy-MM-dd' and
-- 'yyyy-MM-dd HH:mm:ss', the form the data layer binds, so that they compare and sort as
-- dates. A REFERENCES clause can only name a table of the same file; references across
-- schemas are kept as plain columns.
-- The script can run again on a database that already has the tables.

-- korva: session hand-over, configuration and the error messages -----------------------

create table if not exists korva.korva_session (
    id      integer primary key,
    name    text not null,
    c_value text,
    n_value numeric
);
create index if not exists korva.ix_korva_session_name on korva_session (name);

create table if not exists korva.config_korva (
    id_config_korva       integer primary key,
    codigo_empresa_padrao numeric,
    nome_instalacao       text not null,
    versao_banco          text,
    data_instalacao       date
);

-- Messages of korva.pkg_erro.mensagem_erro, keyed by the error code found in a raw text
-- (e.g. 'ORA-00001', 'KORVA-20001').
create table if not exists korva.mensagem_erro (
    codigo   text primary key,
    mensagem text not null
);

-- Messages for raw texts without a suite code, keyed by a part of SQLite's own error text;
-- exact case, the longest part found wins. The rows below are the schema's own.
create table if not exists korva.mensagem_erro_banco (
    trecho   text primary key,
    mensagem text not null
);
insert or ignore into korva.mensagem_erro_banco (trecho, mensagem) values
    ('UNIQUE constraint failed', 'Registro já cadastrado. Verifique os dados informados.'),
    ('FOREIGN KEY constraint failed', 'O registro está ligado a outro cadastro: ele não existe na origem ou ainda é usado.'),
    ('NOT NULL constraint failed', 'Um campo obrigatório não foi informado.'),
    ('CHECK constraint failed', 'Um valor informado não é permitido. Verifique os dados informados.'),
    ('database is locked', 'O banco de dados está ocupado por outra operação.' || char(10) || 'Aguarde alguns instantes e tente novamente.'),
    ('database table is locked', 'O banco de dados está ocupado por outra operação.' || char(10) || 'Aguarde alguns instantes e tente novamente.'),
    ('attempt to write a readonly database', 'Você não tem permissão para esta operação no banco de dados.'),
    ('disk I/O error', 'Falha de leitura ou gravação no disco do banco de dados.'),
    ('CTB_ONLINE', 'A contabilização online recusou a operação.' || char(10) || 'As inconsistências contábeis não puderam ser listadas: informe o suporte.');

-- korva_fis: companies and the accounting inconsistencies ------------------------------

create table if not exists korva_fis.empresa (
    codigo_empresa numeric primary key,
    razao_social   text not null,
    nome_fantasia  text,
    cnpj           text,
    cidade         text,
    uf             text,
    sif            text
);

-- The inconsistencies written by grava_inconsistencia, read by the inconsistency viewer.
create table if not exists korva_fis.inconsistencia_contabilizacao (
    codigo_empresa numeric,
    data           date,
    chave          numeric,
    especie        text,
    documento      text,
    descricao_erro text
);

-- Inconsistencies found by the online accounting and not yet written (the package's
-- pending list).
create table if not exists korva_fis.inconsistencia_contabil_pendente (
    id_inconsistencia integer primary key,
    codigo_empresa    numeric,
    data              date,
    chave             numeric,
    especie           text,
    documento         text,
    descricao_erro    text
);

-- korva_ven: business entities (farmers, brokers) ---------------------------------------

create table if not exists korva_ven.entidade (
    id_entidade integer primary key,
    nome        text not null,
    tipo_pessoa text not null check (tipo_pessoa in ('F', 'J')),
    cpf_cnpj    text,
    cidade      text,
    uf          text
);

-- korva_pec: cattle purchase, receipt and slaughter -------------------------------------

create table if not exists korva_pec.municipio (
    id_municipio integer primary key,
    nome         text not null,
    uf           text not null
);

create table if not exists korva_pec.propriedade_rural (
    id_propriedade_rural integer primary key,
    nome                 text not null,
    id_entidade          integer not null, -- owner, korva_ven.entidade
    id_municipio         integer not null references municipio (id_municipio),
    inscricao_estadual   text
);

create table if not exists korva_pec.especie_gado (
    id_especie_gado integer primary key,
    descricao       text not null,
    sexo            text not null check (sexo in ('M', 'F'))
);

create table if not exists korva_pec.destino_abate (
    id_destino_abate integer primary key,
    sigla            text not null,
    descricao        text not null,
    prioridade       integer not null
);

create table if not exists korva_pec.curral (
    id_curral      integer primary key,
    codigo_empresa numeric not null, -- korva_fis.empresa
    numero         integer not null,
    capacidade     integer not null
);

create table if not exists korva_pec.ordem_compra_gado (
    id_ordem_compra_gado     integer primary key,
    codigo_empresa           numeric not null, -- korva_fis.empresa
    numero_ordem             integer not null,
    data_compra              date not null,
    id_entidade_proprietario integer, -- farmer selling the cattle; null: the broker sells
    id_entidade_acessor      integer, -- broker of the purchase
    id_propriedade_rural     integer references propriedade_rural (id_propriedade_rural)
);

create table if not exists korva_pec.recebimento_gado (
    id_recebimento_gado  integer primary key,
    id_ordem_compra_gado integer not null references ordem_compra_gado (id_ordem_compra_gado),
    data_chegada         timestamp not null,
    placa_veiculo        text,
    distancia_km         integer,
    tempo_viagem         numeric -- hours on the road
);
create index if not exists korva_pec.ix_recebimento_gado_ordem
    on recebimento_gado (id_ordem_compra_gado);

create table if not exists korva_pec.item_recebimento_gado (
    id_item_recebimento_gado integer primary key,
    id_recebimento_gado      integer not null references recebimento_gado (id_recebimento_gado),
    id_especie_gado          integer not null references especie_gado (id_especie_gado),
    quantidade               integer not null
);
create index if not exists korva_pec.ix_item_recebimento_gado_receb
    on item_recebimento_gado (id_recebimento_gado);

-- Animal transit guides (GTA) that came with a receipt.
create table if not exists korva_pec.gta (
    id_gta              integer primary key,
    id_recebimento_gado integer not null references recebimento_gado (id_recebimento_gado),
    serie               text not null,
    numero              text not null,
    uf                  text not null,
    data_emissao        date not null
);
create index if not exists korva_pec.ix_gta_recebimento on gta (id_recebimento_gado);

create table if not exists korva_pec.lote_abate (
    id_lote_abate          integer primary key,
    id_ordem_compra_gado   integer not null references ordem_compra_gado (id_ordem_compra_gado),
    data                   date not null,
    sequencia              integer not null,
    numero_lote            integer not null,
    rastreado              integer not null default 0,
    id_destino_abate       integer references destino_abate (id_destino_abate),
    id_entidade_pecuarista integer, -- the lot's own farmer, when not the order's
    id_propriedade_rural   integer references propriedade_rural (id_propriedade_rural)
);
create index if not exists korva_pec.ix_lote_abate_data on lote_abate (data);
create index if not exists korva_pec.ix_lote_abate_ordem on lote_abate (id_ordem_compra_gado);

create table if not exists korva_pec.lote_abate_curral (
    id_lote_abate_curral     integer primary key,
    id_lote_abate            integer not null references lote_abate (id_lote_abate),
    id_item_recebimento_gado integer not null
        references item_recebimento_gado (id_item_recebimento_gado),
    id_curral                integer not null references curral (id_curral),
    quantidade               integer not null default 0,
    quantidade_morto         integer not null default 0,
    quantidade_rejeitado     integer not null default 0,
    quantidade_emergencia    integer not null default 0
);
create index if not exists korva_pec.ix_lote_abate_curral_lote on lote_abate_curral (id_lote_abate);

create table if not exists korva_pec.acerto (
    id_acerto            integer primary key,
    id_ordem_compra_gado integer not null references ordem_compra_gado (id_ordem_compra_gado),
    data                 date not null,
    valor_total          numeric
);
create index if not exists korva_pec.ix_acerto_ordem on acerto (id_ordem_compra_gado);

create table if not exists korva_pec.acerto_devolucao (
    id_acerto_devolucao integer primary key,
    id_acerto           integer not null references acerto (id_acerto),
    id_especie_gado     integer not null references especie_gado (id_especie_gado),
    quantidade          integer not null,
    motivo              text
);
create index if not exists korva_pec.ix_acerto_devolucao_acerto on acerto_devolucao (id_acerto);
