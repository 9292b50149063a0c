#pragma once
// Pieces the earlier lookup dialogs share: the white tool bar, its buttons, the read-only
// grid with bold clickable titles, and small grid and statement helpers.

#include <QStringList>
#include <QStyle>

class QFrame;
class QTableView;
class QToolButton;
class QWidget;

namespace korva::db {
class QueryTableModel;
}

namespace korva::lookup::parts {

// A white strip 37 pixels high with a horizontal layout for the buttons.
QFrame* toolBarPanel(QWidget* parent);
QToolButton* toolButton(QWidget* parent, const QString& name, const QString& caption,
                        QStyle::StandardPixmap glyph);
// The read-only grid named DBGrid1 over `model`, with the row indicator.
QTableView* grid(QWidget* parent, db::QueryTableModel* model);
// The grid's row indicator, as the suite's grids have it: a narrow column left of the rows
// that marks the current row with a black triangle, kept up to date as the current row
// moves. Replaces the vertical header of a grid that has its model.
void setRowIndicator(QTableView* grid);
// Columns fitted to their titles and first rows, within reason.
void fitColumns(QTableView* grid);
// The first row current, at its first visible column.
void selectFirstRow(QTableView* grid);
void centreOnScreen(QWidget* window);
// Index of the last line containing `marker`; 0 when none does.
int lastLineWith(const QStringList& lines, const QString& marker);

} // namespace korva::lookup::parts
