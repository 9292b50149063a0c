#pragma once
// The two base forms of the suite's fifth generation of forms.
//
// TF_Global_Form5 is the root: a fixed-size window with the white tool bar strip along its
// top (ToolBar.h) and no behaviour of its own. TF_Single_Form5 adds what every
// single-record form shares: the close button "&Sair" (`B_Sair`), Esc as its shortcut
// through the context menu item `Sair1` (which clicks `B_Sair`, so an override of
// B_SairClick serves Esc as well), and the Enter rule (Form::applyEnterRule) under key
// preview.
//
// Make these forms with createForm<T>() (Form.h). A derived form that overrides
// FormCreate, FormShow, FormDestroy or FormKeyPress calls the base class's first.

#include "Form.h"
#include "ToolBar.h"

#include <QSize>

class QAction;
class QMenu;

namespace korva::forms {

class TF_Global_Form5 : public Form {
    Q_OBJECT
public:
    explicit TF_Global_Form5(QWidget* parent = nullptr);
    ~TF_Global_Form5() override;

    // The tool bar strip and its parts; all owned by the form.
    ToolBarPanel* Panel_ToolBar;
    QFrame* Panel_TopToolBar;
    QWidget* ToolBar1;
    QFrame* Panel_Separator_1;
    QFrame* Bevel_Panel;

    static constexpr QSize kClientSize{398, 210};
};

class TF_Single_Form5 : public TF_Global_Form5 {
    Q_OBJECT
public:
    explicit TF_Single_Form5(QWidget* parent = nullptr);
    ~TF_Single_Form5() override;

    ToolBarButton* B_Sair; // caption "&Sair", hint "Fechar a tela", click B_SairClick
    QMenu* PopupMenu3;     // the form's context menu
    QAction* Sair1;        // "&Sair", shortcut Esc, Sair1Click

    // Lets the application process its pending events once.
    void FormCreate(QObject* sender) override;
    // The Enter rule.
    void FormKeyPress(QObject* sender, QChar& key) override;
    // Closes the form (a modal form ends its loop with the cancel result).
    virtual void B_SairClick(QObject* sender);
    // Performs a click of B_Sair.
    virtual void Sair1Click(QObject* sender);
};

} // namespace korva::forms
