// The Ante Mortem report's queries on both backends: small plants built row by row, each
// with the report rows it must give, the back page's row, and the demo plant giving the
// same rows on SQLite and PostgreSQL.

#include "DbSchema.h"
#include "DemoData.h"
#include "TestBackends.h"

#include <db/Database.h>
#include <db/DbError.h>
#include <db/Dialect.h>
#include <db/Query.h>
#include <db/SqlStatement.h>
#include <reports/antemortem/AnteMortemQuery.h>
#include <reports/antemortem/AnteMortemStatements.h>

#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

#include <functional>
#include <map>
#include <tuple>

using korva::antemortem::AnteMortemQuery;
using korva::antemortem::Ordering;
using korva::antemortem::ReportParams;
using korva::db::Backend;
using korva::db::Database;
using korva::test::ScratchDatabase;

namespace {

// The slaughter date that LotFields gives a lot by default and that most cases ask for. The
// expected rows spell it out as 16/12/2026, and the day before as 2026-12-15, so a change here
// means rewriting those strings too.
const QDate kDay(2026, 12, 16);

// Categories, destinations and companies every plant has.
enum Species { BOI = 1, NOVILHO = 2, VACA = 3, NOVILHA = 4 };
// The values double as the ids and as the priorities that Plant's constructor inserts, so UE rows
// sort before CHN rows and those before MI. A lot without a destination carries a null instead of
// another enumerator, and sorts after these three.
enum Destination { UE = 1, CHN = 2, MI = 3 };

// Writes a value as SQL literal text, for the statements built with arg(). The null test stands
// before the type switch so that a default-constructed QVariant, which the scenarios write as {},
// becomes null. Numbers stay bare, a date becomes '2026-12-16' in quotes, and other types go
// through the dialect's own quoting.
QString sqlValue(const QVariant& v) {
    if (v.isNull())
        return QStringLiteral("null");
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
        return QString::number(v.toLongLong());
    case QMetaType::Double:
        // Fifteen significant digits write short decimals back as they were given: 3.5 stays 3.5
        // and 7.25 stays 7.25.
        return QString::number(v.toDouble(), 'g', 15);
    case QMetaType::QDate:
        return u'\'' + v.toDate().toString(Qt::ISODate) + u'\'';
    default:
        return korva::db::Dialect::quoteLiteral(v.toString());
    }
}

// A plant built row by row on a scratch database: the suite's tables, three companies,
// the four categories, three destinations, two farmers, a broker, two farms and the pens.
// Every call adds rows and gives the new row's id.
class Plant {
public:
    // Installs the schema first, since the inserts below need its tables, and then the master rows
    // with fixed ids. The scenarios refer to these ids directly: farmers 1 and 2, broker 3, farms
    // 1 and 2. Ids from 10 up are free for a scenario's own master rows, as "cuts" does.
    explicit Plant(ScratchDatabase& s)
        : m_s(s) {
        korva::dbtools::installSchema(s.db());
        exec("insert into korva.config_korva (id_config_korva, nome_instalacao) "
             "values (1, 'Planta de teste')");
        exec("insert into korva_fis.empresa (codigo_empresa, razao_social, cidade, uf, sif) "
             "values (1, 'Frigorífico São João Ltda', 'CAMPO GRANDE', 'MS', '2601'), "
             "(2, 'Frigoboi Alimentos S.A.', 'ARAGUAÍNA', 'TO', '4490'), "
             "(3, 'Korva Carnes do Brasil Ltda', 'BARRETOS', 'SP', '1940')");
        exec("insert into korva_pec.especie_gado values (1, 'BOI', 'M'), (2, 'NOVILHO', 'M'), "
             "(3, 'VACA', 'F'), (4, 'NOVILHA', 'F')");
        // The last column is the priority that the report gives back as PRIORITY_DESTINO's value
        // and sorts by before the lot number or the sequence.
        exec("insert into korva_pec.destino_abate values (1, 'UE', 'União Europeia', 1), "
             "(2, 'CHN', 'China', 2), (3, 'MI', 'Mercado Interno', 3)");
        exec("insert into korva_pec.municipio values (1, 'CAMPO GRANDE', 'MS'), "
             "(2, 'MARABÁ', 'PA')");
        exec("insert into korva_ven.entidade (id_entidade, nome, tipo_pessoa) values "
             "(1, 'JOÃO DA SILVA', 'F'), (2, 'MARIA SOUZA', 'F'), "
             "(3, 'BOI GORDO CORRETORA', 'J')");
        exec("insert into korva_pec.propriedade_rural (id_propriedade_rural, nome, id_entidade, "
             "id_municipio) values (1, 'FAZENDA BOA VISTA', 1, 1), (2, 'FAZENDA SANTA FÉ', 2, 2)");
        // Thirty pens per company, numbered from 1 in each. The report prints the pen's number and
        // not its id, so pen 5 of company 2 has id 205 and prints as 5.
        for (int company = 1; company <= 3; ++company) {
            for (int pen = 1; pen <= 30; ++pen)
                exec(QStringLiteral("insert into korva_pec.curral values (%1, %2, %3, 100)")
                         .arg(penId(company, pen))
                         .arg(company)
                         .arg(pen));
        }
    }

    // Computes the id instead of storing it, so pen() can find a pen without a lookup. Ids stay
    // distinct while a company has fewer than 100 pens: company 1 uses 101 to 130, company 2 uses
    // 201 to 230.
    static int penId(int company, int pen) { return 100 * company + pen; }

    void exec(const QString& sql) { m_s.exec(sql); }
    ScratchDatabase& scratch() { return m_s; }

    // A purchase order sold by `farmer` (null: by the broker) through `broker`.
    int order(int company = 1, const QVariant& farmer = 1, const QVariant& broker = {},
              int farm = 1) {
        // Counting up before use makes the first id 1, which leaves 0 free to mean "no order yet"
        // in LotFields.
        const int id = ++m_order;
        // The marker %1 stands twice, so the order's id also fills its third column. Farmer and
        // broker go through sqlValue because either may be null; the "farmer" scenario needs all
        // the combinations.
        exec(QStringLiteral("insert into korva_pec.ordem_compra_gado values "
                            "(%1, %2, %1, '2026-12-01', %3, %4, %5)")
                 .arg(id)
                 .arg(company)
                 .arg(sqlValue(farmer), sqlValue(broker))
                 .arg(farm));
        return id;
    }

    int receipt(int order, double hours = 5) {
        // The hours on the road belong to the receipt, not to the lot. An order with several
        // receipts therefore has several trips, and "travelTime" checks which of them its lots
        // show.
        const int id = ++m_receipt;
        exec(QStringLiteral("insert into korva_pec.recebimento_gado values "
                            "(%1, %2, '2026-12-15 06:00:00', 'ABC1D23', 300, %3)")
                 .arg(id)
                 .arg(order)
                 .arg(sqlValue(hours)));
        return id;
    }

    int item(int receipt, int species, int quantity) {
        // The category is stored here and nowhere on the lot: a pen record points to an item and
        // gets its category, and with it the sex, from there. Any lot that pens the item's animals
        // uses the same item id, even when two lots share it.
        const int id = ++m_item;
        exec(QStringLiteral("insert into korva_pec.item_recebimento_gado values (%1, %2, %3, %4)")
                 .arg(id)
                 .arg(receipt)
                 .arg(species)
                 .arg(quantity));
        return id;
    }

    void gta(int receipt, const QString& serie, const QString& numero) {
        // Series and number go into one arg() call, which replaces both markers in a single pass.
        // A percent sign within the first text could then not be taken for the marker of the
        // second.
        exec(QStringLiteral("insert into korva_pec.gta values (%1, %2, %3, %4, 'MS', "
                            "'2026-12-14')")
                 .arg(++m_gta)
                 .arg(receipt)
                 .arg(sqlValue(serie), sqlValue(numero)));
    }

    // The defaults let a scenario name just the fields it is about, with designated initializers.
    // These must follow the declaration order, so .number comes before .sequence and .destination
    // before .traced; moving a field here breaks the scenarios that set it. An order of 0 asks
    // simpleLot() for a new order, whereas lot() writes the number as it stands and needs a real
    // order id.
    struct LotFields {
        int order = 0;
        int number = 1;
        int sequence = 1;
        QVariant destination = UE;
        int traced = 0;
        QDate date = kDay;
        QVariant ownFarmer{};
        QVariant ownFarm{};
    };
    // The column list has the sequence before the lot number, the reverse of LotFields, so the
    // arg() calls below follow the table and not the struct. Nothing here stops two lots from
    // sharing number, sequence and date: "sameGroup" relies on it.
    int lot(const LotFields& l) {
        const int id = ++m_lot;
        exec(QStringLiteral("insert into korva_pec.lote_abate values "
                            "(%1, %2, %3, %4, %5, %6, %7, %8, %9)")
                 .arg(id)
                 .arg(l.order)
                 .arg(sqlValue(l.date))
                 .arg(l.sequence)
                 .arg(l.number)
                 .arg(l.traced)
                 .arg(sqlValue(l.destination), sqlValue(l.ownFarmer), sqlValue(l.ownFarm)));
        return id;
    }

    // A pen record: `alive` head plus dead, rejected and emergency ones.
    void pen(int lot, int item, int alive, int pen = 1, int company = 1, int dead = 0,
             int rejected = 0, int emergency = 0) {
        // The report counts the four quantities together as the lot's head: 7 alive with 1 dead, 1
        // rejected and 1 emergency print as 10. `pen` is the number within the company and penId()
        // turns it into the id, so `company` has to be the order's company when that is not 1.
        exec(QStringLiteral("insert into korva_pec.lote_abate_curral values "
                            "(%1, %2, %3, %4, %5, %6, %7, %8)")
                 .arg(++m_pen)
                 .arg(lot)
                 .arg(item)
                 .arg(penId(company, pen))
                 .arg(alive)
                 .arg(dead)
                 .arg(rejected)
                 .arg(emergency));
    }

    // Animals of a category returned in a settlement of the order.
    void returned(int order, int species, int quantity) {
        // Each call makes a settlement of its own with a single return line, and the one counter
        // serves as id in both tables. Calling it twice for an order gives two settlements, whose
        // returns the report has to add up: "spillOver" returns 3 and then 2, and expects 5 to be
        // taken off.
        const int acerto = ++m_acerto;
        exec(QStringLiteral("insert into korva_pec.acerto values (%1, %2, '2026-12-15', 1000)")
                 .arg(acerto)
                 .arg(order));
        exec(QStringLiteral("insert into korva_pec.acerto_devolucao values "
                            "(%1, %1, %2, %3, 'Devolução')")
                 .arg(acerto)
                 .arg(species)
                 .arg(quantity));
    }

    // One order with one receipt holding the given head per category, one lot taking
    // them all into pen `pen` of the company. Gives the lot's order.
    int simpleLot(LotFields l, const std::vector<std::pair<int, int>>& head, int company = 1,
                  int pen = 1, double hours = 5) {
        // A new order is sold by farmer 1 from farm 1 without a broker. Passing an existing order
        // instead adds one more lot to it, as "sameGroup" and "travelTime" do. In that case
        // `company` still has to match that order, because it picks the pen.
        if (l.order == 0)
            l.order = order(company);
        // A receipt is made on every call, also for an order that already has one. This is how one
        // order comes to have two trips of different length.
        const int r = receipt(l.order, hours);
        std::vector<int> items;
        for (const auto& [species, quantity] : head)
            items.push_back(item(r, species, quantity));
        // Receipt, items and lot have to exist before the pen records, which refer to both the
        // item and the lot.
        const int lotId = lot(l);
        // items and head run in parallel, so the same index gives the item's id and its head
        // count. The pen records get their ids in the order of `head`; numbersPrintAsTheyAreOrStop
        // depends on the first one having id 1. `this->` is needed because the parameter `pen`
        // hides the method.
        for (size_t i = 0; i < items.size(); ++i)
            this->pen(lotId, items[i], head[i].second, pen, company);
        return l.order;
    }

private:
    // Borrowed, not owned: the scratch database has to outlive the plant.
    ScratchDatabase& m_s;
    // One counter per table, holding the last id given out. They start at 0 in each Plant, so a
    // scenario gets the same ids on both backends and on each run.
    int m_order = 0, m_receipt = 0, m_item = 0, m_gta = 0, m_lot = 0, m_pen = 0, m_acerto = 0;
};

using Scenario = std::function<void(Plant&)>;

// Long texts with accented letters, so that a cut by bytes instead of letters shows.
QString longText(const QString& word, int length) {
    // Repeats the word until the text is long enough and then trims it. "JOSÉ ARAÚJO " has 12
    // letters, so 21 copies give 252 and the result is cut to 250. The word must not be empty, or
    // the loop would not end.
    QString s;
    while (s.size() < length)
        s += word;
    return s.left(length);
}
// These three are longer than the 200 letters the report keeps, so a missing cut shows up as a
// longer text. The farm's name alone passes 200, which puts the town added after it beyond the cut
// as well.
const QString kLongFarmer = longText(QStringLiteral("JOSÉ ARAÚJO "), 250);
const QString kLongFarm = longText(QStringLiteral("FAZENDA SÃO JOÃO "), 260);
const QString kLongUf = longText(QStringLiteral("MATO GROSSO DO SUL É "), 230);

// Builds the map once, on the first call, and hands out the same one afterwards. Several cases may
// share a scenario, for instance one per day or per ordering. Callers look names up with at(), so
// a misspelt scenario name throws instead of running an empty plant.
const std::map<QString, Scenario>& scenarios() {
    static const std::map<QString, Scenario> all = {
        {"oneSex",
         [](Plant& p) {
             // Lot 1: male head only, with dead, rejected and emergency ones.
             const int o = p.order();
             // The pen record below splits the 10 head received into 7 alive, 1 dead, 1 rejected
             // and 1 emergency, and the row must show 10 males and 0 females.
             const int r = p.receipt(o);
             const int boi = p.item(r, BOI, 10);
             const int lot = p.lot({.order = o, .number = 1});
             p.pen(lot, boi, 7, 1, 1, 1, 1, 1);
             // Lot 2: female head only, in two pens.
             const int o2 = p.order();
             const int r2 = p.receipt(o2);
             const int vaca = p.item(r2, VACA, 6);
             const int lot2 = p.lot({.order = o2, .number = 2, .sequence = 2});
             // Two pen records of one item in one lot give a single row: the head add up to 6
             // females and the pens are listed as "2, 3".
             p.pen(lot2, vaca, 4, 2);
             p.pen(lot2, vaca, 2, 3);
         }},
        {"bothSexes",
         [](Plant& p) {
             // The two female categories are summed, 7 + 2 = 9, and stand beside the 5 males in
             // one row.
             p.simpleLot({.number = 1}, {{BOI, 5}, {VACA, 7}, {NOVILHA, 2}});
         }},
        {"returns",
         [](Plant& p) {
             // The returns equal the head, 5 - 5 = 0, and the lot is still printed, with zeros.
             // Rows are left out for having no head, not for ending at zero.
             p.returned(p.simpleLot({.number = 1}, {{BOI, 5}}), BOI, 5);
             // More cows returned than penned: 4 - 6 = -2. The count goes below zero and is not
             // held at 0, and the females' total carries it too: 0 - 2 + 3 = 1.
             p.returned(p.simpleLot({.number = 2, .sequence = 2}, {{VACA, 4}}), VACA, 6);
             // Returns touch their own sex: 8 - 2 = 6 males, while the 3 females stay as they are.
             p.returned(p.simpleLot({.number = 3, .sequence = 3}, {{BOI, 8}, {VACA, 3}}), BOI, 2);
         }},
        {"sameSexCategories",
         [](Plant& p) {
             // Two male categories, returns for one of them.
             p.returned(p.simpleLot({.number = 1}, {{BOI, 10}, {NOVILHO, 4}}), BOI, 2);
             // Two male categories with equal returns each.
             const int o = p.simpleLot({.number = 2, .sequence = 2}, {{BOI, 3}, {NOVILHO, 5}});
             // Two equal returns have to count as two. Here 3 + 5 head less 1 and 1 gives 6;
             // merging the equal quantities would give 7.
             p.returned(o, BOI, 1);
             p.returned(o, NOVILHO, 1);
             // Two female categories with returns, and males without.
             const int o3 =
                 p.simpleLot({.number = 3, .sequence = 3}, {{VACA, 6}, {NOVILHA, 4}, {BOI, 2}});
             // The females come to 6 + 4 - 1 - 1 = 8 and the males stay at 2. With the 7 steers
             // returned below counted against the males, this row would show -5.
             p.returned(o3, VACA, 1);
             p.returned(o3, NOVILHA, 1);
             // Returns of a category the lot does not hold do not count against it.
             p.returned(o3, NOVILHO, 7);
         }},
        {"noDestination",
         [](Plant& p) {
             // The lot numbers run across the priorities on purpose. Sorted by destination first,
             // the lots come out as 3, 1, 5 and then the two without a destination, 2 and 4, in
             // number order.
             p.simpleLot({.number = 1, .destination = CHN}, {{BOI, 1}});
             p.simpleLot({.number = 2, .destination = {}}, {{BOI, 2}});
             p.simpleLot({.number = 3, .destination = UE}, {{BOI, 3}});
             p.simpleLot({.number = 4, .destination = {}}, {{BOI, 4}});
             p.simpleLot({.number = 5, .destination = MI}, {{BOI, 5}});
         }},
        {"companies",
         [](Plant& p) {
             // Company 2's first lot is inserted before company 1's and has the same number and
             // sequence, and the case for all companies expects it first. The total there covers
             // the companies together, 2 + 1 + 3 = 6; asking for company 2 alone brings it down to
             // 5.
             p.simpleLot({.number = 1}, {{BOI, 2}}, 2);
             p.simpleLot({.number = 1}, {{BOI, 1}}, 1);
             p.simpleLot({.number = 2, .sequence = 2}, {{VACA, 3}}, 2);
         }},
        {"sameGroup",
         [](Plant& p) {
             // Two lots of one order, alike in everything printed: one row.
             const int o = p.order();
             // The two lots in pen 5 merge into one row with 10 + 5 = 15 males and 4 females. Each
             // call makes its own receipt, so being of the same receipt is not what joins them.
             p.simpleLot({.order = o, .number = 7, .sequence = 3}, {{BOI, 10}, {VACA, 4}}, 1, 5);
             p.simpleLot({.order = o, .number = 7, .sequence = 3}, {{BOI, 5}}, 1, 5);
             // A third one in another pen stays apart.
             p.simpleLot({.order = o, .number = 7, .sequence = 3}, {{BOI, 1}}, 1, 6);
         }},
        {"ordering",
         [](Plant& p) {
             // With equal destinations the first three lots come out as 1, 2, 3 by number and as
             // 2, 3, 1 by sequence.
             p.simpleLot({.number = 1, .sequence = 3}, {{BOI, 1}});
             p.simpleLot({.number = 2, .sequence = 1}, {{BOI, 1}});
             p.simpleLot({.number = 3, .sequence = 2}, {{BOI, 1}});
             // Lot 4 has the lowest sequence and lot 0 the lowest number, yet both come after the
             // UE lots in either ordering, because the destination's priority is compared first.
             // Lot 0, without a destination, closes the list.
             p.simpleLot({.number = 4, .sequence = 0, .destination = CHN}, {{BOI, 1}});
             p.simpleLot({.number = 0, .sequence = 9, .destination = {}}, {{BOI, 1}});
         }},
        {"cuts",
         [](Plant& p) {
             // PostgreSQL's columns are narrower than the report's cuts: widen them so that
             // the routines can give texts long enough to be cut.
             if (p.scratch().backend() == Backend::PostgreSQL) {
                 // This has to run before the inserts, since PostgreSQL refuses a text longer than
                 // its column. SQLite does not enforce the declared length and needs no change.
                 p.exec("alter table korva_ven.entidade alter column nome type varchar(300)");
                 p.exec("alter table korva_pec.propriedade_rural alter column nome type "
                        "varchar(300)");
                 p.exec("alter table korva_pec.municipio alter column uf type varchar(300)");
             }
             p.exec("insert into korva_ven.entidade (id_entidade, nome, tipo_pessoa) values "
                    "(10, " +
                    korva::db::Dialect::quoteLiteral(kLongFarmer) + ", 'F')");
             p.exec("insert into korva_pec.municipio values (10, 'CORUMBÁ', " +
                    korva::db::Dialect::quoteLiteral(kLongUf) + ")");
             // The farm refers to the farmer and the town inserted just above, so it comes last of
             // the three.
             p.exec("insert into korva_pec.propriedade_rural (id_propriedade_rural, nome, "
                    "id_entidade, id_municipio) values (10, " +
                    korva::db::Dialect::quoteLiteral(kLongFarm) + ", 10, 10)");
             // Farmer 10 sells from farm 10, so the long name, farm and state all reach the same
             // row.
             const int o = p.order(1, 10, {}, 10);
             const int r = p.receipt(o);
             const int boi = p.item(r, BOI, 40);
             // Traced, so that the case asking for the traceability mark goes through the path
             // that cuts the origin to 120 letters instead of 200.
             const int lot = p.lot({.order = o, .number = 1, .traced = 1});
             // Twenty pens written as "1, 2, 3" and so on take 69 letters, well past the 40 that
             // the pen column keeps. The expected list is in numeric order; sorted as text, 10
             // would follow 1.
             for (int pen = 1; pen <= 20; ++pen)
                 p.pen(lot, boi, 2, pen);
             // The numbers are padded with zeros to six digits, as in A-000007, so that sorting
             // them as text and as numbers gives the same list.
             for (int g = 1; g <= 40; ++g)
                 p.gta(r, QStringLiteral("A"), QStringLiteral("%1").arg(g, 6, 10, QChar(u'0')));
         }},
        {"procedencia",
         [](Plant& p) {
             // Without the mark all three lots print the plain farm and town. With it, this
             // untraced lot for UE stays plain, lot 2 gets "(RASTR) " with its trailing space, and
             // lot 3, traced and bound for CHN, gets "(CHN)". Rows come by destination priority:
             // 1, 3, 2.
             p.simpleLot({.number = 1, .destination = UE, .traced = 0}, {{BOI, 1}});
             p.simpleLot({.number = 2, .destination = {}, .traced = 1}, {{BOI, 1}});
             p.simpleLot({.number = 3, .destination = CHN, .traced = 1}, {{BOI, 1}});
         }},
        {"farmer",
         [](Plant& p) {
             // The lot's own farmer comes first.
             p.simpleLot({.order = p.order(1, 1, 3), .number = 1, .ownFarmer = 2}, {{BOI, 1}});
             // No seller on the order: the broker.
             p.simpleLot({.order = p.order(1, {}, 3), .number = 2}, {{BOI, 1}});
             // A seller on the order: the seller, even with a broker.
             p.simpleLot({.order = p.order(1, 2, 3), .number = 3}, {{BOI, 1}});
             // Neither: nothing.
             p.simpleLot({.order = p.order(1, {}, {}), .number = 4}, {{BOI, 1}});
         }},
        {"travelTime",
         [](Plant& p) {
             // One order, two trucks, one lot each: both lots show the longer trip.
             const int o = p.order();
             // Each lot pens animals of its own truck, yet lot 1 has to show 7.25 and not its own
             // 3.5: the time is the longest among the order's receipts. Lot 3, of another order,
             // keeps its 4.
             p.simpleLot({.order = o, .number = 1}, {{BOI, 1}}, 1, 1, 3.5);
             p.simpleLot({.order = o, .number = 2}, {{BOI, 1}}, 1, 2, 7.25);
             p.simpleLot({.number = 3}, {{BOI, 1}}, 1, 3, 4);
         }},
        {"filters",
         [](Plant& p) {
             // The single lot that may be printed. Its total of 1 also shows that the lots left
             // out below do not leak into the totals.
             p.simpleLot({.number = 1}, {{BOI, 1}});
             // Another day.
             p.simpleLot({.number = 2, .date = kDay.addDays(1)}, {{BOI, 1}});
             // Pen records without head.
             const int o = p.order();
             const int r = p.receipt(o);
             const int lot = p.lot({.order = o, .number = 3});
             // Two records, one per sex, so that the lot has pen rows of both kinds and still no
             // head to print.
             p.pen(lot, p.item(r, BOI, 0), 0);
             p.pen(lot, p.item(r, VACA, 0), 0);
             // No pen records at all.
             p.lot({.order = p.order(), .number = 4});
             // Pen records whose receipt belongs to another order.
             const int other = p.receipt(p.order());
             const int lot5 = p.lot({.order = p.order(), .number = 5});
             // The pen record holds 3 head, but its item was received under a different order than
             // the lot's. The row is dropped, so head count only when the receipt and the lot
             // belong to the same order.
             p.pen(lot5, p.item(other, BOI, 3), 3);
         }},
        {"texts",
         [](Plant& p) {
             // On the first of January the day before falls in the previous year. The same
             // scenario also serves as a plant without lots on the usual day.
             p.simpleLot({.number = 1, .date = QDate(2027, 1, 1)}, {{BOI, 1}});
         }},
        // Orders split into several lots: the order's returns are spread over its lots
        // by slaughter date, sequence and lot id, each once.
        {"splitOneDay",
         [](Plant& p) {
             // Lot 2 comes first by sequence although it was created later.
             const int o = p.order();
             // One item feeds both lots, 25 + 32 = 57 head. The 2 returned go to lot 2, whose
             // sequence 7 comes before 10, which leaves 30 there and 25 in lot 1. Taking them off
             // in both lots would give 23 and 30.
             const int boi = p.item(p.receipt(o), BOI, 57);
             p.pen(p.lot({.order = o, .number = 1, .sequence = 10}), boi, 25);
             p.pen(p.lot({.order = o, .number = 2, .sequence = 7}), boi, 32, 2);
             p.returned(o, BOI, 2);
             // Equal sequence: the lot created first (number 4) comes first.
             const int o2 = p.order();
             // Of the 4 cows returned, lot 4 takes 3 and drops to 0, and the last one comes off
             // lot 3, 3 - 1 = 2. Going by lot number instead of creation order would swap the two
             // results.
             const int vaca = p.item(p.receipt(o2), VACA, 6);
             p.pen(p.lot({.order = o2, .number = 4, .sequence = 3}), vaca, 3, 3);
             p.pen(p.lot({.order = o2, .number = 3, .sequence = 3}), vaca, 3, 4);
             p.returned(o2, VACA, 4);
         }},
        {"spillOver",
         [](Plant& p) {
             // Returns of two settlements, more than the first lot's head (dead included).
             const int o = p.order();
             const int boi = p.item(p.receipt(o), BOI, 10);
             // Three alive and one dead make 4 head. Of the 5 returned this lot absorbs 4 and
             // prints 0, and lot 2 takes the remaining one, 6 - 1 = 5.
             p.pen(p.lot({.order = o, .number = 1, .sequence = 1}), boi, 3, 1, 1, 1);
             p.pen(p.lot({.order = o, .number = 2, .sequence = 2}), boi, 6, 2);
             p.returned(o, BOI, 3);
             p.returned(o, BOI, 2);
         }},
        {"beyondOrderHead",
         [](Plant& p) {
             // Returns above all the order's head; a later lot without head takes nothing.
             const int o = p.order();
             const int r = p.receipt(o);
             const int boi = p.item(r, BOI, 5);
             // Nine returned against 3 + 2 head: lot 1 takes 3 and prints 0, and the last lot with
             // head takes the other 6, so 2 - 6 = -4. The excess stays visible on that lot and is
             // not dropped.
             p.pen(p.lot({.order = o, .number = 1, .sequence = 1}), boi, 3);
             p.pen(p.lot({.order = o, .number = 2, .sequence = 2}), boi, 2, 2);
             p.pen(p.lot({.order = o, .number = 3, .sequence = 3}), p.item(r, NOVILHO, 0), 0, 3);
             p.returned(o, BOI, 9);
         }},
        {"splitTwoDates",
         [](Plant& p) {
             // The earlier date comes first whatever the sequence.
             const int o = p.order();
             const int boi = p.item(p.receipt(o), BOI, 20);
             // Twelve returned: the lot of the first day takes 10 and prints 0, the next day's
             // takes 2 and prints 8, although its sequence is lower. A report for the second day
             // alone still has to know what the first day absorbed.
             p.pen(p.lot({.order = o, .number = 1, .sequence = 5}), boi, 10);
             p.pen(p.lot({.order = o, .number = 2, .sequence = 1, .date = kDay.addDays(1)}), boi,
                   10);
             p.returned(o, BOI, 12);
         }},
        {"splitTwoSexes",
         [](Plant& p) {
             // Each sex spread on its own; a category penned in one lot of the order
             // counts against the order's first lot of its sex.
             const int o = p.order();
             const int r = p.receipt(o);
             const int boi = p.item(r, BOI, 5);
             const int vaca = p.item(r, VACA, 4);
             const int novilho = p.item(r, NOVILHO, 6);
             const int novilha = p.item(r, NOVILHA, 3);
             // Males: 7 returned, 5 taken by lot 1 and 2 by lot 2, giving 0 and 6 - 2 = 4. Lot 1
             // holds no steers but takes steer returns, as the spreading goes by sex and not by
             // category. Females: 1 + 1 returned, both taken by lot 1, 4 - 2 = 2, and lot 2 keeps
             // its 3.
             const int lot1 = p.lot({.order = o, .number = 1, .sequence = 1});
             p.pen(lot1, boi, 5);
             p.pen(lot1, vaca, 4);
             const int lot2 = p.lot({.order = o, .number = 2, .sequence = 2});
             p.pen(lot2, novilho, 6, 2);
             p.pen(lot2, novilha, 3, 2);
             p.returned(o, NOVILHO, 7);
             p.returned(o, NOVILHA, 1);
             p.returned(o, VACA, 1);
         }},
    };
    return all;
}

// A value as the tables below write it: null as empty, dates as yyyy-MM-dd.
QString cell(const QVariant& v) {
    // Writes null as an empty text, so a null and an empty string look the same in the expected
    // rows.
    if (v.isNull())
        return {};
    if (v.typeId() == QMetaType::QDate)
        return v.toDate().toString(Qt::ISODate);
    // Fifteen digits drop a needless fraction, so 5.0 becomes "5", and write 1e308 as "1e+308".
    // Integers take the last line instead and keep all their digits, which the cases near the
    // 64-bit limits need.
    if (v.typeId() == QMetaType::Double)
        return QString::number(v.toDouble(), 'g', 15);
    return v.toString();
}

// The chosen columns of every row, "|" between values.
QStringList project(const QList<QVariantList>& rows, const QStringList& columns) {
    // Looks the column names up once and then picks these positions from each row. The output
    // follows the order of `columns`, not that of the report.
    QList<int> index;
    const auto& all = AnteMortemQuery::columns();
    for (const QString& c : columns) {
        const auto it =
            std::find_if(all.begin(), all.end(),
                         [&](const korva::antemortem::ReportColumn& rc) { return rc.name == c; });
        // An unknown name is a mistake in the test itself, so it ends the whole run instead of
        // counting as one failed row.
        if (it == all.end())
            qFatal("unknown column %s", qPrintable(c));
        index << static_cast<int>(it - all.begin());
    }
    QStringList out;
    for (const QVariantList& row : rows) {
        QStringList values;
        for (int i : index)
            values << cell(row.at(i));
        // The separator is not escaped. Callers that split the text again, as
        // returnsOnceOnDemoPlant does, need columns whose values hold no "|".
        out << values.join(u'|');
    }
    return out;
}

// A whole row, for failure messages.
QString describe(const QVariantList& row) {
    QStringList names;
    for (const auto& c : AnteMortemQuery::columns())
        names << c.name;
    return project({row}, names).join(u'|');
}

// Runs the report on the scratch database's own connection and gives the rows by value, as the
// query and the Database end with the function. A DbError passes through to the caller, which
// numbersPrintAsTheyAreOrStop relies on.
QList<QVariantList> runReport(ScratchDatabase& s, const ReportParams& params) {
    Database db(QStringLiteral("antemortem_test"));
    db.adoptHandle(s.db());
    AnteMortemQuery q(db);
    q.open(params);
    return q.rows();
}

// One run of the report over a scenario. The expected rows hold just the named columns, so a case
// fails for what it is about and not for a change elsewhere. An empty `expected` means that no
// rows may come.
struct Case {
    const char* tag;
    const char* scenario;
    ReportParams params;
    QStringList columns;
    QStringList expected;
};

QList<Case> cases() {
    // The full sentence, with the date as day/month/year. Comparing all of it catches a change in
    // the wording as well as in the date's format.
    const QString announcement =
        QStringLiteral("COMUNICAMOS QUE PROGRAMAMOS, PARA O DIA 16/12/2026, O SEGUINTE ABATE:");
    // For cases where the share of each lot matters and the totals would add nothing.
    const QStringList counts = {"NUMERO_LOTE", "QUANTIDADE_MACHO", "QUANTIDADE_FEMEA"};
    // The three totals cover the whole run and repeat on each row: in the first case both rows end
    // in 10|6|16. They are taken after the returns, so they always equal the sum of the rows' own
    // counts.
    const QStringList countsAndTotals = {"NUMERO_LOTE",
                                         "QUANTIDADE_MACHO",
                                         "QUANTIDADE_FEMEA",
                                         "QUANTIDADE_MACHO_TOTAL",
                                         "QUANTIDADE_FEMEA_TOTAL",
                                         "QUANTIDADE_TOTAL"};
    // Leaves the other parameters at their defaults, which stand for every company, ordering by
    // lot number and no traceability mark.
    const ReportParams day{kDay};
    // The expected rows are compared as a list, so their order is tested too. In "1|25|0|55|2|57"
    // lot 1 has 25 males and 0 females, and the run has 55 males, 2 females and 57 head. A date or
    // company given in place of `day` narrows the totals along with the rows.
    return {
        {"one sex per lot", "oneSex", day, countsAndTotals, {"1|10|0|10|6|16", "2|0|6|10|6|16"}},
        {"both sexes in one row", "bothSexes", day, counts, {"1|5|9"}},
        {"returns equal to and above the head",
         "returns",
         day,
         countsAndTotals,
         {"1|0|0|6|1|7", "2|0|-2|6|1|7", "3|6|3|6|1|7"}},
        {"an order in two lots of one day",
         "splitOneDay",
         day,
         countsAndTotals,
         {"1|25|0|55|2|57", "2|30|0|55|2|57", "3|0|2|55|2|57", "4|0|0|55|2|57"}},
        {"returns above the first lot's head spill over",
         "spillOver",
         day,
         countsAndTotals,
         {"1|0|0|5|0|5", "2|5|0|5|0|5"}},
        {"returns above the order's head on its last lot",
         "beyondOrderHead",
         day,
         countsAndTotals,
         {"1|0|0|-4|0|-4", "2|-4|0|-4|0|-4"}},
        {"an order over two days, the first day's share",
         "splitTwoDates",
         day,
         countsAndTotals,
         {"1|0|0|0|0|0"}},
        {"an order over two days, the second day's share",
         "splitTwoDates",
         {kDay.addDays(1)},
         countsAndTotals,
         {"2|8|0|8|0|8"}},
        {"an order in two lots with both sexes",
         "splitTwoSexes",
         day,
         countsAndTotals,
         {"1|0|2|4|5|9", "2|4|3|4|5|9"}},
        {"returns of categories of one sex",
         "sameSexCategories",
         day,
         counts,
         {"1|12|0", "2|6|0", "3|2|8"}},
        {"no destination sorts last with empty texts",
         "noDestination",
         day,
         {"NUMERO_LOTE", "SIGLA_DESTINO", "DESCRICAO_PROCEDENCIA", "PRIORIDADE_DESTINO"},
         {"3|UE|União Europeia|1", "1|CHN|China|2", "5|MI|Mercado Interno|3", "2|||", "4|||"}},
        {"company 0 lists every company",
         "companies",
         day,
         {"EMPRESA", "LOCALIZACAO", "SIF", "NUMERO_LOTE", "QUANTIDADE_TOTAL"},
         {"2 - Frigoboi Alimentos S.A.|ARAGUAÍNA/TO|4490|1|6",
          "1 - Frigorífico São João Ltda|CAMPO GRANDE/MS|2601|1|6",
          "2 - Frigoboi Alimentos S.A.|ARAGUAÍNA/TO|4490|2|6"}},
        {"one company",
         "companies",
         {kDay, 2},
         {"EMPRESA", "NUMERO_LOTE", "QUANTIDADE_TOTAL"},
         {"2 - Frigoboi Alimentos S.A.|1|5", "2 - Frigoboi Alimentos S.A.|2|5"}},
        {"a company without lots", "companies", {kDay, 3}, counts, {}},
        {"an unknown company", "companies", {kDay, 99}, counts, {}},
        {"lots alike in every printed column sum up",
         "sameGroup",
         day,
         {"NUMERO_LOTE", "SEQUENCIA", "CURRAL", "QUANTIDADE_MACHO", "QUANTIDADE_FEMEA"},
         {"7|3|5|15|4", "7|3|6|1|0"}},
        {"by lot number",
         "ordering",
         day,
         {"NUMERO_LOTE", "SEQUENCIA"},
         {"1|3", "2|1", "3|2", "4|0", "0|9"}},
        {"by sequence within the priority",
         "ordering",
         {kDay, 0, Ordering::Sequence},
         {"NUMERO_LOTE", "SEQUENCIA"},
         {"2|1", "3|2", "1|3", "4|0", "0|9"}},
        {"cuts of the routines' texts",
         "cuts",
         day,
         {"PECUARISTA", "PROPRIEDADE", "PROPRIEDADE_UF", "ATESTADO_SANITARIO", "CURRAL",
          "PROCEDENCIA"},
         {kLongFarmer.left(200) + u'|' +
          QString(kLongFarm + QStringLiteral(" - CORUMBÁ")).left(200) + u'|' + kLongUf.left(200) +
          u'|' +
          [] {
              QStringList guides;
              // Has to build the same texts as the "cuts" scenario inserts, with the same count
              // and padding.
              for (int g = 1; g <= 40; ++g)
                  guides << QStringLiteral("A-%1").arg(g, 6, 10, QChar(u'0'));
              return guides.join(QStringLiteral(", ")).left(500);
          }() +
          u'|' +
          QStringLiteral("1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20")
              .left(40) +
          u'|' + QString(kLongFarm + QStringLiteral(" - CORUMBÁ")).left(200)}},
        {"origin with the traceability mark cut to 120",
         "cuts",
         {kDay, 0, Ordering::LotNumber, 1},
         {"PROCEDENCIA"},
         {QString(kLongFarm + QStringLiteral(" - CORUMBÁ")).left(120)}},
        {"origin without the mark",
         "procedencia",
         day,
         {"NUMERO_LOTE", "PROCEDENCIA"},
         {"1|FAZENDA BOA VISTA - CAMPO GRANDE", "3|FAZENDA BOA VISTA - CAMPO GRANDE",
          "2|FAZENDA BOA VISTA - CAMPO GRANDE"}},
        {"origin with the mark",
         "procedencia",
         {kDay, 0, Ordering::LotNumber, 1},
         {"NUMERO_LOTE", "PROCEDENCIA"},
         {"1|FAZENDA BOA VISTA - CAMPO GRANDE", "3|FAZENDA BOA VISTA - CAMPO GRANDE (CHN)",
          "2|FAZENDA BOA VISTA - CAMPO GRANDE (RASTR) "}},
        {"farmer of the lot, the broker, the seller",
         "farmer",
         day,
         {"NUMERO_LOTE", "PECUARISTA"},
         {"1|MARIA SOUZA", "2|BOI GORDO CORRETORA", "3|MARIA SOUZA", "4|"}},
        {"longest trip of the order",
         "travelTime",
         day,
         {"NUMERO_LOTE", "TEMPO_VIAGEM", "CURRAL"},
         {"1|7.25|1", "2|7.25|2", "3|4|3"}},
        {"lots without head, of another day or order are left out",
         "filters",
         day,
         {"NUMERO_LOTE", "QUANTIDADE_TOTAL"},
         {"1|1"}},
        {"announcement and the day before",
         "oneSex",
         day,
         {"NUMERO_LOTE", "DATA", "P_DATA_ABATE", "P_DATA_COMUNICACAO"},
         {"1|2026-12-16|" + announcement + "|2026-12-15",
          "2|2026-12-16|" + announcement + "|2026-12-15"}},
        {"announcement across a year",
         "texts",
         {QDate(2027, 1, 1)},
         {"P_DATA_ABATE", "P_DATA_COMUNICACAO"},
         {"COMUNICAMOS QUE PROGRAMAMOS, PARA O DIA 01/01/2027, O SEGUINTE ABATE:|2026-12-31"}},
        {"a day without lots", "texts", day, counts, {}},
        {"no date", "oneSex", {QDate()}, counts, {}},
        {"a plant with the other columns",
         "oneSex",
         day,
         {"EMPRESA", "LOCALIZACAO", "SIF", "PECUARISTA", "PROPRIEDADE", "PROPRIEDADE_UF",
          "ATESTADO_SANITARIO", "CURRAL", "RASTREADO", "TEMPO_VIAGEM"},
         {"1 - Frigorífico São João Ltda|CAMPO GRANDE/MS|2601|JOÃO DA SILVA|FAZENDA BOA VISTA - "
          "CAMPO GRANDE|MS||1|0|5",
          "1 - Frigorífico São João Ltda|CAMPO GRANDE/MS|2601|JOÃO DA SILVA|FAZENDA BOA VISTA - "
          "CAMPO GRANDE|MS||2, 3|0|5"}},
    };
}

// Holds both databases for a side-by-side run. Both are created with the pair, PostgreSQL's
// included, so a test has to know that the server is available before it declares one.
struct ScratchPair {
    ScratchDatabase sqlite{Backend::SQLite};
    ScratchDatabase pg{Backend::PostgreSQL};
};

} // namespace

// Lets the parameters travel through the test data table as a QVariant, from addColumn to QFETCH.
// The macro has to stand outside any namespace, hence its place after the unnamed one.
Q_DECLARE_METATYPE(ReportParams)

class tst_AnteMortemQuery : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls the slots in the order declared here. Where a slot of the same name ending in
    // _data exists, it runs first, and the test is then repeated for each row that it adds.
    void statementParameters();
    void reportRows_data();
    void reportRows();
    void sessionDateFormat_data() { korva::test::addBackendRows(); }
    void sessionDateFormat();
    void backPage_data() { korva::test::addBackendRows(); }
    void backPage();
    void reopenWithOtherParameters_data() { korva::test::addBackendRows(); }
    void reopenWithOtherParameters();
    void nextSlaughterDate_data() { korva::test::addBackendRows(); }
    void nextSlaughterDate();
    void routinesAgreeOnDemoPlant_data() { korva::test::addBackendRows(); }
    void routinesAgreeOnDemoPlant();
    void returnsOnceOnDemoPlant_data() { korva::test::addBackendRows(); }
    void returnsOnceOnDemoPlant();
    // Has no data slot because a single run works on both backends together.
    void demoPlantSameOnBothBackends();
    void numbersPrintAsTheyAreOrStop_data();
    void numbersPrintAsTheyAreOrStop();
};

void tst_AnteMortemQuery::statementParameters() {
    // The Oracle statement cannot run here: at least its parameters must be the ones the
    // form binds, each bound once, as on the backends that do run.
    const QStringList expected = {"CODIGO_EMPRESA", "DATA_ABATE", "HABILITACAO", "ORDENACAO"};
    // The parameter names are read from the statement's text, with no connection needed, which is
    // what allows Oracle to be included.
    for (Backend b : korva::test::allBackends() + QList<Backend>{Backend::Oracle}) {
        QStringList names = korva::db::parseStatement(korva::antemortem::reportStatement(b)).names;
        // The case may differ between the statements, so names are compared in upper case, and
        // sorted because their order in the text does not matter. Comparing whole lists also
        // catches a name that is listed twice.
        for (QString& n : names)
            n = n.toUpper();
        names.sort();
        QCOMPARE(names, expected);
        // The back page takes no input, so a parameter slipping into its statement would have
        // nothing to bind it.
        QVERIFY(korva::db::parseStatement(korva::antemortem::backStatement(b)).names.isEmpty());
    }
}

void tst_AnteMortemQuery::reportRows_data() {
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<ReportParams>("params");
    QTest::addColumn<QStringList>("columns");
    QTest::addColumn<QStringList>("expected");
    // Pairs each case with each backend, so one list of expected rows serves both, and a
    // difference between the backends shows as a failure on one of them.
    for (Backend b : korva::test::allBackends()) {
        for (const Case& c : cases()) {
            // Tags are decoded as UTF-8 and may have accents; scenario names are plain ASCII keys
            // of the scenarios() map.
            korva::test::newBackendRow(b, QString::fromUtf8(c.tag))
                << QString::fromLatin1(c.scenario) << c.params << c.columns << c.expected;
        }
    }
}

void tst_AnteMortemQuery::reportRows() {
    KORVA_SCRATCH_DATABASE(s);
    QFETCH(QString, scenario);
    QFETCH(ReportParams, params);
    QFETCH(QStringList, columns);
    QFETCH(QStringList, expected);

    // Creates the schema and the master rows, so it has to come before the scenario, which then
    // adds orders, lots and returns to it.
    Plant plant(s);
    scenarios().at(scenario)(plant);
    const QStringList got = project(runReport(s, params), columns);
    QCOMPARE(got, expected);
}

void tst_AnteMortemQuery::sessionDateFormat() {
    // The announcement follows the session's date format once the suite set it.
    KORVA_SCRATCH_DATABASE(s);
    Plant plant(s);
    scenarios().at(QStringLiteral("texts"))(plant);
    Database db(QStringLiteral("antemortem_test"));
    // The date format belongs to the session, so the setting and the report have to run on the
    // same connection, and here they share one Database.
    db.adoptHandle(s.db());
    korva::db::Query nls(db);
    nls.setSql(db.dialect().statement(korva::db::Stmt::SetNlsParameters));
    // Opening is what runs the statement. It has to happen before the report opens, or the
    // announcement would still be written with the session's earlier format.
    nls.open();
    nls.close();
    AnteMortemQuery q(db);
    q.open({QDate(2027, 1, 1)});
    QCOMPARE(project(q.rows(), {"P_DATA_ABATE"}),
             QStringList{"COMUNICAMOS QUE PROGRAMAMOS, PARA O DIA 01/01/2027, O SEGUINTE ABATE:"});
}

void tst_AnteMortemQuery::backPage() {
    KORVA_SCRATCH_DATABASE(s);
    Plant plant(s);
    // A second configuration row beside the one from Plant. The back page must still give a single
    // record, the one whose first field reads 1.
    s.exec("insert into korva.config_korva (id_config_korva, nome_instalacao) "
           "values (2, 'Segunda instalação')");
    Database db(QStringLiteral("antemortem_test"));
    db.adoptHandle(s.db());
    AnteMortemQuery q(db);

    // Rows in the configuration table: one row, whether or not the report has any.
    q.open({kDay});
    // The plant has no lots at this point, so an empty report and an open back page are seen
    // together.
    QVERIFY(q.isEmpty());
    QVERIFY(q.back().active());
    QCOMPARE(q.back().recordCount(), 1);
    QCOMPARE(q.back().field(0).asInteger(), 1);

    // With the table empty the back page is still opened, and it is active without a record. Code
    // reading its fields has to check isEmpty() and not just active().
    s.exec("delete from korva.config_korva");
    q.open({kDay});
    QVERIFY(q.back().active());
    QVERIFY(q.back().isEmpty());
}

void tst_AnteMortemQuery::reopenWithOtherParameters() {
    // The form opens the same queries again with other values: nothing of the previous
    // run may stay behind.
    KORVA_SCRATCH_DATABASE(s);
    Plant plant(s);
    scenarios().at(QStringLiteral("companies"))(plant);
    Database db(QStringLiteral("antemortem_test"));
    db.adoptHandle(s.db());
    AnteMortemQuery q(db);
    // Company 0 takes in the lots of both companies, which are 3.
    q.open({kDay, 0});
    QCOMPARE(q.rows().size(), 3);
    q.open({kDay, 1});
    // The total falls to 1 together with the rows. A company left over from the first run would
    // give 6 here.
    QCOMPARE(project(q.rows(), {"NUMERO_LOTE", "QUANTIDADE_TOTAL"}), QStringList{"1|1"});
    // Reads the data set itself after rows() has gone through it: it has to stand on a record
    // again, since the form prints from there.
    QCOMPARE(q.report().fieldByName(QStringLiteral("NUMERO_LOTE")).asInteger(), 1);
    // No lots on that day, so rows kept from the previous run would show here.
    q.open({kDay.addDays(5), 0});
    QVERIFY(q.isEmpty());
    // Closing the report closes the back page's query along with it.
    q.close();
    QVERIFY(!q.report().active());
    QVERIFY(!q.back().active());
}

void tst_AnteMortemQuery::nextSlaughterDate() {
    KORVA_SCRATCH_DATABASE(s);
    Plant plant(s);
    // Two slaughter days with a gap between them, the 16th and the 19th.
    plant.simpleLot({.number = 1, .date = kDay}, {{BOI, 1}});
    plant.simpleLot({.number = 1, .date = kDay.addDays(3)}, {{BOI, 1}});
    Database db(QStringLiteral("antemortem_test"));
    db.adoptHandle(s.db());
    // The search includes the given day itself: the 16th gives the 16th, while the 17th skips
    // ahead to the 19th. After the last day with lots the answer is an invalid date, so callers
    // have to test isValid().
    QCOMPARE(korva::antemortem::nextSlaughterDate(db, kDay.addDays(-10)), kDay);
    QCOMPARE(korva::antemortem::nextSlaughterDate(db, kDay), kDay);
    QCOMPARE(korva::antemortem::nextSlaughterDate(db, kDay.addDays(1)), kDay.addDays(3));
    QVERIFY(!korva::antemortem::nextSlaughterDate(db, kDay.addDays(4)).isValid());
}

void tst_AnteMortemQuery::routinesAgreeOnDemoPlant() {
    // Each row's texts are the database routines' texts for its lot, cut to size (on
    // SQLite the query carries its own copies of the routines' selects).
    KORVA_SCRATCH_DATABASE(s);
    korva::dbtools::installSchema(s.db());
    // The demo generator fills the plant by itself, so this test uses the bare schema and no
    // Plant, whose fixed ids are not wanted here.
    korva::dbtools::generateDemoData(s.db(), {20261215, kDay, 1, 60});
    // Gives the name and the select of each routine, which is what lets the same check run on a
    // backend without stored functions.
    const QList<korva::dbtools::LotFunction> routines = korva::dbtools::lotFunctions(s.db());

    Database db(QStringLiteral("antemortem_test"));
    db.adoptHandle(s.db());
    AnteMortemQuery report(db);
    report.open({kDay});
    const QList<QVariantList> rows = report.rows();
    // Keeps the comparison below from passing on a handful of rows or none.
    QVERIFY(rows.size() > 40);

    // Finds a column's position by name. It gives -1 for an unknown name, which at() does not
    // accept, so the names used below have to match the report's columns exactly.
    const auto columnOf = [](const char* name) {
        const auto& all = AnteMortemQuery::columns();
        for (qsizetype i = 0; i < all.size(); ++i) {
            if (all.at(i).name == QLatin1String(name))
                return i;
        }
        return qsizetype(-1);
    };
    // Runs one routine's select for a lot and gives its first field. Some selects take the lot's
    // id and others the order's, so a value is bound only where findParam() finds the parameter.
    const auto routine = [&](const QString& name, qint64 lot, qint64 order) {
        for (const auto& r : routines) {
            if (r.name != name)
                continue;
            korva::db::Query q(db);
            q.setSql(r.select);
            if (auto* p = q.findParam(QStringLiteral("id_lote_abate")))
                p->setAsInteger(lot);
            if (auto* p = q.findParam(QStringLiteral("id_ordem_compra_gado")))
                p->setAsInteger(order);
            q.open();
            return q.field(0).asString();
        }
        // A renamed routine ends the run here. Giving back an empty text would instead look like a
        // mismatch in the report.
        qFatal("no routine %s", qPrintable(name));
    };

    int checked = 0;
    for (const QVariantList& row : rows) {
        // Company and lot number name the lot within the day.
        korva::db::Query lot(db);
        // The row does not carry the lot's id, so it is found again through the day, the number
        // and the company. The record count is checked to be 1, because with two matches the
        // routines could be asked about the wrong lot.
        lot.setSql(QStringLiteral(
            "select l.id_lote_abate, l.id_ordem_compra_gado from korva_pec.lote_abate l "
            "join korva_pec.ordem_compra_gado o on o.id_ordem_compra_gado = "
            "l.id_ordem_compra_gado where l.data = :dia and l.numero_lote = :numero and "
            "o.codigo_empresa = :empresa"));
        lot.paramByName(QStringLiteral("dia")).setAsDate(kDay);
        lot.paramByName(QStringLiteral("numero"))
            .setAsInteger(row.at(columnOf("NUMERO_LOTE")).toLongLong());
        // EMPRESA holds the code before the name, as in "2 - name". The text up to the first space
        // is the code, here 2.
        lot.paramByName(QStringLiteral("empresa"))
            .setAsInteger(row.at(columnOf("EMPRESA")).toString().section(u' ', 0, 0).toInt());
        lot.open();
        QCOMPARE(lot.recordCount(), 1);
        const qint64 lotId = lot.field(0).asInteger();
        const qint64 orderId = lot.field(1).asInteger();

        // Cuts the routine's text to the width the report uses and compares it with the printed
        // one. A mismatch returns from this lambda alone: the test is marked as failed, but the
        // loop goes on to the next column and row.
        const auto check = [&](const char* column, const char* name, int cut) {
            const QString expected = routine(QLatin1String(name), lotId, orderId).left(cut);
            QCOMPARE(row.at(columnOf(column)).toString(), expected);
        };
        check("PROPRIEDADE", "korva_pec.pkg_lote_abate_propriedade_rural_municipio", 200);
        check("PROPRIEDADE_UF", "korva_pec.pkg_lote_abate_propriedade_rural_uf", 200);
        check("ATESTADO_SANITARIO", "korva_pec.pkg_registro_abate_gta_lote_abate", 500);
        check("CURRAL", "korva_pec.pkg_lote_abate_currais", 40);
        const QString farmer = routine(
            QStringLiteral("korva_pec.pkg_lote_abate_nome_pecuarista_lote"), lotId, orderId);
        // An empty answer from the routine is not compared, so the report may print a name in that
        // case. Where the routine gives a name, it has to match uncut.
        if (!farmer.isEmpty())
            QCOMPARE(row.at(columnOf("PECUARISTA")).toString(), farmer);
        ++checked;
    }
    QCOMPARE(checked, rows.size());
}

void tst_AnteMortemQuery::returnsOnceOnDemoPlant() {
    // Over every day of the demo plant, the head printed for each order and sex falls
    // short of the order's head by its returns, once, however many lots it was split into.
    KORVA_SCRATCH_DATABASE(s);
    korva::dbtools::installSchema(s.db());
    // Five days and not one, so that orders may have lots on different dates.
    const korva::dbtools::DemoOptions options{20261215, kDay, 5, 60};
    korva::dbtools::generateDemoData(s.db(), options);

    // Plain queries on the connection, apart from the report's own code, so the expected numbers
    // do not come from the statement under test. A failing query ends the run.
    const auto select = [&](const QString& sql) {
        QSqlQuery q(s.db());
        if (!q.exec(sql))
            qFatal("%s", qPrintable(q.lastError().text()));
        return q;
    };
    // Lots by date, company and number; their orders.
    std::map<std::tuple<QDate, int, qint64>, qint64> lotOf;
    // Filled together with the map above and read by the queries and loops that follow, so this
    // loop has to come first.
    std::map<qint64, qint64> orderOf;
    for (QSqlQuery q = select(QStringLiteral(
             "select l.id_lote_abate, l.id_ordem_compra_gado, l.data, o.codigo_empresa, "
             "l.numero_lote from korva_pec.lote_abate l join korva_pec.ordem_compra_gado o "
             "on o.id_ordem_compra_gado = l.id_ordem_compra_gado"));
         q.next();) {
        // Day, company and lot number are what a printed row shows of its lot, hence the key.
        lotOf[{q.value(2).toDate(), q.value(3).toInt(), q.value(4).toLongLong()}] =
            q.value(0).toLongLong();
        orderOf[q.value(0).toLongLong()] = q.value(1).toLongLong();
    }
    // Head per lot and sex, and returns per order and sex of the categories the order pens.
    std::map<std::pair<qint64, QString>, qint64> head, returns, headOfOrder, printedOfOrder;
    // Counts head as the report does, with dead, rejected and emergency animals included, and
    // splits them by the sex of the item's category.
    for (QSqlQuery q = select(QStringLiteral(
             "select c.id_lote_abate, s.sexo, sum(c.quantidade + c.quantidade_morto + "
             "c.quantidade_rejeitado + c.quantidade_emergencia) "
             "from korva_pec.lote_abate_curral c join korva_pec.item_recebimento_gado i "
             "on i.id_item_recebimento_gado = c.id_item_recebimento_gado "
             "join korva_pec.especie_gado s on s.id_especie_gado = i.id_especie_gado "
             "group by c.id_lote_abate, s.sexo"));
         q.next();) {
        const qint64 lot = q.value(0).toLongLong();
        head[{lot, q.value(1).toString()}] = q.value(2).toLongLong();
        // Adds up the order's lots whatever their date, because the returns belong to the order
        // and not to a day.
        headOfOrder[{orderOf.at(lot), q.value(1).toString()}] += q.value(2).toLongLong();
    }
    // The exists clause keeps the returns of categories that the order has penned from its own
    // receipts. Others do not lower the printed count, just as the 7 steers returned in
    // "sameSexCategories" do not.
    for (QSqlQuery q = select(QStringLiteral(
             "select ac.id_ordem_compra_gado, s.sexo, sum(ad.quantidade) "
             "from korva_pec.acerto ac join korva_pec.acerto_devolucao ad "
             "on ad.id_acerto = ac.id_acerto join korva_pec.especie_gado s "
             "on s.id_especie_gado = ad.id_especie_gado "
             "where exists (select 1 from korva_pec.lote_abate l "
             "join korva_pec.lote_abate_curral c on c.id_lote_abate = l.id_lote_abate "
             "join korva_pec.item_recebimento_gado i "
             "on i.id_item_recebimento_gado = c.id_item_recebimento_gado "
             "join korva_pec.recebimento_gado re on re.id_recebimento_gado = "
             "i.id_recebimento_gado where l.id_ordem_compra_gado = ac.id_ordem_compra_gado "
             "and re.id_ordem_compra_gado = ac.id_ordem_compra_gado "
             "and i.id_especie_gado = ad.id_especie_gado) "
             "group by ac.id_ordem_compra_gado, s.sexo"));
         q.next();)
        returns[{q.value(0).toLongLong(), q.value(1).toString()}] = q.value(2).toLongLong();

    Database db(QStringLiteral("antemortem_test"));
    db.adoptHandle(s.db());
    AnteMortemQuery report(db);
    std::map<qint64, int> printedLots; // per order, for the fixture check below
    // Goes over all generated days before anything is compared. With one day missing, an order
    // split over two dates would seem to lack more head than were returned.
    for (int day = 0; day < options.days; ++day) {
        report.open({kDay.addDays(day)});
        for (const QString& row :
             project(report.rows(),
                     {"DATA", "EMPRESA", "NUMERO_LOTE", "QUANTIDADE_MACHO", "QUANTIDADE_FEMEA"})) {
            // The positions follow the column list above: date, company, lot number, males,
            // females.
            const QStringList v = row.split(u'|');
            // Throws when a printed row matches no lot in the tables, so a row made up by a wrong
            // join does not pass unnoticed.
            const qint64 lot = lotOf.at({QDate::fromString(v[0], Qt::ISODate),
                                         v[1].section(u' ', 0, 0).toInt(), v[2].toLongLong()});
            const qint64 order = orderOf.at(lot);
            ++printedLots[order];
            // Rows are summed per order, so it does not matter here which lot took the returns;
            // reportRows checks that.
            printedOfOrder[{order, QStringLiteral("M")}] += v[3].toLongLong();
            printedOfOrder[{order, QStringLiteral("F")}] += v[4].toLongLong();
        }
    }
    int splitWithReturns = 0;
    for (const auto& [key, total] : headOfOrder) {
        // An order and sex without head has no printed lot to take its returns, so there is
        // nothing to compare.
        if (total <= 0)
            continue;
        const auto r = returns.find(key);
        const qint64 expected = r == returns.end() ? 0 : r->second;
        // With the numbers of "splitOneDay", 57 head less 25 + 30 printed leaves 2, the returns.
        // It also holds where the count goes negative, as in "beyondOrderHead": 5 - (0 - 4) = 9.
        // Returns taken off once per lot would make the difference too large.
        QVERIFY2(total - printedOfOrder[key] == expected,
                 qPrintable(QStringLiteral("order %1 sex %2: head %3, printed %4, returns %5")
                                .arg(key.first)
                                .arg(key.second)
                                .arg(total)
                                .arg(printedOfOrder[key])
                                .arg(expected)));
        // Counts pairs of order and sex, so a split order with returns of both sexes counts twice.
        if (expected > 0 && printedLots[key.first] > 1)
            ++splitWithReturns;
    }
    // The plant holds orders split into several lots with returns.
    QVERIFY(splitWithReturns >= 3);
}

void tst_AnteMortemQuery::demoPlantSameOnBothBackends() {
    // Comes before the pair below, whose construction already needs the PostgreSQL server.
    KORVA_SKIP_UNLESS_AVAILABLE(Backend::PostgreSQL);
    ScratchPair pair;
    QVERIFY2(pair.sqlite.isValid(), qPrintable(pair.sqlite.errorString()));
    QVERIFY2(pair.pg.isValid(), qPrintable(pair.pg.errorString()));
    const korva::dbtools::DemoOptions options{20261215, kDay, 3, 60};
    // Both databases get the same options, as any difference in the plants would show up as a
    // difference between the reports.
    for (ScratchDatabase* s : {&pair.sqlite, &pair.pg}) {
        korva::dbtools::installSchema(s->db());
        korva::dbtools::generateDemoData(s->db(), options);
    }
    // The two Databases are open at the same time and get a name each.
    Database sqliteDb(QStringLiteral("antemortem_sqlite"));
    sqliteDb.adoptHandle(pair.sqlite.db());
    Database pgDb(QStringLiteral("antemortem_pg"));
    pgDb.adoptHandle(pair.pg.db());
    AnteMortemQuery a(sqliteDb);
    AnteMortemQuery b(pgDb);

    int rows = 0;
    for (int day = 0; day < options.days; ++day) {
        // Company 0 asks for all of them and 1 to 3 for one each. With 3 days, 2 orderings and the
        // mark on and off, that makes 48 runs per backend.
        for (double company : {0.0, 1.0, 2.0, 3.0}) {
            for (Ordering ordering : {Ordering::LotNumber, Ordering::Sequence}) {
                for (int habilitacao : {0, 1}) {
                    const ReportParams params{kDay.addDays(day), company, ordering, habilitacao};
                    a.open(params);
                    b.open(params);
                    const QList<QVariantList> ra = a.rows();
                    const QList<QVariantList> rb = b.rows();
                    // Names the combination in the failure message, since the loops leave no other
                    // trace of which run it was.
                    const QString where = QStringLiteral("day %1 company %2 ordering %3 hab %4")
                                              .arg(day)
                                              .arg(company)
                                              .arg(static_cast<int>(ordering))
                                              .arg(habilitacao);
                    // Each combination has to give rows, so the demo plant needs lots for every
                    // company on each of the three days.
                    QVERIFY2(!ra.isEmpty(), qPrintable(where));
                    // Compares the rows both sides have before the row counts. When one backend
                    // lacks a row, the message then shows the first place where they part, with
                    // both rows in full, instead of two sizes.
                    for (qsizetype i = 0; i < std::min(ra.size(), rb.size()); ++i) {
                        QVERIFY2(ra.at(i) == rb.at(i),
                                 qPrintable(where + QStringLiteral(", row %1:\n").arg(i) +
                                            describe(ra.at(i)) + u'\n' + describe(rb.at(i))));
                    }
                    QVERIFY2(ra.size() == rb.size(), qPrintable(where));
                    rows += static_cast<int>(ra.size());
                }
            }
        }
    }
    QVERIFY(rows > 0);
}

// A number the report cannot print as what it is (a count of 1e308 would print as a wrapped
// integer, an infinite travel time as "inf") stops the reading of the rows with a message
// naming the lot and the field, or the total; any other number comes out exactly. The plant
// has one lot, number 12 in slaughter sequence 3, of 10 male head in one pen and 1 female in
// another, with none returned, 5 hours on the road; each row changes values in SQLite, which
// keeps what it is given: reals in integer columns, infinities, text.
void tst_AnteMortemQuery::numbersPrintAsTheyAreOrStop_data() {
    // The statement runs after the plant is built and changes one kind of value; `column` is the
    // field it should affect.
    QTest::addColumn<QString>("update");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("printed"); // empty: the reading stops
    // Record 1 is the pen of the 10 males, because simpleLot() pens the categories in the order
    // given and that one comes first.
    const QString head = QStringLiteral(
        "update korva_pec.lote_abate_curral set quantidade = %1 where id_lote_abate_curral = 1");
    const QString bothPens =
        QStringLiteral("update korva_pec.lote_abate_curral set quantidade = %1");
    // There is one return line to change, of 0 males, which the test inserts for this purpose.
    const QString returned =
        QStringLiteral("update korva_pec.acerto_devolucao set quantidade = %1");
    const QString hours = QStringLiteral("update korva_pec.recebimento_gado set tempo_viagem = %1");
    const QString lot = QStringLiteral("update korva_pec.lote_abate set numero_lote = %1");
    // The value is pasted into the statement as SQL text, so one meant as a text brings its own
    // quotes, as 'NaN' and 'doze' do.
    const auto row = [](const char* name, const QString& update, const char* value,
                        const char* column, const char* printed) {
        QTest::newRow(name) << update.arg(QLatin1String(value)) << QString::fromLatin1(column)
                            << QString::fromLatin1(printed);
    };
    row("head of 1e308", head, "1e308", "QUANTIDADE_MACHO", "");
    // The literal is beyond what a double can hold, and SQLite reads it as infinity.
    row("head of +infinity", head, "1e999", "QUANTIDADE_MACHO", "");
    row("returns of +infinity leave -infinity", returned, "1e999", "QUANTIDADE_MACHO", "");
    // A count has to be whole, so 2.5 stops the reading instead of being rounded. The next row
    // shows that a real type alone is no reason to stop.
    row("a fraction of a head", head, "2.5", "QUANTIDADE_MACHO", "");
    row("head as a whole real number", head, "12.0", "QUANTIDADE_MACHO", "12");
    // Negative counts are legitimate, as more may be returned than penned: 10 - 11 = -1.
    row("returns leave -1", returned, "11", "QUANTIDADE_MACHO", "-1");
    // One below the largest 64-bit integer; the single female brings the total exactly to the
    // limit, 9223372036854775807, which still prints.
    row("a total at the top of the 64-bit range", head, "9223372036854775806", "QUANTIDADE_TOTAL",
        "9223372036854775807");
    // The males fit by themselves, and the female pushes the total one past the limit.
    row("head at the top of the range, the total past it", head, "9223372036854775807",
        "QUANTIDADE_TOTAL", "");
    row("head one past the top", head, "9223372036854775808", "QUANTIDADE_MACHO", "");
    // Equals 2^63 - 1024, since doubles of this size lie 1024 apart. It fits and must come out
    // with all its digits.
    row("head the largest real below 2^63", head, "9223372036854774784.0", "QUANTIDADE_MACHO",
        "9223372036854774784");
    // As a double this literal is 2^63, and 10 less that rounds to -2^63, the lowest 64-bit
    // integer, which is still accepted.
    row("returns down to the bottom of the range", returned, "9223372036854775818.0",
        "QUANTIDADE_MACHO", "-9223372036854775808");
    // The next double after 2^63, larger by 2048. Taking it from 10 lands below the lowest 64-bit
    // integer.
    row("returns one real past the bottom", returned, "9223372036854777856.0", "QUANTIDADE_MACHO",
        "");
    // Males and females are 5e18 each, below the limit of about 9.22e18, but their sum of 1e19 is
    // above it. The total therefore needs a check of its own.
    row("counts that fit with a total that does not", bothPens, "5e18", "QUANTIDADE_TOTAL", "");
    row("travel time of +infinity", hours, "1e999", "TEMPO_VIAGEM", "");
    row("travel time of -infinity", hours, "-1e999", "TEMPO_VIAGEM", "");
    row("travel time of NaN", hours, "'NaN'", "TEMPO_VIAGEM", "");
    // Travel time is a real number, so a huge value is still printable, unlike the same value as a
    // count. Infinity and NaN are the ones refused.
    row("travel time of 1e308", hours, "1e308", "TEMPO_VIAGEM", "1e+308");
    row("travel time of -1", hours, "-1", "TEMPO_VIAGEM", "-1");
    row("a lot number that is no number", lot, "'doze'", "NUMERO_LOTE", "");
}

void tst_AnteMortemQuery::numbersPrintAsTheyAreOrStop() {
    QFETCH(QString, update);
    QFETCH(QString, column);
    QFETCH(QString, printed);
    ScratchDatabase s(Backend::SQLite);
    QVERIFY2(s.isValid(), qPrintable(s.errorString()));
    Plant plant(s);
    // Returns of 0 change no count, but they create the line that the "returned" updates work on.
    plant.returned(plant.simpleLot({.number = 12, .sequence = 3}, {{BOI, 10}, {VACA, 1}}), BOI, 0);
    // Has to come after the plant is built and before the report is read.
    s.exec(update);

    QList<QVariantList> rows;
    QString error;
    // The error is kept as text and judged below, because some rows expect it and others must not
    // have it.
    try {
        rows = runReport(s, {kDay});
    } catch (const korva::db::DbError& e) {
        error = e.message();
    }
    // With a printed value expected there must be no error, and the plant's one lot gives exactly
    // one row.
    if (!printed.isEmpty()) {
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(project(rows, {column}), QStringList{printed});
        return;
    }
    // When nothing stopped the reading, the message shows what was read instead.
    QVERIFY2(!error.isEmpty(),
             qPrintable(QStringLiteral("read as %1").arg(project(rows, {column}).join(u','))));
    // The start of the message for a fault in a lot's own field. The replaced lot number shows in
    // it as it was stored, so the text 'doze' appears where 12 would stand, and a fault in a total
    // names the date's lots instead of a single one.
    QString named = QStringLiteral("O lote 12 (sequência de abate 3) tem no campo %1 ");
    if (column == QLatin1String("NUMERO_LOTE"))
        named = QStringLiteral("O lote doze (sequência de abate 3) tem no campo %1 ");
    else if (column.endsWith(QLatin1String("_TOTAL")))
        named = QStringLiteral("O total %1 dos lotes da data ");
    // Only the beginning is compared, up to the field's name and the words around it; the rest of
    // the message may change without breaking the test.
    QVERIFY2(error.startsWith(named.arg(column)), qPrintable(error));
}

// Runs without a GUI application object, so no display is needed. The .moc file is included below
// because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(tst_AnteMortemQuery)
#include "tst_antemortemquery.moc"
