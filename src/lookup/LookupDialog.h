#pragma once
// What the three generations of the pick-a-row dialog have in common: the tool bar with
// OK and Cancela, the read-only grid over the query on "Data_Base", the form's menu, and,
// for the two that wrap the caller's statement (TF_PesquisaGlobal2, TF_PesquisaGlobal5),
// the statement itself: its lines, the search condition after the filter marker, the sort
// after the order marker, and opening it so that only the first screen's rows are read.
//
// A sorted statement is read a screen at a time by key (SortedPages.h) rather than sorted
// as a whole before its first row shows; the lines the dialog keeps, and that
// statementLines() gives, stay the plain ones ("ORDER BY <column>" after the marker).
//
// Each generation builds its own layout from these pieces and keeps its own keys.

#include "LazyDialog.h"

#include <platform/Error.h>

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>

class QAction;
class QButtonGroup;
class QComboBox;
class QFrame;
class QGridLayout;
class QLineEdit;
class QMenu;
class QRadioButton;
class QTableView;
class QToolButton;
class QVBoxLayout;

namespace korva::db {
class Dialect;
class Query;
class QueryTableModel;
} // namespace korva::db

namespace korva::lookup {

// A call of the lookup that cannot be answered: a result column that does not exist, a
// search operator outside the list.
class LookupError : public Error {
public:
    explicit LookupError(const QString& message)
        : Error(message) {}
};

class LookupDialog : public LazyDialog {
    Q_OBJECT
public:
    // The marker lines of the statement.
    static const QString kFilterMarker; // "/* Clausula WHERE */"
    static const QString kOrderMarker;  // "/* Clausula ORDER BY */"
    // The name of the bound parameter that carries the searched value.
    static const QString kValueParam;

    // The condition of a search, to follow the column expression after a blank.
    struct Condicao {
        QString sql;   // e.g. "LIKE :VALOR_PESQUISA " (always ends with a blank)
        QString valor; // the value to bind to kValueParam
    };
    // Builds the condition for an operator of the search ("Iniciado", "Finalizado",
    // "Contendo", "=", "<", "<=", ">", ">=", "<>") and a value. The value is trimmed of
    // blanks and control characters at both ends. "Contendo", "Iniciado" and "Finalizado"
    // match the value anywhere, at the start, at the end (a pattern match with % and _ as
    // wildcards, every other character, a backslash too, standing for itself, letter case
    // counting); the comparison operators compare with the value. Throws LookupError for
    // any other operator text, which would otherwise go into the statement as it is.
    static Condicao Predicado(const QString& operador, const QString& valor,
                              const db::Dialect& dialect);

    // The statement lines as they stand (none before the first Open, nor in the first
    // generation, whose caller writes the statement).
    QStringList statementLines() const;

protected:
    // The operators Predicado knows, in the order of TF_PesquisaGlobal5's list.
    static const QStringList& knownOperators();

    // The window: its name, the form's font, title and frame, and its size.
    LookupDialog(QWidget* parent, const QString& name, int width, int height);
    ~LookupDialog() override;

    // The white tool bar with B_OK, B_Cancela and the hidden B_Tabela; `extra` goes after
    // B_Cancela when given. Added to `layout`.
    void buildToolBar(QVBoxLayout* layout, QToolButton* extra = nullptr);
    // Panel1 with the column list, the operator list (`operators`), the search edit and,
    // under the edit, the three case options. Added to `layout`; its grid is returned.
    QGridLayout* buildSearchBar(QVBoxLayout* layout, const QStringList& operators);
    // DataSource1 and the grid DBGrid1 over it. Added to `layout`.
    void buildGrid(QVBoxLayout* layout);
    // PopupMenu1 (`searchCaption` with F3, then OK1 and Cancela1) and PopupMenu2 with one
    // item, `findCaption`, returned.
    QAction* buildMenus(const QString& searchCaption, const QString& findCaption);

    // The query on "Data_Base", made on first use.
    db::Query& query();

    // Starts a statement: the caller's SQL wrapped as an inline view, the markers and, when
    // `orderField` is given, its sort. Forgets the columns of the previous statement.
    void startStatement(const QString& sql, const QString& orderField);
    // The search condition after the filter marker, in place of an earlier one: the column
    // of ComboBox1, the operator of ComboBox2 and the text of Word_Search, folded as the
    // case options say.
    void setSearch();
    // The sort by grid column `column`, ascending, in place of an earlier one.
    void setSort(int column);
    // Opens the statement and shows its first rows in the grid.
    void openStatement();
    // openStatement and what a generation does after it.
    virtual void openQuery() { openStatement(); }
    // The title click of the generations that wrap the statement: the sort by grid column
    // `column`, the query reopened.
    void sortByTitle(int column);
    // The wiring the first two generations share: B_OK and B_Cancela close the dialog,
    // `search` runs `onSearch`, the menu items press their buttons, `find` presses `search`
    // and moves to the grid, a title click runs `onTitle`, a double click presses B_OK.
    void connectButtons(QToolButton* search, QAction* find, const std::function<void()>& onSearch,
                        const std::function<void(int)>& onTitle);
    // Empties the grid and closes the query.
    void closeQuery();
    // The value of column `column` in the current row (the first row when none is).
    QVariant currentValue(int column) const;
    // currentValue of a position from 1; LookupError outside the columns.
    QVariant resultValue(int resultField) const;
    // Enter (a key press in `event`) in the search edit runs `search`; in the grid, it
    // presses B_OK. True when the key was taken.
    bool enterInSearchOrGrid(QObject* watched, QEvent* event, const std::function<void()>& search);

    QFrame* Panel_ToolBar = nullptr;
    QToolButton* B_OK = nullptr;
    QToolButton* B_Cancela = nullptr;
    QToolButton* B_Tabela = nullptr;
    QFrame* Panel1 = nullptr;
    QComboBox* ComboBox1 = nullptr;
    QComboBox* ComboBox2 = nullptr;
    QLineEdit* Word_Search = nullptr;
    QRadioButton* RadioMaiuscula = nullptr;
    QRadioButton* RadioMinuscula = nullptr;
    QRadioButton* RadioIdentico = nullptr;
    QButtonGroup* caseOptions = nullptr;
    QTableView* DBGrid1 = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QAction* Pesquisar1 = nullptr;
    QAction* OK1 = nullptr;
    QAction* Cancela1 = nullptr;
    QMenu* PopupMenu2 = nullptr;
    db::QueryTableModel* DataSource1 = nullptr;
    std::unique_ptr<db::Query> Query;

private:
    QStringList m_lines;
    QString m_sortColumn;  // the column after the order marker; empty when none
    QStringList m_columns; // the statement's columns, once it has been open
};

} // namespace korva::lookup
