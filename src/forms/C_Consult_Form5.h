#pragma once
// TF_Consult_Form5: the base of the suite's consult (query and browse) forms. A single form
// (C_Form5.h) whose tool bar adds Localizar, Detalhes, Imprime and a hidden Gráfico button,
// and a title-click sort for the data grids of derived forms.
//
// The sort (CliqueTitulo). A grid's statement is a list of lines that may carry the marker
// lines "/* Clausula WHERE */" (a filter condition follows it) and "/* Clausula ORDER BY */"
// (the sort line follows it). A title click
//   1. deletes every line from the last order marker to the end; without an order marker
//      (one on the very first line counts as none) it appends the filter marker instead;
//   2. appends the order marker and `ORDER BY "<column>"`, the column name quoted with its
//      double quotes doubled;
//   3. reopens the query and shows its rows again.
// The sort is always ascending. A failing statement reaches the caller (the guard hands it
// to the application exception handler); the new lines stay and the query stays closed.
// The hourglass shows while it runs.
//
// Make it with createForm<T>() (Form.h); derived forms call the base's handlers first.

#include "C_Form5.h"

class QTableView;

namespace korva::forms {

class TF_Consult_Form5 : public TF_Single_Form5 {
    Q_OBJECT
public:
    explicit TF_Consult_Form5(QWidget* parent = nullptr);
    ~TF_Consult_Form5() override;

    QFrame* ToolButton1;       // divider after B_Sair
    ToolBarButton* B_Localiza; // "&Localizar", "Localiza um registro" (shown only when the
                               // form shows hints, off by default); B_LocalizaClick
    ToolBarButton* b_detalhe;  // "&Detalhes"; no handler in the base
    ToolBarButton* b_imprime;  // "&Imprime"; no handler in the base
    ToolBarButton* b_grafico;  // "&Gráfico"; hidden, no handler

    // Takes the focus from the focused control, so that it commits its text and runs its
    // exit handler. Derived forms call it first and then search.
    virtual void B_LocalizaClick(QObject* sender);

    // Sorts the rows of `grid` by its model column `column` (see above). The grid's model
    // must be a db::QueryTableModel over a query; anything else is an error.
    void CliqueTitulo(QTableView* grid, int column);

    // Binds the title clicks of `grid` to CliqueTitulo through the exception guard.
    void bindTitleClicks(QTableView* grid);
};

} // namespace korva::forms
