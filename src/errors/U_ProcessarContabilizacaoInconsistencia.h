#pragma once
// TF_ProcessarContabilizacaoInconsistencia, "Inconsistências Contábeis": the list of the
// accounting inconsistencies that the online accounting found, shown by the exception
// translator (U_Erro.h) for an online-accounting error, and its printed report "Relação
// Inconsistências Contabilização".
//
// Created by the translator only, into F_ProcessarContabilizacaoInconsistencia, shown
// modally when Q_Inconsistencia has rows and released in the same handling.
//
// At creation (FormCreate) the form reads the session's default company and the server's
// date through the shell's session routines, handed over at start-up (setRotinasSessao): the
// company's name ("<Todas>" for 0) goes into sEmpresaContabil, "<date> a <date>" of the server's
// current date, read twice, into sPeriodoContabil; then Q_Inconsistencia opens. Their
// database errors reach the creator.
//
// The grid shows the query's six columns, the 250-character DESCRICAO in place of the whole
// description, and a footer "Total:" with the number of rows. "&Imprime" renders the report
// (relatorioLayout) over the query and prints it on the printer the print dialog gives (the
// dialog's "print to file" writes PDF); the report prints the whole DESCRICAO_ERRO.

#include <forms/C_Form5.h>
#include <report/Layout.h>

#include <QDateTime>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>

class QLabel;
class QPrinter;
class QTableView;

namespace korva::db {
class Query;
class QueryTableModel;
} // namespace korva::db

namespace korva::report {
class DataPipeline;
struct RenderedDocument;
} // namespace korva::report

namespace korva::errors {

// The session routines the viewer needs; the plug-in's start-up installs the shell's. Missing
// ones are an error when the viewer is created.
struct RotinasSessao {
    std::function<QVariant()> empresaPadrao;     // the session's company code
    std::function<QString(double)> nomeEmpresa;  // "<Todas>" for 0 or less
    std::function<QDateTime()> dataHoraServidor; // the server's clock
};
void setRotinasSessao(RotinasSessao rotinas);

class TF_ProcessarContabilizacaoInconsistencia : public forms::TF_Single_Form5 {
    Q_OBJECT
public:
    explicit TF_ProcessarContabilizacaoInconsistencia(QWidget* parent = nullptr);
    ~TF_ProcessarContabilizacaoInconsistencia() override;

    QString sEmpresaContabil; // the company of the report header
    QString sPeriodoContabil; // the period of the report header

    forms::ToolBarButton* B_Imprime; // "&Imprime", "Imprimir o relatório"
    QFrame* ToolButton1;             // the divider before it
    QTableView* cxGrid1;
    QLabel* lbTotal; // the footer's "Total:" count, under the first column
    std::unique_ptr<db::Query> Q_Inconsistencia;
    db::QueryTableModel* DS_Inconsistencia;

    void FormCreate(QObject* sender) override;
    void FormShow(QObject* sender) override;
    void B_ImprimeClick(QObject* sender);
    // Copies the company and period into pplbEmpresa and pplbPeriodo of the layout.
    void RelatorioBeforePrint(report::Layout& layout) const;

    // Closes and reopens Q_Inconsistencia and shows all its rows. Database errors reach
    // the caller.
    void reabrirInconsistencias();
    // The footer's text for a number of rows: "Total:" and the count with thousands
    // grouping.
    static QString textoTotal(qint64 linhas);

    // The report as printed: the layout with the header texts set, over Q_Inconsistencia.
    report::RenderedDocument relatorio();

    // How "&Imprime" gets its printer: by default the print dialog (with "print to file"
    // as PDF). Tests replace it to print to a file. Returns the previous one; an empty
    // function restores the dialog.
    using PrinterSetup = std::function<bool(QPrinter& printer, QWidget* parent)>;
    static PrinterSetup setPrinterSetup(PrinterSetup setup);

    static constexpr int kClientWidth = 885;
    static constexpr int kClientHeight = 560;
    static constexpr int kDescricaoGrade = 250;
};

extern QPointer<TF_ProcessarContabilizacaoInconsistencia> F_ProcessarContabilizacaoInconsistencia;

// The report "Relação Inconsistências Contabilização" on A4 with its three bands; the
// company and period labels (pplbEmpresa, pplbPeriodo) read "-" until
// RelatorioBeforePrint sets them.
report::Layout relatorioLayout();

// The rows of the report over an open query: DATA as a date whatever the backend keeps.
std::unique_ptr<report::DataPipeline> relatorioPipeline(db::Query& query);

} // namespace korva::errors
