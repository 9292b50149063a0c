#pragma once
// TF_PesquisaGlobal: the first generation of the pick-a-row dialog. The caller prepares the
// query itself and the search fills one of its parameters:
//
//   1. put a SELECT statement into query(), normally one that compares an upper-cased
//      column with the parameter :WordSearch by LIKE;
//   2. set ResultField (position from 1 of the column Open returns);
//   3. set WordSearch to offer the search bar, or clear it;
//   4. call Open(); after an accepted Open, GetResults(i) gives column i of that row.
//
// On show the search text is emptied and, with WordSearch, :WordSearch is set from it
// ("%%" for "Conteúdo": every non-null value), then the query is reopened. The search
// raises a to z of the typed text, trims it and sets :WordSearch to "%text%" (Conteúdo),
// "text%" (Iniciado por) or "%text" (Finalizado por), in which only % and _ are wildcards: a
// backslash stands for itself on every backend.
//
// A title click sorts by that column through the whole statement text: the text is split
// at the first "where" and the first "order by" (lower-cased, anywhere), rebuilt as the part
// before them, " where <condition>" when there was one, and " order by "<column>" ASC" (or
// DESC when the text was sorted ascending by that column), so clicks alternate. When the
// old order clause is exactly the quoted column, no order is appended. When the new
// statement fails, "Erro no filtro!" is shown and the previous statement is reopened.
//
// The statement and its parameter persist between calls; Results holds the last accepted
// row. One instance is created at library start-up (F_PesquisaGlobal); its widgets are built
// the first time it is used.

#include "LookupDialog.h"

class QAction;
class QFrame;
class QKeyEvent;
class QLineEdit;
class QMenu;
class QRadioButton;
class QTableView;
class QToolButton;

namespace korva::db {
class Query;
class QueryTableModel;
} // namespace korva::db

namespace korva::lookup {

class TF_PesquisaGlobal : public LookupDialog {
    Q_OBJECT
public:
    explicit TF_PesquisaGlobal(QWidget* parent = nullptr);
    ~TF_PesquisaGlobal() override;

    int ResultField = 1;
    bool WordSearch = false;

    // The caller's query on "Data_Base", made on first use with an empty statement.
    db::Query& query();

    // Shows the dialog modally; the value of column ResultField of the accepted row, or
    // null. The query is closed on return.
    QVariant Open();
    // Steps 1 to 4 above for a caller that reaches the library-wide instance by its name
    // through Qt's meta-object system (a host sees no symbol of the library but its exports).
    // An error goes to the application exception handler, as an event handler's does, and
    // gives null.
    Q_INVOKABLE QVariant abrir(const QString& SQL, int ResultField, bool wordSearch);
    // Column `index` (from 1) of the last accepted row. Throws LookupError outside it.
    QVariant GetResults(int index) const;

    // The search (B_Pesquisa, F3, Enter in the search bar).
    void B_PesquisaClick();
    // The generic title sort by the grid column `column`.
    void DBGrid1TitleClick(int column);

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildForm() override;
    void FormShow();
    void setSearchParameter(const QString& text);
    void reopen();

    QRadioButton* RadioButton1 = nullptr; // "Conteúdo"
    QRadioButton* RadioButton2 = nullptr; // "Iniciado por"
    QRadioButton* RadioButton3 = nullptr; // "Finalizado por"
    QToolButton* B_Pesquisa = nullptr;
    QAction* Pesquisar2 = nullptr;
    QVariantList Results;
};

extern TF_PesquisaGlobal* F_PesquisaGlobal;

} // namespace korva::lookup
