#pragma once
// TF_PesquisaGlobal2: the generation of the pick-a-row dialog before TF_PesquisaGlobal5
// (PesquisaGlobal5.h), kept for the suite's older callers. It works as that dialog does,
// with these differences:
//   - the search button "&Pesquisar" (`B_Pesquisa`) sits in the search bar and is always
//     enabled; F3, Enter in the search edit and the search bar's menu press it;
//   - the operators are, in this order: "Contendo", "Iniciado", "Finalizado", "=", "<",
//     "<=", ">", ">=", "<>"; DefaultOperator counts in this order;
//   - a search never closes the dialog: whatever it finds, the first row is current;
//   - Open takes no sort column, so the statement ends with the order marker until a title
//     is clicked; a ROWID column is shown and offered like any other;
//   - Enter in the grid accepts; the form opens centred on the screen, 705 by 440.
// The search value is a bound parameter, column names are quoted with their double quotes
// doubled. One instance is created at library start-up (F_PesquisaGlobal2); its widgets are built
// the first time it is used.

#include "PesquisaGlobal5.h"

namespace korva::lookup {

class TF_PesquisaGlobal2 : public LookupDialog {
    Q_OBJECT
public:
    static const QStringList kOperators;

    explicit TF_PesquisaGlobal2(QWidget* parent = nullptr);
    ~TF_PesquisaGlobal2() override;

    // As TF_PesquisaGlobal5::Open without the sort column.
    QVariant Open(const QString& SQL, int ResultField, int DefaultField, int DefaultOperator,
                  pgStyle Style);

    // Open() for a caller that reaches the library-wide instance by its name through Qt's
    // meta-object system (a host sees no symbol of the library but its exports): word-search
    // style or pgSingle. An error goes to the application exception handler, as an event
    // handler's does, and gives null.
    Q_INVOKABLE QVariant abrir(const QString& SQL, int ResultField, int DefaultField,
                               int DefaultOperator, bool wordSearch);

    // The search (B_Pesquisa): the condition after the filter marker, the query reopened.
    void B_PesquisaClick();
    // The title sort of TF_PesquisaGlobal5, by the grid column `column`.
    void CliqueTitulo(int column);

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildForm() override;
    void openQuery() override;

    QToolButton* B_Pesquisa = nullptr;
    QAction* Localizar1 = nullptr;
};

extern TF_PesquisaGlobal2* F_PesquisaGlobal2;

} // namespace korva::lookup
