#pragma once
// TF_PesquisaGlobal5: the suite's pick-a-row dialog.
//
// A caller hands Open() a complete SELECT statement. The dialog wraps it as an inline view,
// runs it on the shared connection "Data_Base", shows its rows in a read-only grid and,
// when the user accepts, returns the value of one column of the current row. In word-search
// style a search bar narrows the rows with a condition on one column; in any style a click
// on a column title sorts the rows by that column, ascending.
//
// The statement is kept as lines:
//
//     SELECT * FROM (
//     <the caller's statement, unchanged>
//     )                                   the inline view's alias where the backend needs one
//     /* Clausula WHERE */                a search puts its condition line right after this
//     /* Clausula ORDER BY */             a sort replaces whatever follows this
//     ORDER BY "<OrderField>"             only when Open was given a sort column
//
// Column names written into the statement are quoted identifiers with their double quotes
// doubled; the searched value is always a bound parameter, never part of the text.
//
// A column whose name, upper-cased, is ROWID is a hidden key: never shown, never offered
// for the search, but counted in the column positions that Open takes.
//
// One instance is created at library start-up and reused by every call (F_PesquisaGlobal5);
// its widgets are built the first time it is used.
// Between calls the search text, the case option and the column and operator lists stay;
// the statement, its condition and its sort do not. The query is open only while the dialog
// is shown. Everything runs on the user-interface thread; the dialog is modal and not
// re-entrant.

#include "LookupDialog.h"

namespace korva::lookup {

enum pgStyle {
    pgSingle = 0,     // browse and pick
    pgWordSearch = 1, // browse, search and pick
};

class TF_PesquisaGlobal5 : public LookupDialog {
    Q_OBJECT
public:
    // The operators of the search, in the order of the operator list. The marker lines,
    // the value's parameter and Predicado, which builds a search condition, are
    // LookupDialog's.
    static const QStringList kOperators;

    explicit TF_PesquisaGlobal5(QWidget* parent = nullptr);
    ~TF_PesquisaGlobal5() override;

    // Runs `SQL` and shows its rows modally.
    //   ResultField     position, from 1, over all columns (ROWID included), of the column
    //                   whose value is returned; the caller keeps it in range.
    //   DefaultField    position, from 1, over all columns, of the column first selected in
    //                   the search bar (word-search style only).
    //   DefaultOperator position, from 1, in kOperators of the operator first selected
    //                   (word-search style only).
    //   OrderField      a column name to sort by at first, blanks around it ignored; empty
    //                   keeps the statement's own order.
    // Returns the value of column ResultField of the current row when the user accepts
    // (null when the grid has no row), and null when the user cancels or closes the dialog.
    // A statement that fails to open throws the database error (db::DbError) before the
    // dialog is shown; a ResultField outside the statement's columns throws LookupError. The
    // query is closed again on return, whatever the outcome.
    QVariant Open(const QString& SQL, int ResultField, int DefaultField, int DefaultOperator,
                  pgStyle Style, const QString& OrderField);

    // The word-search flag: 1 while Open runs in word-search style, 0 otherwise.
    int Tag() const { return m_tag; }

    // The search (B_Localiza, F3, Enter in the search edit).
    void B_LocalizaClick();
    // Sorts by the grid column `column` (a model column), ascending: the title click.
    void CliqueTitulo(int column);

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The form as designed, one section at a time, then its events.
    void buildForm() override;
    void connectEvents();
    void FormShow();
    void B_OKClick();
    void B_CancelaClick();
    void DBGrid1TitleClick(int column);
    void DBGrid1DblClick();
    void Word_SearchChange(const QString& text);
    bool Word_SearchKeyDown(QKeyEvent* event);
    void Localizar1Click();

    // Opens the query on the current lines and shows its rows; QueryAfterOpen runs.
    void openQuery() override;
    void QueryAfterOpen();
    void closeQuery();
    void fitColumns();
    void selectFirstRow();

    QToolButton* B_Localiza = nullptr;
    QAction* Localizar1 = nullptr;
    int m_tag = 0;
    QList<int> m_columnWidths; // fitted when shown, kept when the query is reopened
};

// The library-wide instance, created at start-up and freed at unload; null otherwise.
extern TF_PesquisaGlobal5* F_PesquisaGlobal5;

} // namespace korva::lookup
