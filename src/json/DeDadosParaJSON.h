#pragma once

// Column-to-field maps of the boleto service: each entry names a data-set column, the
// JSON field that receives it and the JSON kind of the value. The five maps are built at
// library start-up (createFieldMaps) and freed at unload (freeFieldMaps); between the two
// they are read-only.

#include <QJsonObject>
#include <QList>
#include <QString>

#include <memory>
#include <utility>
#include <vector>

class QSqlRecord;

namespace korva::json {

enum TJSONTipoCampo { tpString, tpNumeric, tpInteger, tpBoolean, tpDate, tpDateTime, tpMoney };

// One map entry. Counts its live instances so that tests can check that unloading frees
// each entry exactly once.
class TDeDadosParaJSON {
public:
    TDeDadosParaJSON(const QString& ANomeColunaDataSet, const QString& ANomeColunaAPI,
                     TJSONTipoCampo ATipoDoCampoJSon);
    ~TDeDadosParaJSON();
    TDeDadosParaJSON(const TDeDadosParaJSON&) = delete;
    TDeDadosParaJSON& operator=(const TDeDadosParaJSON&) = delete;

    const QString& NomeColunaDataSet() const { return FNomeColunaDataSet; }
    void setNomeColunaDataSet(const QString& value) { FNomeColunaDataSet = value; }
    const QString& NomeColunaAPI() const { return FNomeColunaAPI; }
    void setNomeColunaAPI(const QString& value) { FNomeColunaAPI = value; }
    TJSONTipoCampo TipoDoCampoJSON() const { return FTipoDoCampoJSON; }
    void setTipoDoCampoJSON(TJSONTipoCampo value) { FTipoDoCampoJSON = value; }

    static int liveInstances();

private:
    QString FNomeColunaDataSet;
    QString FNomeColunaAPI;
    TJSONTipoCampo FTipoDoCampoJSON;
};

// An ordered list of (key, entry) pairs that owns its entries. Keys may repeat and may be
// empty, so lookups by key answer every match.
class TMapaJSON {
public:
    TMapaJSON() = default;
    ~TMapaJSON();
    TMapaJSON(const TMapaJSON&) = delete;
    TMapaJSON& operator=(const TMapaJSON&) = delete;

    void add(const QString& key, std::unique_ptr<TDeDadosParaJSON> entry);
    // Makes the entry in place.
    void add(const QString& key, const QString& column, const QString& field, TJSONTipoCampo kind);
    qsizetype count() const { return static_cast<qsizetype>(m_items.size()); }
    const QString& keyAt(qsizetype i) const { return m_items.at(static_cast<size_t>(i)).first; }
    const TDeDadosParaJSON* at(qsizetype i) const {
        return m_items.at(static_cast<size_t>(i)).second.get();
    }
    QList<const TDeDadosParaJSON*> values(const QString& key) const;

private:
    std::vector<std::pair<QString, std::unique_ptr<TDeDadosParaJSON>>> m_items;
};

// The five maps, in the order they are built: the bill (title), the print type, the
// beneficiary, the bank account and the collection agreement. Null outside load. They point
// at maps that createFieldMaps() made and freeFieldMaps() frees; nobody else deletes them.
extern TMapaJSON* MapaTitulo;
extern TMapaJSON* MapaTipoImpressao;
extern TMapaJSON* MapaCedente;
extern TMapaJSON* MapaConta;
extern TMapaJSON* MapaConvenio;

// Builds the five maps in order; a second call while they exist does nothing.
void createFieldMaps();
// Frees each map in the same order: the variable is cleared, the entries are freed one by
// one, then the map.
void freeFieldMaps();

// One data-set row as a JSON object by a map: every entry with a column present in the
// row gives the field named by the entry (its key when the entry names none), converted
// to the entry's kind. A null column gives JSON null; entries without a column are left
// out. Numbers and money become JSON numbers, booleans accept true, 1, "S" and "T",
// dates are written yyyy-MM-dd and date-times ISO 8601.
QJsonObject rowToJson(const TMapaJSON& map, const QSqlRecord& row);

} // namespace korva::json
