/*
 * Sets up the common window frame of the suite's forms: a fixed-size base with a tool bar, and a
 * resizable form that adds ways to close it. Escape, the context menu and the button share one
 * path: Sair1 triggers Sair1Click, which clicks B_Sair, whose handler closes the window. Closing
 * logic therefore belongs in the button's handler.
 */
#include "C_Form5.h"

#include "ExceptionRoute.h"
#include "FormStyle.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>

namespace korva::forms {

namespace {

// Changes a copy of the palette and sets it back, so the other colours stay as they were.
void setFontColour(QWidget* form, const QColor& colour) {
    QPalette palette = form->palette();
    palette.setColor(QPalette::WindowText, colour);
    form->setPalette(palette);
}

} // namespace

TF_Global_Form5::TF_Global_Form5(QWidget* parent)
    : Form(parent)
    , Panel_ToolBar(new ToolBarPanel(this))
    , Panel_TopToolBar(Panel_ToolBar->topSpacer())
    , ToolBar1(Panel_ToolBar->toolBar())
    , Panel_Separator_1(new QFrame(ToolBar1))
    , Bevel_Panel(Panel_ToolBar->bevel()) {
    setWindowTitle(QStringLiteral("<Inserir um Título>"));
    setWindowFlags(Qt::Window);
    setFixedSize(kClientSize);
    setFontColour(this, Qt::white);

    Panel_Separator_1->setObjectName(QStringLiteral("Panel_Separator_1"));
    Panel_Separator_1->setFixedSize(1, ToolBarButton::kHeight);
    // Without this a plain child widget wouldn't paint its Window colour, and the line would be
    // invisible.
    Panel_Separator_1->setAutoFillBackground(true);
    QPalette white = Panel_Separator_1->palette();
    white.setColor(QPalette::Window, kToolBarWhite);
    Panel_Separator_1->setPalette(white);
    Panel_ToolBar->addToolBarWidget(Panel_Separator_1);
}

TF_Global_Form5::~TF_Global_Form5() = default;

TF_Single_Form5::TF_Single_Form5(QWidget* parent)
    : TF_Global_Form5(parent)
    , B_Sair(new ToolBarButton(QStringLiteral("B_Sair"), QStringLiteral("&Sair"),
                               QStringLiteral("Fechar a tela"), ToolBar1))
    , PopupMenu3(new QMenu(this))
    , Sair1(new QAction(QStringLiteral("&Sair"), this)) {
    // Resizable, with the system menu and minimize but no maximize.
    setMinimumSize(0, 0);
    // The base's setFixedSize set both the minimum and the maximum size, so both have to be lifted
    // before the window can be resized.
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    resize(kClientSize);
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setFontColour(this, Qt::black);
    setKeyPreview(true);

    Panel_ToolBar->addToolBarWidget(B_Sair);
    B_Sair->setOnClick([this](QObject* sender) { B_SairClick(sender); });

    PopupMenu3->setObjectName(QStringLiteral("PopupMenu3"));
    Sair1->setObjectName(QStringLiteral("Sair1"));
    Sair1->setShortcut(QKeySequence(Qt::Key_Escape));
    Sair1->setShortcutContext(Qt::WindowShortcut);
    PopupMenu3->addAction(Sair1);
    addAction(Sair1); // the shortcut works without the menu being open
    // The guard wraps the handler so that an exception doesn't escape into Qt's event loop.
    connect(Sair1, &QAction::triggered, this, guarded(Sair1, [this] { Sair1Click(Sair1); }));
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { PopupMenu3->popup(mapToGlobal(pos)); });
}

TF_Single_Form5::~TF_Single_Form5() = default;

void TF_Single_Form5::FormCreate(QObject* sender) {
    TF_Global_Form5::FormCreate(sender);
    // Handles events already waiting before a derived FormCreate goes on with its own, possibly
    // slow, work.
    QCoreApplication::processEvents();
}

void TF_Single_Form5::FormKeyPress(QObject* sender, QChar& key) {
    // The key is passed by reference, so the Enter rule sees any change the base handler made to
    // it.
    TF_Global_Form5::FormKeyPress(sender, key);
    applyEnterRule(key);
}

void TF_Single_Form5::B_SairClick(QObject*) {
    close();
}

void TF_Single_Form5::Sair1Click(QObject*) {
    B_Sair->click();
}

} // namespace korva::forms
