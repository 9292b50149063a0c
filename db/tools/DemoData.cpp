/*
 * Builds a small cattle plant in memory and then inserts it into an empty schema in one
 * transaction. generateDemoData checks the connection, the options and that no company exists, has
 * Plant fill one Table per database table, and passes these to insertRows in foreign-key order.
 * Inside Plant the reference data come first, because the daily purchase orders, receipts, lots
 * and settlements draw their ids from it. A single random generator and one set of id counters are
 * shared by all steps, so adding, removing or moving a draw changes the rows that come after it.
 */
#include "DemoData.h"

#include "SplitMix64.h"

#include <db/Dialect.h>

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

#include <array>
#include <stdexcept>
#include <utility>
#include <vector>

namespace korva::dbtools {

namespace {

using korva::db::Dialect;

// Expects UTF-8 bytes. Use it for text with accents: QLatin1String would turn each two-byte
// letter, such as the Ã in SÃO, into two characters, so that type is kept for plain ASCII values.
QString u8(const char* s) {
    return QString::fromUtf8(s);
}

// Date-times go in as text 'yyyy-MM-dd HH:mm:ss' on both backends: SQLite stores that
// form, and PostgreSQL reads it as a timestamp without any time-zone shift.
QString dateTimeText(const QDate& day, int hour, int minute) {
    return QDateTime(day, QTime(hour, minute)).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// Rows waiting in memory for one database table. Values are matched to columns by position only,
// so each row must list its values in the order of the columns and have the same number of them.
struct Table {
    Table(QString n, QStringList c)
        : name(std::move(n))
        , columns(std::move(c)) {}

    QString name;
    QStringList columns;
    // Kept in order of insertion, which is also the order in which insertRows writes them.
    std::vector<QVariantList> rows;

    void add(QVariantList row) { rows.push_back(std::move(row)); }
};

// --- Fixed reference data -----------------------------------------------------------------

struct Company {
    int code;
    const char* name;
    const char* tradeName;
    const char* cnpj;
    const char* city;
    const char* uf;
    const char* sif;
    int weight; // share of the day's lots, in percent
};
// Codes must run 1, 2, 3 in array order, since code - 1 indexes the per-plant counters and gives
// the base of the pen ids. The weights add up to 100, which pickCompany relies on to reach each
// entry with its share.
constexpr Company kCompanies[] = {
    {1, "Frigorífico São João Ltda", "FRIGO SÃO JOÃO", "03456789000112", "CAMPO GRANDE", "MS",
     "2601", 50},
    {2, "Frigoboi Alimentos S.A.", "FRIGOBOI", "12987654000190", "ARAGUAÍNA", "TO", "4490", 30},
    {3, "Korva Carnes do Brasil Ltda", "KORVA CARNES", "45123987000155", "BARRETOS", "SP", "1940",
     20},
};

struct Municipality {
    const char* name;
    const char* uf;
};
// The position gives the id: the first entry becomes municipality 1. Farms store that id, so code
// that reads this array by id subtracts 1.
constexpr Municipality kMunicipalities[] = {
    {"CAMPO GRANDE", "MS"},
    {"RIBAS DO RIO PARDO", "MS"},
    {"TRÊS LAGOAS", "MS"},
    {"AQUIDAUANA", "MS"},
    {"CORUMBÁ", "MS"},
    {"CÁCERES", "MT"},
    {"BARRA DO GARÇAS", "MT"},
    {"JUÍNA", "MT"},
    {"ALTA FLORESTA", "MT"},
    {"NOVA CRIXÁS", "GO"},
    {"SÃO MIGUEL DO ARAGUAIA", "GO"},
    {"RIO VERDE", "GO"},
    {"PRESIDENTE PRUDENTE", "SP"},
    {"ANDRADINA", "SP"},
    {"ARAGUAÍNA", "TO"},
    {"PARAÍSO DO TOCANTINS", "TO"},
    {"MARABÁ", "PA"},
    {"SÃO FÉLIX DO XINGU", "PA"},
    {"UBERABA", "MG"},
    {"MONTES CLAROS", "MG"},
};

constexpr const char* kFirstNames[] = {
    "JOÃO",    "JOSÉ",   "ANTÔNIO", "FRANCISCO", "CARLOS",    "PAULO",    "PEDRO",
    "LUIZ",    "MARCOS", "MARIA",   "ANA",       "FRANCISCA", "ANTÔNIA",  "ADRIANA",
    "JULIANA", "MÁRCIA", "GERALDO", "SEBASTIÃO", "RAIMUNDO",  "APARECIDA"};
constexpr const char* kSurnames[] = {"SILVA",    "SANTOS",   "OLIVEIRA", "SOUZA",  "RODRIGUES",
                                     "FERREIRA", "ALVES",    "PEREIRA",  "LIMA",   "GOMES",
                                     "RIBEIRO",  "CARVALHO", "ALMEIDA",  "LOPES",  "BARBOSA",
                                     "MARTINS",  "ROCHA",    "MOURA",    "ARAÚJO", "CASTRO"};
constexpr const char* kFarmCompanies[] = {
    "AGROPECUÁRIA SANTA FÉ LTDA", "AGROPECUÁRIA RIO VERDE LTDA", "AGROPECUÁRIA TRÊS MARIAS S.A.",
    "AGROPECUÁRIA BOA ESPERANÇA LTDA", "PECUÁRIA PANTANAL LTDA"};
constexpr const char* kFarmNames[] = {
    "SANTA RITA", "BOA VISTA",   "SÃO JOSÉ",     "ESPERANÇA",   "TRÊS IRMÃOS",
    "PONTE ALTA", "SANTA LUZIA", "RECANTO",      "BELA VISTA",  "PORTEIRA VERMELHA",
    "ÁGUA LIMPA", "SÃO BENTO",   "CAPÃO BONITO", "RIO DOURADO", "SERRA AZUL",
    "SANTA FÉ",   "BURITI",      "CACHOEIRA",    "PALMEIRAS",   "ITAMARATI"};

struct Category {
    int id;
    const char* name;
    const char* sex;
};
// Ids are written out here because the constants below repeat them; change both together, or items
// will point to the wrong category or to none.
constexpr Category kCategories[] = {
    {1, "BOI", "M"}, {2, "NOVILHO", "M"}, {3, "TOURO", "M"}, {4, "VACA", "F"}, {5, "NOVILHA", "F"},
};
constexpr int kBoi = 1, kNovilho = 2, kTouro = 3, kVaca = 4, kNovilha = 5;

struct Destination {
    int id;
    const char* code;
    const char* name;
    int priority;
};
constexpr Destination kDestinations[] = {
    {1, "UE", "União Europeia", 1},
    {2, "CHN", "China", 2},
    {3, "EUA", "Estados Unidos", 3},
    {4, "MI", "Mercado Interno", 9},
};
// Same ids as in kDestinations, used by destinationFor; a value absent from that array would break
// the lot's foreign key.
constexpr int kUE = 1, kChina = 2, kEUA = 3, kMI = 4;

struct Message {
    const char* code;
    const char* text;
};
constexpr Message kMessages[] = {
    {"ORA-00001", "Registro já cadastrado. Verifique os dados informados."},
    {"ORA-01400", "Um campo obrigatório não foi informado."},
    {"ORA-02291", "O registro informado não existe no cadastro de origem."},
    {"ORA-02292", "Este registro não pode ser excluído porque é usado em outros cadastros."},
    {"ORA-03113", "A conexão com o banco de dados foi perdida.\nEntre novamente no sistema."},
    {"KORVA-20001", "Data de abate não informada.\nInforme a data e tente novamente."},
    {"KORVA-20010", "O lote de abate não tem currais informados."},
};

constexpr const char* kReturnReasons[] = {"ANIMAL MACHUCADO", "FORA DO PADRÃO", "ERRO DE CATEGORIA",
                                          "ANIMAL SEM BRINCO"};

// kFarms must not be less than kFarmers, because farmOf returns the farmer's own number as a farm
// id.
constexpr int kFarmers = 40;      // entities 1..40: persons, then the farm companies
constexpr int kBrokers = 6;       // entities 41..46
constexpr int kFarms = 60;        // farm f belongs to farmer ((f - 1) % 40) + 1
constexpr int kPensPerPlant = 40; // pen ids (company - 1) * 40 + number

// --- The generator -----------------------------------------------------------------------

class Plant {
public:
    // The seed is the generator's whole starting state, so two plants built with equal options go
    // through the same draws.
    explicit Plant(const DemoOptions& o)
        : m_rng(o.seed)
        , m_opt(o) {}

    // Call it once per object: the tables and counters are only ever added to, so a second call
    // would repeat the fixed reference ids. Reference data must precede the days, which look up
    // the farms' municipalities.
    void generate() {
        referenceData();
        for (int d = 0; d < m_opt.days; ++d)
            slaughterDay(d);
    }

    // Parents before children, so that the foreign keys hold after every statement.
    std::vector<const Table*> tables() const {
        // The pointers lead to members of this object, so they are valid only while the Plant
        // lives. A new table belongs after those it refers to, as lote_abate_curral comes after
        // the lots, the items and the pens.
        return {&m_config, &m_messages, &m_empresa, &m_pending,    &m_entidade, &m_municipio,
                &m_farm,   &m_category, &m_destino, &m_curral,     &m_ordem,    &m_receb,
                &m_item,   &m_gta,      &m_lote,    &m_loteCurral, &m_acerto,   &m_devolucao};
    }

private:
    // The part of an item row that later steps need: pen records split its quantity, and the
    // settlement adds it up by category.
    struct Item {
        int id;
        int category;
        int quantity;
    };
    struct Receipt {
        int id;
        std::vector<Item> items;
    };
    // A lot is held back here instead of being written at once, because its slaughter sequence is
    // known only when the day's lots are complete. A null destination, farmer or farm is stored as
    // SQL null.
    struct Lot {
        int id;
        int order;
        int company;
        int number;
        QVariant destination;
        QVariant ownFarmer;
        QVariant ownFarm;
        int traced;
        int sequence = 0;
    };
    // Marks the special orders of the first day. NoDestination acts in destinationFor; the two
    // return cases limit the receipt to one category and make settlement write a return every
    // time.
    enum class Forced { None, NoDestination, ReturnsEqual, ReturnsExceed };

    // Takes one draw and needs a size of at least 1; the result is one of the indexes 0 to size -
    // 1.
    QString pick(const char* const* list, int size) { return u8(list[m_rng.between(0, size - 1)]); }

    // Takes a farm id from 1 and returns a municipality id, also from 1. It works only after
    // referenceData has created the farms; an id outside the list makes at() throw.
    int municipalityOfFarm(int farm) const {
        return m_farmMunicipality.at(static_cast<size_t>(farm - 1));
    }

    void referenceData() {
        // Installation and pending-entry dates are counted back from the first slaughter day, not
        // from today, so they move with the option.
        const QDate first = m_opt.firstDay;
        m_config.add({1, 1, u8("Korva Frigoríficos - base de demonstração"), QStringLiteral("3.0"),
                      first.addDays(-30)});
        for (const Message& m : kMessages)
            m_messages.add({QLatin1String(m.code), u8(m.text)});

        for (const Company& c : kCompanies) {
            m_empresa.add({c.code, u8(c.name), u8(c.tradeName), QLatin1String(c.cnpj), u8(c.city),
                           QLatin1String(c.uf), QLatin1String(c.sif)});
        }
        // Inconsistencies the online accounting left pending, for the inconsistency viewer.
        const QString longText =
            u8("Conta contábil não encontrada para o evento de compra de gado. ").repeated(5);
        m_pending.add({1, 1, first.addDays(-1), 48213, u8("NOTA FISCAL DE ENTRADA"),
                       QStringLiteral("NF 001245/1"), u8("Centro de custo não informado.")});
        // The sentence is repeated five times to give a long description, and trimmed drops the
        // space left after the last repetition.
        m_pending.add({2, 1, first.addDays(-1), 48214, u8("ACERTO DE GADO"),
                       QStringLiteral("ACERTO 3312"), longText.trimmed()});
        m_pending.add({3, 2, first.addDays(-2), 51007, u8("FRETE DE GADO"),
                       QStringLiteral("CTE 000981/1"), u8("Histórico padrão inexistente.")});

        // Counting in array order from 1 keeps these ids in step with the positions in
        // kMunicipalities.
        int id = 0;
        for (const Municipality& m : kMunicipalities)
            m_municipio.add({++id, u8(m.name), QLatin1String(m.uf)});

        for (int e = 1; e <= kFarmers; ++e) {
            // With 40 farmers and 5 farm companies, entities 36 to 40 are companies; entity 36
            // takes name 36 - 1 - 35 = 0, the first in the list. The others get a first name and
            // two surnames, which may be the same.
            const bool company = e > kFarmers - static_cast<int>(std::size(kFarmCompanies));
            const QString name =
                company ? u8(kFarmCompanies[e - 1 - (kFarmers - std::size(kFarmCompanies))])
                        : pick(kFirstNames, std::size(kFirstNames)) + u' ' +
                              pick(kSurnames, std::size(kSurnames)) + u' ' +
                              pick(kSurnames, std::size(kSurnames));
            entity(e, name, company);
        }
        // Brokers continue the farmers' numbering in the same table, so an order can refer to
        // either through an entity id. They are always persons.
        for (int e = kFarmers + 1; e <= kFarmers + kBrokers; ++e) {
            entity(e,
                   pick(kFirstNames, std::size(kFirstNames)) + u' ' +
                       pick(kSurnames, std::size(kSurnames)),
                   false);
        }

        for (int f = 1; f <= kFarms; ++f) {
            const int municipality = m_rng.between(1, static_cast<int>(std::size(kMunicipalities)));
            // Remembered by farm so that transit guides can carry the state of the farm the cattle
            // left.
            m_farmMunicipality.push_back(municipality);
            m_farm.add(
                {f, QString(QStringLiteral("FAZENDA ") + pick(kFarmNames, std::size(kFarmNames))),
                 ((f - 1) % kFarmers) + 1, municipality,
                 QString::number(m_rng.between(100000000, 999999999))});
        }

        for (const Category& c : kCategories)
            m_category.add({c.id, QLatin1String(c.name), QLatin1String(c.sex)});
        for (const Destination& d : kDestinations)
            m_destino.add({d.id, QLatin1String(d.code), u8(d.name), d.priority});

        // Pen ids run on from plant to plant: pen 1 of company 2 gets (2 - 1) * 40 + 1 = 41.
        // Capacities are multiples of ten from 60 to 120.
        for (const Company& c : kCompanies) {
            for (int n = 1; n <= kPensPerPlant; ++n)
                m_curral.add(
                    {(c.code - 1) * kPensPerPlant + n, c.code, n, m_rng.between(6, 12) * 10});
        }
    }

    void entity(int id, const QString& name, bool company) {
        QString doc;
        // The document number is random digits, 14 for a company and 11 for a person, with no
        // check digits worked out.
        const int digits = company ? 14 : 11;
        for (int i = 0; i < digits; ++i)
            doc += QChar(u'0' + m_rng.between(0, 9));
        // This is an array index from 0, unlike the farms' municipality ids, which start at 1.
        const int municipality = m_rng.between(0, static_cast<int>(std::size(kMunicipalities)) - 1);
        m_entidade.add({id, name, company ? QStringLiteral("J") : QStringLiteral("F"), doc,
                        u8(kMunicipalities[municipality].name),
                        QLatin1String(kMunicipalities[municipality].uf)});
    }

    // Walks the weights 50, 30 and 20, taking each off the draw until the rest fits. A draw of 65
    // fails against 50, becomes 15, and fits within 30, so company 2 is chosen. The final return
    // would be reached only if the weights added up to less than 100.
    int pickCompany() {
        int r = m_rng.between(0, 99);
        for (const Company& c : kCompanies) {
            if (r < c.weight)
                return c.code;
            r -= c.weight;
        }
        return kCompanies[0].code;
    }

    int farmOf(int farmer) {
        // Farmer i owns farms i and i + 40 (when there is one).
        const int second = farmer + kFarmers;
        // Farmer 5 may get farm 45 in 40 percent of the calls, else farm 5. Farmer 30 would need
        // farm 70, which does not exist, so farm 30 is returned and no draw is taken. This must
        // agree with the owner written in referenceData.
        return second <= kFarms && m_rng.percent(40) ? second : farmer;
    }

    // Gives three letters, a digit, a letter and two digits, as in ABC1D23. Drawing the last part
    // from 10 to 99 keeps it two digits long without padding.
    QString plate() {
        QString p;
        for (int i = 0; i < 3; ++i)
            p += QChar(u'A' + m_rng.between(0, 25));
        p += QChar(u'0' + m_rng.between(0, 9));
        p += QChar(u'A' + m_rng.between(0, 25));
        p += QString::number(m_rng.between(10, 99));
        return p;
    }

    int maleCategory() {
        // One draw shared out as 60 percent BOI, 30 percent NOVILHO and 10 percent TOURO.
        const int r = m_rng.between(0, 99);
        return r < 60 ? kBoi : r < 90 ? kNovilho : kTouro;
    }
    int femaleCategory() { return m_rng.percent(65) ? kVaca : kNovilha; }

    std::vector<Item> receiptItems(int receipt, Forced forced) {
        std::vector<int> cats;
        // A single category means a single item, so the head of that category is also the head of
        // the whole order, which the forced returns are measured against.
        if (forced == Forced::ReturnsEqual) {
            cats = {kBoi};
        } else if (forced == Forced::ReturnsExceed) {
            cats = {kVaca};
        } else {
            // About 55 percent of receipts hold males only, 25 percent females only and 20 percent
            // both. A quarter of the single-sex ones get a second draw, which can repeat the first
            // category, so a receipt may have two items of one category.
            const int profile = m_rng.between(0, 99);
            if (profile < 55) {
                cats.push_back(maleCategory());
                if (m_rng.percent(25))
                    cats.push_back(maleCategory());
            } else if (profile < 80) {
                cats.push_back(femaleCategory());
                if (m_rng.percent(25))
                    cats.push_back(femaleCategory());
            } else {
                // A braced list is evaluated from left to right, so the male draw comes first;
                // swapping the two changes the generated data.
                cats = {maleCategory(), femaleCategory()};
            }
        }
        std::vector<Item> items;
        for (int cat : cats) {
            // Loads of two items use smaller quantities, giving 12 to 48 head in all against 12 to
            // 36 for one item. No item has fewer than 6 head, which the pen records depend on.
            const int qty = cats.size() > 1 ? m_rng.between(6, 24) : m_rng.between(12, 36);
            const int id = ++m_ids.item;
            m_item.add({id, receipt, cat, qty});
            items.push_back({id, cat, qty});
        }
        return items;
    }

    QVariant destinationFor(bool traced, Forced forced) {
        // Returns before drawing, so this lot uses one number fewer than the others.
        if (forced == Forced::NoDestination)
            return {};
        const int r = m_rng.between(0, 99);
        // Traced lots go 45 percent to UE, 30 to CHN and 15 to EUA, and the last 10 percent stay
        // without a destination. They never get MI.
        if (traced)
            return r < 45 ? kUE : r < 75 ? kChina : r < 90 ? kEUA : QVariant();
        // Untraced lots get CHN in 25 percent and MI in 57 percent of cases; the other 18 percent
        // have none. UE and EUA are left to traced lots.
        return r < 25 ? kChina : r < 82 ? kMI : QVariant();
    }

    void slaughterDay(int d) {
        const QDate day = m_opt.firstDay.addDays(d);
        // Both counters are local to the day, so each plant numbers its lots from 1 and starts
        // again at pen 1 every day. The ids in m_ids, by contrast, run on over the days.
        std::array<int, std::size(kCompanies)> lotNumber{};
        std::array<int, std::size(kCompanies)> nextPen{};
        std::vector<Lot> lots;

        // Counts lots, not orders, since an order can give two. Each pass adds at least one lot,
        // so the loop ends.
        for (int orderIndex = 0; static_cast<int>(lots.size()) < m_opt.lotsPerDay; ++orderIndex) {
            Forced forced = Forced::None;
            // With fewer than three lots a day the loop stops earlier, and the later forced cases
            // are not made.
            if (d == 0 && orderIndex < 3) {
                forced = orderIndex == 0   ? Forced::NoDestination
                         : orderIndex == 1 ? Forced::ReturnsEqual
                                           : Forced::ReturnsExceed;
            }
            const int remaining = m_opt.lotsPerDay - static_cast<int>(lots.size());
            // Two lots are allowed only while two places are left, so the day ends with exactly
            // lotsPerDay. Forced orders keep to one lot, and so to one receipt.
            const int nLots = forced == Forced::None && remaining >= 2 && m_rng.percent(18) ? 2 : 1;
            const int company = pickCompany();
            const size_t ci = static_cast<size_t>(company - 1);

            // The purchase order: the farmer sells, or (no farmer) the broker does.
            const int order = ++m_ids.order;
            const QVariant farmer = m_rng.percent(10) ? QVariant() : m_rng.between(1, kFarmers);
            // An order without a farmer must have a broker, so the 65 percent draw is taken only
            // when there is a farmer. At least one of the two is therefore set.
            const QVariant broker = farmer.isNull() || m_rng.percent(65)
                                        ? QVariant(m_rng.between(kFarmers + 1, kFarmers + kBrokers))
                                        : QVariant();
            const int farm = farmer.isNull() ? m_rng.between(1, kFarms) : farmOf(farmer.toInt());
            // Numbers are counted per company above a base of 1000 times its code: the first order
            // of company 2 is 2001. The purchase lies 3 to 20 days before the slaughter.
            m_ordem.add({order, company, 1000 * company + (++m_ids.orderNumber[ci]),
                         day.addDays(-m_rng.between(3, 20)), farmer, broker, farm});

            // Receipts (one per truck) with their transit guides and items.
            const int nReceipts =
                nLots == 2 ? 2 : (forced == Forced::None && m_rng.percent(20) ? 2 : 1);
            // Kept until the end of the pass, because both the pen records and the settlement read
            // the items from here.
            std::vector<Receipt> receipts;
            for (int r = 0; r < nReceipts; ++r) {
                const int receipt = ++m_ids.receipt;
                // Travel time in half hours, from which the distance also follows at 27 km each
                // plus up to 30 km. A draw of 10 gives 5.0 hours and 270 to 300 km, so the two
                // columns agree.
                const int halfHours = m_rng.between(4, 40);
                const QDate arrival = day.addDays(-1);
                m_receb.add({receipt, order,
                             dateTimeText(arrival, m_rng.between(5, 22), m_rng.between(0, 3) * 15),
                             plate(), halfHours * 27 + m_rng.between(0, 30), halfHours / 2.0});
                // A quarter of the receipts have two guides, all from the order's farm and issued
                // on the day of arrival or the day before.
                const int guides = m_rng.percent(25) ? 2 : 1;
                for (int g = 0; g < guides; ++g) {
                    const int municipality = municipalityOfFarm(farm);
                    m_gta.add(
                        {++m_ids.gta, receipt, QString(QChar(u'A' + m_rng.between(0, 2))),
                         QStringLiteral("%1").arg(m_rng.between(1, 999999), 6, 10, QChar(u'0')),
                         QLatin1String(kMunicipalities[municipality - 1].uf),
                         arrival.addDays(-m_rng.between(0, 1))});
                }
                receipts.push_back({receipt, receiptItems(receipt, forced)});
            }

            // The lots: with two lots, each takes one truck; else the lot takes them all.
            for (int l = 0; l < nLots; ++l) {
                Lot lot;
                lot.id = ++m_ids.lot;
                lot.order = order;
                lot.company = company;
                lot.number = ++lotNumber[ci];
                lot.traced = m_rng.percent(40) ? 1 : 0;
                lot.destination = destinationFor(lot.traced != 0, forced);
                lot.ownFarmer =
                    m_rng.percent(8) ? QVariant(m_rng.between(1, kFarmers)) : QVariant();
                // When the lot names its own farmer, the farm is one of that farmer's; otherwise
                // it may be any farm. Each can be set without the other.
                lot.ownFarm = m_rng.percent(8)
                                  ? QVariant(lot.ownFarmer.isNull() ? m_rng.between(1, kFarms)
                                                                    : farmOf(lot.ownFarmer.toInt()))
                                  : QVariant();
                lots.push_back(lot);

                // Pens are handed out in turn and wrap around: the 40th use gives pen 40 and the
                // 41st pen 1 again. Lots can therefore share a pen on a busy day.
                const int firstPen = nextPen[ci]++ % kPensPerPlant + 1;
                // Turns a pen number into its id: for company 3 the base is 80, so pen 7 is id 87.
                const int penBase = (company - 1) * kPensPerPlant;
                for (size_t r = 0; r < receipts.size(); ++r) {
                    // Lot 0 keeps receipt 0 and lot 1 receipt 1, so no item is counted in two
                    // lots.
                    if (nLots == 2 && static_cast<int>(r) != l)
                        continue;
                    bool first = true;
                    for (const Item& item : receipts[r].items) {
                        int pen = firstPen;
                        // The first item of each receipt stays in the lot's first pen; a later one
                        // moves to the next free number in 35 percent of cases.
                        if (!first && m_rng.percent(35))
                            pen = nextPen[ci]++ % kPensPerPlant + 1;
                        first = false;
                        const int dead = m_rng.percent(5) ? 1 : 0;
                        const int rejected = m_rng.percent(4) ? m_rng.between(1, 2) : 0;
                        const int emergency = m_rng.percent(3) ? 1 : 0;
                        // The four quantities add up to the item's head. At most 1 + 2 + 1 = 4 are
                        // taken off and an item has at least 6, so the live quantity never falls
                        // below 2.
                        m_loteCurral.add({++m_ids.loteCurral, lot.id, item.id, penBase + pen,
                                          item.quantity - dead - rejected - emergency, dead,
                                          rejected, emergency});
                    }
                }
            }

            settlement(order, day, receipts, forced);
        }

        // Slaughter order within each plant: a shuffle of its lots.
        for (const Company& c : kCompanies) {
            // Pointers into lots are valid here because the vector no longer grows; appending to
            // it after this point could leave them dangling.
            std::vector<Lot*> plant;
            for (Lot& lot : lots) {
                if (lot.company == c.code)
                    plant.push_back(&lot);
            }
            // Each step swaps the last open place with a random one up to and including itself. A
            // plant with no lot or just one takes no draws.
            for (size_t i = plant.size(); i > 1; --i)
                std::swap(plant[i - 1],
                          plant[static_cast<size_t>(m_rng.between(0, static_cast<int>(i) - 1))]);
            for (size_t i = 0; i < plant.size(); ++i)
                plant[i]->sequence = static_cast<int>(i) + 1;
        }
        // Written only now that each sequence is set. The pen records already refer to these ids,
        // which does no harm because tables() puts the lots first.
        for (const Lot& lot : lots) {
            m_lote.add({lot.id, lot.order, day, lot.sequence, lot.number, lot.traced,
                        lot.destination, lot.ownFarmer, lot.ownFarm});
        }
    }

    // A settlement for some orders, sometimes with animals returned; the forced cases
    // return as many head as the order has (or more).
    void settlement(int order, const QDate& day, const std::vector<Receipt>& receipts,
                    Forced forced) {
        const bool forcedReturn = forced == Forced::ReturnsEqual || forced == Forced::ReturnsExceed;
        // Ordinary orders are settled in 35 percent of cases. Forced returns skip the draw and
        // always go on, and the test for a return below works the same way.
        if (!forcedReturn && !m_rng.percent(35))
            return;
        int head = 0;
        std::vector<const Item*> items;
        for (const Receipt& r : receipts) {
            for (const Item& i : r.items) {
                head += i.quantity;
                items.push_back(&i);
            }
        }
        const int acerto = ++m_ids.acerto;
        // One price per head, 280000 to 340000 cents, holds for the whole order. 30 head at 300000
        // make 9000000 cents, stored as 90000.0.
        const qint64 cents = static_cast<qint64>(head) * m_rng.between(280000, 340000);
        m_acerto.add({acerto, order, day.addDays(-1), static_cast<double>(cents) / 100.0});

        if (!forcedReturn && !m_rng.percent(30))
            return;
        // Picks an item rather than a category, so a category with two items is twice as likely.
        // The list cannot be empty: each order has a receipt and each receipt an item.
        const Item* item =
            items[static_cast<size_t>(m_rng.between(0, static_cast<int>(items.size()) - 1))];
        // Adds up the chosen category over all receipts of the order. With items of 10 and 14 BOI
        // the limit for returns is 24, not the size of the item picked.
        int categoryHead = 0;
        for (const Item* i : items) {
            if (i->category == item->category)
                categoryHead += i->quantity;
        }
        // For a category of 22 head, ReturnsEqual gives 22 and ReturnsExceed 25. Otherwise it is 1
        // to 3 head, or the whole category in one case in ten, so only ReturnsExceed goes above
        // the total.
        int qty = 0;
        if (forced == Forced::ReturnsEqual)
            qty = categoryHead;
        else if (forced == Forced::ReturnsExceed)
            qty = categoryHead + 3;
        else
            qty = m_rng.percent(10) ? categoryHead : std::min(categoryHead, m_rng.between(1, 3));
        m_devolucao.add({++m_ids.devolucao, acerto, item->category, qty,
                         pick(kReturnReasons, std::size(kReturnReasons))});
    }

    SplitMix64 m_rng;
    DemoOptions m_opt;
    std::vector<int> m_farmMunicipality; // by farm id - 1

    // Last id given out for each table. They are raised before use, so ids start at 1, and they
    // are never reset between days.
    struct {
        int item = 0, order = 0, receipt = 0, gta = 0, lot = 0, loteCurral = 0, acerto = 0,
            devolucao = 0;
        std::array<int, std::size(kCompanies)> orderNumber{};
    } m_ids;

    // The column lists here and below fix the order of values in the matching add calls; moving a
    // column means moving its value there too.
    Table m_config{QStringLiteral("korva.config_korva"),
                   {"id_config_korva", "codigo_empresa_padrao", "nome_instalacao", "versao_banco",
                    "data_instalacao"}};
    Table m_messages{QStringLiteral("korva.mensagem_erro"), {"codigo", "mensagem"}};
    Table m_empresa{
        QStringLiteral("korva_fis.empresa"),
        {"codigo_empresa", "razao_social", "nome_fantasia", "cnpj", "cidade", "uf", "sif"}};
    Table m_pending{QStringLiteral("korva_fis.inconsistencia_contabil_pendente"),
                    {"id_inconsistencia", "codigo_empresa", "data", "chave", "especie", "documento",
                     "descricao_erro"}};
    Table m_entidade{QStringLiteral("korva_ven.entidade"),
                     {"id_entidade", "nome", "tipo_pessoa", "cpf_cnpj", "cidade", "uf"}};
    Table m_municipio{QStringLiteral("korva_pec.municipio"), {"id_municipio", "nome", "uf"}};
    Table m_farm{
        QStringLiteral("korva_pec.propriedade_rural"),
        {"id_propriedade_rural", "nome", "id_entidade", "id_municipio", "inscricao_estadual"}};
    Table m_category{QStringLiteral("korva_pec.especie_gado"),
                     {"id_especie_gado", "descricao", "sexo"}};
    Table m_destino{QStringLiteral("korva_pec.destino_abate"),
                    {"id_destino_abate", "sigla", "descricao", "prioridade"}};
    Table m_curral{QStringLiteral("korva_pec.curral"),
                   {"id_curral", "codigo_empresa", "numero", "capacidade"}};
    Table m_ordem{QStringLiteral("korva_pec.ordem_compra_gado"),
                  {"id_ordem_compra_gado", "codigo_empresa", "numero_ordem", "data_compra",
                   "id_entidade_proprietario", "id_entidade_acessor", "id_propriedade_rural"}};
    Table m_receb{QStringLiteral("korva_pec.recebimento_gado"),
                  {"id_recebimento_gado", "id_ordem_compra_gado", "data_chegada", "placa_veiculo",
                   "distancia_km", "tempo_viagem"}};
    Table m_item{
        QStringLiteral("korva_pec.item_recebimento_gado"),
        {"id_item_recebimento_gado", "id_recebimento_gado", "id_especie_gado", "quantidade"}};
    Table m_gta{QStringLiteral("korva_pec.gta"),
                {"id_gta", "id_recebimento_gado", "serie", "numero", "uf", "data_emissao"}};
    Table m_lote{QStringLiteral("korva_pec.lote_abate"),
                 {"id_lote_abate", "id_ordem_compra_gado", "data", "sequencia", "numero_lote",
                  "rastreado", "id_destino_abate", "id_entidade_pecuarista",
                  "id_propriedade_rural"}};
    Table m_loteCurral{QStringLiteral("korva_pec.lote_abate_curral"),
                       {"id_lote_abate_curral", "id_lote_abate", "id_item_recebimento_gado",
                        "id_curral", "quantidade", "quantidade_morto", "quantidade_rejeitado",
                        "quantidade_emergencia"}};
    Table m_acerto{QStringLiteral("korva_pec.acerto"),
                   {"id_acerto", "id_ordem_compra_gado", "data", "valor_total"}};
    Table m_devolucao{
        QStringLiteral("korva_pec.acerto_devolucao"),
        {"id_acerto_devolucao", "id_acerto", "id_especie_gado", "quantidade", "motivo"}};
};

// Adds the driver's message to the context and throws, so callers need no return after it.
[[noreturn]] void fail(const QString& what, const QSqlError& error) {
    throw std::runtime_error(
        QString(QStringLiteral("demo data: ") + what + QStringLiteral(": ") + error.text())
            .toStdString());
}

// Prepares one statement per table and runs it again for each row. A failure throws out of the
// loop, and undoing the earlier rows is left to the caller's transaction.
void insertRows(QSqlDatabase& db, const Dialect& dialect, const Table& t) {
    if (t.rows.empty())
        return;
    // One placeholder per column; three columns give "?, ?, ?".
    QStringList marks;
    for (qsizetype i = 0; i < t.columns.size(); ++i)
        marks << QStringLiteral("?");
    QSqlQuery q(db);
    const QString sql =
        QStringLiteral("insert into %1 (%2) values (%3)")
            .arg(t.name, t.columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
    if (!q.prepare(sql))
        fail(QStringLiteral("cannot prepare the insert into %1").arg(t.name), q.lastError());
    // Values are bound by position and pass through the dialect first, so the rows themselves hold
    // no backend-specific forms.
    for (const QVariantList& row : t.rows) {
        for (qsizetype i = 0; i < row.size(); ++i)
            q.bindValue(static_cast<int>(i), dialect.bindValue(row.at(i)));
        if (!q.exec()) {
            // The first value is the row's id or code, which is enough to find it among the
            // generated rows.
            fail(QStringLiteral("insert into %1 (first value %2)")
                     .arg(t.name, row.value(0).toString()),
                 q.lastError());
        }
    }
}

} // namespace

void generateDemoData(QSqlDatabase& db, const DemoOptions& options) {
    if (!db.isOpen())
        throw std::runtime_error("demo data: the database connection is not open");
    if (options.days < 1 || options.lotsPerDay < 1) {
        throw std::runtime_error(
            "demo data: the number of days and of lots a day must be at least 1");
    }
    const Dialect& dialect = Dialect::forConnection(db);

    // A copy, because the options are const and the missing first day is filled in before Plant
    // reads it.
    DemoOptions o = options;
    if (!o.firstDay.isValid())
        o.firstDay = QDate::currentDate().addDays(1);

    {
        // The inner block destroys the query before the transaction starts, so no open result is
        // left on the connection.
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("select count(*) from korva_fis.empresa")) || !q.next())
            fail(QStringLiteral("cannot read korva_fis.empresa (is the schema installed?)"),
                 q.lastError());
        if (q.value(0).toInt() > 0) {
            throw std::runtime_error(
                "demo data: korva_fis.empresa already has rows; the demo plant goes into an "
                "empty schema");
        }
    }

    // All rows are made in memory first, so the transaction covers only the inserts.
    Plant plant(o);
    plant.generate();

    if (!db.transaction())
        fail(QStringLiteral("cannot start a transaction"), db.lastError());
    // Catches everything, not just SQL errors, so the transaction is rolled back before the
    // original exception goes on to the caller.
    try {
        for (const Table* t : plant.tables())
            insertRows(db, dialect, *t);
    } catch (...) {
        db.rollback();
        throw;
    }
    if (!db.commit())
        fail(QStringLiteral("cannot commit"), db.lastError());
}

} // namespace korva::dbtools
