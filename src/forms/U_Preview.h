#pragma once
// TF_Preview: a report's pages on screen ("Visualização"), opened modally by
// TF_Print_Form5::Preview(). The clerk pages through it from the page-number box
// (`NumEdit1`, a TNumEdit of 0 decimals): a number and Enter goes to that page; Page Up and
// Page Down scroll by ten lines and turn the page at its top or bottom; Home and End go to
// the top or bottom of the page, and with Ctrl alone to the first or last page; the arrows
// move the scroll bars by one line. The box also receives every one of those keys.
//
// The window's context menu `PopupMenu1` carries the shortcuts, active anywhere in the
// window: Ctrl+P prints, Ctrl+G puts the caret in the page box, Ctrl+Z opens the zoom list,
// Esc closes.
//
// `Executed` is cleared on show; the first entry into the page box produces the report
// (PageViewer::produce(), once however often it is asked): page 1 shows as soon as it is
// laid out, and an incremental report lays out the rest while the window stays in use.
// The page box takes a page number of any length (its text scrolls).
//
// Every handler runs through the exception guard: a page number that is not a whole number
// (typed by code, or pasted: the page box keeps a paste with decimals as it is, so that this
// check sees it) or an error of the report engine goes to the application exception handler.
// The page stays, and the box shows it again.

#include "Form.h"
#include "PageViewer.h"

#include <QPointer>

class QComboBox;
class QFrame;
class QLabel;
class QMenu;
class QAction;
class QToolButton;

namespace korva::forms {

class TNumEdit;

class TF_Preview : public Form {
    Q_OBJECT
public:
    explicit TF_Preview(QWidget* parent = nullptr);
    ~TF_Preview() override;

    QFrame* ToolBar1;
    QToolButton* B_Sair;    // "&Sair", "Fechar a janela"
    QToolButton* B_Imprime; // "&Imprime", "Imprimir o relatório"
    QFrame* ToolButton7;    // divider
    QFrame* Panel4;
    QFrame* Panel2;            // page group
    QLabel* Label2;            // "Paginação"
    QToolButton* SpeedButton3; // first page
    QToolButton* SpeedButton4; // previous page
    TNumEdit* NumEdit1;        // page number
    QToolButton* SpeedButton5; // next page
    QToolButton* SpeedButton6; // last page
    QFrame* Panel3;            // zoom group
    QLabel* Label3;            // "Zoom"
    QComboBox* AdrockComboBox1;
    PageViewer* ppViewer1;
    QFrame* Panel1; // status bar
    QLabel* L_Status;
    QMenu* PopupMenu1;
    QAction* Imprime1;
    QAction* Irparapgina1;
    QAction* Zoom1;
    QAction* Sair1;

    // True once the report has been produced since the window was last shown.
    bool Executed = false;

    // Attaches the report to the viewer and shows the window modally (maximised); returns
    // when it closes.
    void Execute(PageViewer::Producer report);
    void Execute(PageViewer::IncrementalProducer report);

    void FormShow(QObject* sender) override;
    void B_SairClick(QObject* sender);
    void B_ImprimeClick(QObject* sender);
    void SpeedButton3Click(QObject* sender);
    void SpeedButton4Click(QObject* sender);
    void SpeedButton5Click(QObject* sender);
    void SpeedButton6Click(QObject* sender);
    void NumEdit1Enter(QObject* sender);
    // Goes to the page the box reads. Throws when the box does not read a whole number.
    void NumEdit1Exit(QObject* sender);
    void NumEdit1KeyDown(QObject* sender, int& key, Qt::KeyboardModifiers shift);
    void AdrockComboBox1Change(QObject* sender);
    void ppViewer1PageChange(QObject* sender);
    void ppViewer1StatusChange(QObject* sender);
    void Imprime1Click(QObject* sender);
    void Irparapgina1Click(QObject* sender);
    void Zoom1Click(QObject* sender);
    void Sair1Click(QObject* sender);

    static constexpr QSize kDesignSize{979, 692};

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
};

// The preview window while Preview() shows it; null otherwise.
extern QPointer<TF_Preview> F_Preview;

} // namespace korva::forms
