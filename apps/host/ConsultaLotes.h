#pragma once
// "Consulta de lotes": a consult form of the host over the plant's slaughter lots (number,
// day, sequence, head count), built on the library's consult form base, so the road of the
// exports can be walked: a title click sorts the grid, "E&xportar" opens the export dialog
// with the grid's query (spreadsheet) and a one-page-per-screen list of the lots (PDF).
// Runs in the host's own session, known to the forms as "Data_Base".

#include <forms/C_Consult_Form5.h>
#include <forms/Relatorio.h>

#include <memory>

class QTableView;

namespace korva::db {
class Query;
class QueryTableModel;
} // namespace korva::db

namespace korva::forms {
class TF_Print_Form5;
}

namespace korva::host {

class TF_ConsultaLotes : public forms::TF_Consult_Form5 {
    Q_OBJECT
public:
    explicit TF_ConsultaLotes(QWidget* parent = nullptr);
    ~TF_ConsultaLotes() override;

    forms::ToolBarButton* B_Exportar; // "E&xportar"
    QTableView* DBGrid1;

    void FormCreate(QObject* sender) override;
    // Opens the export dialog over the lots shown.
    void B_ExportarClick(QObject* sender);

private:
    db::QueryTableModel* DataSource1;
    std::unique_ptr<db::Query> Q_Lotes;
    forms::TF_Print_Form5* m_printForm = nullptr;
};

} // namespace korva::host
