/*
 * Builds five column-to-field maps and uses them to turn a data-set row into a JSON object. g_maps
 * owns the maps, while the public variables are plain pointers set by createFieldMaps and cleared
 * by freeFieldMaps. The title and print-type maps name both column and field; the other three
 * carry just a key and a kind. rowToJson serves both styles by falling back to the key, then
 * passes the value to convert.
 */
#include "DeDadosParaJSON.h"

#include <QDateTime>
#include <QJsonValue>
#include <QSqlField>
#include <QSqlRecord>

#include <atomic>

namespace korva::json {

namespace {
// Raised by the constructor and lowered by the destructor. Entries cannot be copied, so no
// instance escapes the count. It is atomic, so entries may come and go on different threads.
std::atomic<int> g_live{0};
} // namespace

TMapaJSON* MapaTitulo = nullptr;
TMapaJSON* MapaTipoImpressao = nullptr;
TMapaJSON* MapaCedente = nullptr;
TMapaJSON* MapaConta = nullptr;
TMapaJSON* MapaConvenio = nullptr;

TDeDadosParaJSON::TDeDadosParaJSON(const QString& ANomeColunaDataSet, const QString& ANomeColunaAPI,
                                   TJSONTipoCampo ATipoDoCampoJSon)
    : FNomeColunaDataSet(ANomeColunaDataSet)
    , FNomeColunaAPI(ANomeColunaAPI)
    , FTipoDoCampoJSON(ATipoDoCampoJSon) {
    ++g_live;
}

TDeDadosParaJSON::~TDeDadosParaJSON() {
    --g_live;
}

int TDeDadosParaJSON::liveInstances() {
    return g_live.load();
}

// The order in which a vector destroys its elements is not fixed by the standard, so the entries
// are released by hand first; the vector then destroys pairs that hold null.
TMapaJSON::~TMapaJSON() {
    // One by one, in the order they were added.
    for (auto& item : m_items)
        item.second.reset();
}

// Takes ownership and appends. A key already present is not replaced; both entries stay, in order
// of arrival.
void TMapaJSON::add(const QString& key, std::unique_ptr<TDeDadosParaJSON> entry) {
    m_items.emplace_back(key, std::move(entry));
}

void TMapaJSON::add(const QString& key, const QString& column, const QString& field,
                    TJSONTipoCampo kind) {
    add(key, std::make_unique<TDeDadosParaJSON>(column, field, kind));
}

QList<const TDeDadosParaJSON*> TMapaJSON::values(const QString& key) const {
    // A linear scan in order of adding. The pointers are borrowed and die with the map. An empty
    // key is a valid question: on the title map it returns the entries that have no column.
    QList<const TDeDadosParaJSON*> out;
    for (const auto& [k, v] : m_items) {
        if (k == key)
            out.append(v.get());
    }
    return out;
}

namespace {

// Title map: keyed by the data-set column (empty where there is none).
std::unique_ptr<TMapaJSON> buildTitulo() {
    struct Row {
        const char* column;
        const char* field;
    };
    // A row with an empty column also gets an empty key, so rowToJson has nothing to read and
    // leaves its field out. Filling in the column here is enough to make the field appear.
    static const Row rows[] = {
        {"LOCAL_PAGAMENTO", "TituloLocalPagamento"},
        {"CONTA_CORRENTE_DEFAULT", "CedenteContaNumero"},
        {"DIGITO_CONTA_CORRENTE_DEFAULT", "CedenteContaNumeroDV"},
        {"ID_ESPECIE_COBRANCA", "CedenteConvenioNumero"},
        {"CODIGO_BANCO", "CedenteContaCodigoBanco"},
        {"CNPJ_CLIENTE", "SacadoCPFCNPJ"},
        {"EMAIL_FINANCEIRO", "SacadoEmail"},
        {"ENDERECO_NUMERO_PLUGBOLETO", "SacadoEnderecoNumero"},
        {"BAIRRO", "SacadoEnderecoBairro"},
        {"CEP", "SacadoEnderecoCep"},
        {"CIDADE", "SacadoEnderecoCidade"},
        {"COMPLEMENTO_CEDENTE", "SacadoEnderecoComplemento"},
        {"ENDERECO", "SacadoEnderecoLogradouro"},
        {"SacadoEnderecoPais", "SacadoEnderecoPais"},
        {"UF", "SacadoEnderecoUf"},
        {"NOME_CLIENTE", "SacadoNome"},
        {"SacadoTelefone", "SacadoTelefone"},
        {"SacadoCelular", "SacadoCelular"},
        {"DATA_EMISSAO", "TituloDataEmissao"},
        {"DATA_VENCIMENTO", "TituloDataVencimento"},
        {"NUMERO_TITULO_BANCO", "TituloNossoNumero"},
        {"NUMERO_TITULO", "TituloNumeroDocumento"},
        {"VALOR", "TituloValor"},
        {"ACEITE_COBRANCA", "TituloAceite"},
        {"TituloDocEspecie", "TituloDocEspecie"},
        {"", "TituloCodDesconto"},
        {"DATA_DESCONTO", "TituloDataDesconto"},
        {"DESCONTO", "TituloValorDescontoTaxa"},
        {"", "TituloCodDesconto2"},
        {"", "TituloDataDesconto2"},
        {"", "TituloValorDescontoTaxa2"},
        {"", "TituloCodigoJuros"},
        {"", "TituloDataJuros"},
        {"", "TituloValorJuros"},
        {"TituloCodigoMulta", "TituloCodigoMulta"},
        {"TituloDataMulta", "TituloDataMulta"},
        {"MULTA", "TituloValorMultaTaxa"},
        {"TituloCodProtesto", "TituloCodProtesto"},
        {"DIAS_PROTESTO", "TituloPrazoProtesto"},
        {"", "TituloCodBaixaDevolucao"},
        {"", "TituloPrazoBaixa"},
        {"", "TituloSacadorAvalista"},
        {"", "TituloSacadorAvalistaEndereco"},
        {"", "TituloSacadorAvalistaCidade"},
        {"", "TituloSacadorAvalistaCEP"},
        {"", "TituloSacadorAvalistaUF"},
        {"", "TituloInscricaoSacadorAvalista"},
        {"", "TituloEmissaoBoleto"},
        {"", "TituloCategoria"},
        {"", "TituloPostagemBoleto"},
        {"", "TituloCodEmissaoBloqueto"},
        {"", "TituloOutrosAcrescimos"},
        {"", "TituloInformacoesAdicionais"},
        {"", "TituloInstrucoes"},
        {"", "TituloParcela"},
        {"", "TituloVariacaoCarteira"},
        {"", "TituloCodigoReferencia"},
        {"", "TituloTipoCobranca"},
    };
    auto map = std::make_unique<TMapaJSON>();
    for (const Row& r : rows) {
        const QString column = QString::fromLatin1(r.column);
        const QString field = QString::fromLatin1(r.field);
        // The column doubles as the key. Just TituloValor is a number in the JSON: a VALOR of 10.5
        // gives 10.5, while a DESCONTO of 10.5 gives the string "10.5".
        map->add(column, column, field, field == u"TituloValor" ? tpMoney : tpString);
    }
    return map;
}

struct Kinded {
    const char* field;
    TJSONTipoCampo kind;
};

// Maps keyed by the JSON field name; entries carry only the kind.
template <std::size_t N> std::unique_ptr<TMapaJSON> buildByField(const Kinded (&rows)[N]) {
    // The array length is deduced, so a new row in a table needs no count changed. Column and
    // field stay empty, and rowToJson uses the key for both: ContaTipo is read from a column
    // ContaTipo and written to a field of that name.
    auto map = std::make_unique<TMapaJSON>();
    for (const Kinded& r : rows)
        map->add(QString::fromLatin1(r.field), QString(), QString(), r.kind);
    return map;
}

const Kinded kCedente[] = {
    {"CedenteRazaoSocial", tpString},
    {"CedenteNomeFantasia", tpString},
    {"CedenteCPFCNPJ", tpString},
    {"CedenteEnderecoLogradouro", tpString},
    {"CedenteEnderecoNumero", tpString},
    {"CedenteEnderecoComplemento", tpString},
    {"CedenteEnderecoBairro", tpString},
    {"CedenteEnderecoCEP", tpString},
    {"CedenteEnderecoCidadeIBGE", tpString},
    {"CedenteTelefone", tpString},
    {"CedenteEmail", tpString},
};

const Kinded kConta[] = {
    {"ContaCodigoBanco", tpString},        {"ContaAgencia", tpString},
    {"ContaAgenciaDV", tpString},          {"ContaNumero", tpString},
    {"ContaNumeroDV", tpString},           {"ContaTipo", tpString},
    {"ContaCodigoBeneficiario", tpString}, {"ContaCodigoEmpresa", tpString},
    {"ContaValidacaoAtiva", tpBoolean},    {"ContaImpressaoAtualizada", tpBoolean},
};

const Kinded kConvenio[] = {
    {"ConvenioNumero", tpString},
    {"ConvenioDescricao", tpString},
    {"ConvenioCarteira", tpString},
    {"ConvenioEspecie", tpString},
    {"ConvenioPadraoCNAB", tpString},
    {"ConvenioReiniciarDiariamente", tpBoolean},
    {"ConvenioNumeroRemessa", tpString},
    {"ConvenioUtilizaVan", tpBoolean},
    {"Conta", tpInteger},
    {"ConvenioDensidaDeRemessa", tpInteger},
    {"ConvenioApiId", tpString},
    {"ConvenioApiKey", tpString},
    {"ConvenioApiSecret", tpString},
    {"ConvenioEstacao", tpString},
    {"ConvenioNossoNumeroBanco", tpBoolean},
};

// The maps themselves; the public variables only point at them.
std::unique_ptr<TMapaJSON> g_maps[5];

TMapaJSON* keep(int slot, std::unique_ptr<TMapaJSON> map) {
    // A map already in the slot is destroyed by this assignment. The returned pointer is borrowed,
    // so the slot must stay filled for as long as the public variable is in use.
    g_maps[slot] = std::move(map);
    return g_maps[slot].get();
}

void freeMap(int slot, TMapaJSON*& variable) {
    // Cleared before the map is destroyed, so the public variable never points at a map being torn
    // down. An empty slot is accepted and nothing happens.
    variable = nullptr;
    g_maps[slot].reset();
}

QJsonValue convert(const QVariant& v, TJSONTipoCampo kind) {
    // Tested before the kind, so a null value is JSON null even for booleans and strings, not
    // false or "".
    if (v.isNull())
        return QJsonValue::Null;
    switch (kind) {
    case tpNumeric:
    // Money takes the same path as other numbers, a double without rounding. A text that is not a
    // number converts to 0.
    case tpMoney:
        return v.toDouble();
    case tpInteger:
        return v.toLongLong();
    case tpBoolean: {
        if (v.typeId() == QMetaType::Bool)
            return v.toBool();
        // Flags stored as text or number are compared after trimming and upper-casing: " s " is
        // true, and so is the number 1. Anything else is false, including "N", "0", an empty text
        // and the number 2.
        const QString s = v.toString().trimmed().toUpper();
        return s == u"1" || s == u"S" || s == u"T" || s == u"TRUE";
    }
    case tpDate:
        // A value that cannot be read as a date gives an empty string, not null.
        return v.toDate().toString(Qt::ISODate);
    case tpDateTime:
        return v.toDateTime().toString(Qt::ISODate);
    case tpString:
        break;
    }
    return v.toString();
}

} // namespace

void createFieldMaps() {
    // MapaTitulo stands for the whole set: it is the first map built here and the first cleared by
    // freeFieldMaps, so after a free the maps can be built again.
    if (MapaTitulo)
        return;
    MapaTitulo = keep(0, buildTitulo());
    auto tipoImpressao = std::make_unique<TMapaJSON>();
    tipoImpressao->add(QStringLiteral("TIPO_IMPRESSAO_PLUGBOLETO"),
                       QStringLiteral("TIPO_IMPRESSAO_PLUGBOLETO"), QStringLiteral("TipoImpressao"),
                       tpInteger);
    MapaTipoImpressao = keep(1, std::move(tipoImpressao));
    MapaCedente = keep(2, buildByField(kCedente));
    MapaConta = keep(3, buildByField(kConta));
    MapaConvenio = keep(4, buildByField(kConvenio));
}

void freeFieldMaps() {
    // The slot numbers must pair with the same variables as in createFieldMaps. Entry pointers
    // obtained earlier from at() or values() are dangling after this.
    freeMap(0, MapaTitulo);
    freeMap(1, MapaTipoImpressao);
    freeMap(2, MapaCedente);
    freeMap(3, MapaConta);
    freeMap(4, MapaConvenio);
}

QJsonObject rowToJson(const TMapaJSON& map, const QSqlRecord& row) {
    QJsonObject out;
    for (qsizetype i = 0; i < map.count(); ++i) {
        const TDeDadosParaJSON* e = map.at(i);
        // A cedente entry names no column, so its key, such as CedenteEmail, is looked up in the
        // row.
        const QString column =
            e->NomeColunaDataSet().isEmpty() ? map.keyAt(i) : e->NomeColunaDataSet();
        // An absent column omits the field, while a column that is present but null still writes
        // null; the receiver can tell the two apart. QSqlRecord compares field names without
        // regard to case.
        if (column.isEmpty() || row.indexOf(column) < 0)
            continue;
        const QString field = e->NomeColunaAPI().isEmpty() ? map.keyAt(i) : e->NomeColunaAPI();
        // The title entry for VALOR with 150.75 in the row writes TituloValor: 150.75. If two
        // entries named the same field, the later one would replace the earlier value.
        out.insert(field, convert(row.value(column), e->TipoDoCampoJSON()));
    }
    return out;
}

} // namespace korva::json
