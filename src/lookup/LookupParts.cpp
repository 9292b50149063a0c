/*
 * Creates the tool strip, buttons and read-only grid of a lookup dialog, and adjusts a grid once
 * it holds rows. In a new grid the model goes in first, because the row mark hooks onto the
 * selection model that Qt creates with it. Column fitting and first-row selection work on the rows
 * the model has at that moment, so they belong after the query is loaded.
 */
#include "LookupParts.h"

#include <db/QueryTableModel.h>

#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTableView>
#include <QToolButton>

#include <algorithm>

namespace korva::lookup::parts {

namespace {

class RowIndicator : public QHeaderView {
public:
    explicit RowIndicator(QTableView* grid)
        : QHeaderView(Qt::Vertical, grid)
        , m_grid(grid) {}

protected:
    // The base class paints first so that the triangle lies on top. With no current row,
    // currentIndex().row() is -1 and no section gets the mark.
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override {
        QHeaderView::paintSection(painter, rect, logicalIndex);
        if (logicalIndex != m_grid->currentIndex().row())
            return;
        // A row 20 pixels high gives h = 8, so a triangle 4 wide and 8 high; a row 10 high gives h
        // = 6.
        const qreal h = std::min<qreal>(rect.height() - 4, 8);
        const QPointF c = QRectF(rect).center();
        QPainterPath tip;
        tip.moveTo(c.x() - h / 4, c.y() - h / 2);
        tip.lineTo(c.x() - h / 4, c.y() + h / 2);
        tip.lineTo(c.x() + h / 4, c.y());
        tip.closeSubpath();
        // The header paints its sections with one painter, so the clip and the antialiasing must
        // be undone before the next one.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setClipRect(rect);
        painter->fillPath(tip, QColor(Qt::black));
        painter->restore();
    }

private:
    QTableView* m_grid;
};

} // namespace

// The repaint is tied to the selection model the grid has now. A later setModel creates a new one,
// and the mark would stop following until this is called again.
void setRowIndicator(QTableView* grid) {
    auto* rows = new RowIndicator(grid);
    grid->setVerticalHeader(rows);
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setDefaultSectionSize(grid->fontMetrics().height() + 6);
    rows->setFixedWidth(14);
    rows->setHighlightSections(true);
    // The grid has its model: the mark follows its current row.
    if (QItemSelectionModel* selection = grid->selectionModel())
        QObject::connect(selection, &QItemSelectionModel::currentRowChanged, rows,
                         [rows] { rows->viewport()->update(); });
}

QFrame* toolBarPanel(QWidget* parent) {
    auto* panel = new QFrame(parent);
    panel->setObjectName(QStringLiteral("Panel_ToolBar"));
    panel->setFixedHeight(37);
    // Without this the white Window colour set below would not be painted.
    panel->setAutoFillBackground(true);
    QPalette pal = panel->palette();
    pal.setColor(QPalette::Window, Qt::white);
    panel->setPalette(pal);
    panel->setFrameShape(QFrame::StyledPanel);
    auto* tools = new QHBoxLayout(panel);
    tools->setContentsMargins(4, 3, 4, 3);
    tools->setSpacing(2);
    return panel;
}

QToolButton* toolButton(QWidget* parent, const QString& name, const QString& caption,
                        QStyle::StandardPixmap glyph) {
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setText(caption);
    b->setIcon(parent->style()->standardIcon(glyph));
    b->setAutoRaise(true);
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    b->setFocusPolicy(Qt::NoFocus);
    b->setMinimumWidth(80);
    return b;
}

QTableView* grid(QWidget* parent, db::QueryTableModel* model) {
    auto* g = new QTableView(parent);
    g->setObjectName(QStringLiteral("DBGrid1"));
    g->setModel(model);
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->setSelectionMode(QAbstractItemView::SingleSelection);
    g->setWordWrap(false);
    g->setTabKeyNavigation(false);
    QHeaderView* titles = g->horizontalHeader();
    QFont bold = titles->font();
    bold.setBold(true);
    titles->setFont(bold);
    titles->setSectionsClickable(true);
    titles->setHighlightSections(false);
    titles->setStretchLastSection(true);
    titles->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setRowIndicator(g);
    return g;
}

void fitColumns(QTableView* grid) {
    QHeaderView* titles = grid->horizontalHeader();
    for (int i = 0; i < grid->model()->columnCount(); ++i) {
        grid->resizeColumnToContents(i);
        // Contents needing 100 under a title needing 130 give 142; contents needing 300 are held
        // at 260.
        const int wanted = std::max(titles->sectionSize(i), titles->sectionSizeHint(i)) + 12;
        grid->setColumnWidth(i, std::min(wanted, 260));
    }
}

void selectFirstRow(QTableView* grid) {
    QAbstractItemModel* m = grid->model();
    if (m->rowCount() == 0 || m->columnCount() == 0)
        return;
    grid->setCurrentIndex(m->index(0, 0));
    grid->scrollToTop();
}

void centreOnScreen(QWidget* window) {
    if (QScreen* screen = window->screen()) {
        // The frame's title bar and borders are known only once the window is shown, so call this
        // from then on.
        QRect frame = window->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        window->move(frame.topLeft());
    }
}

// A result of 0 stands both for no match and for a match in the first line.
int lastLineWith(const QStringList& lines, const QString& marker) {
    for (qsizetype i = lines.size() - 1; i >= 0; --i)
        if (lines.at(i).contains(marker))
            return static_cast<int>(i);
    return 0;
}

} // namespace korva::lookup::parts
