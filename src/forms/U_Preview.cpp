/*
 * Builds the modal preview window out of widgets placed by hand and ties them to the page viewer
 * in its middle. Buttons, menu actions, the zoom list and the keys of the page box end in calls on
 * that viewer or move the focus; the viewer's signals come back to refresh the page number and the
 * status text. A report is attached before the window runs, but its pages are asked for only when
 * the page box is first entered, which the Executed flag records. The zoom table feeds both the
 * list's items and the lookup of a chosen item, so the two cannot drift apart.
 */
#include "U_Preview.h"

#include "ExceptionRoute.h"
#include "FormStyle.h"
#include "NumEdit.h"

#include <platform/Error.h>

#include <QAction>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <limits>

namespace korva::forms {

// A QPointer turns null by itself when the window it tracks is destroyed, so a reader needs only a
// null check.
QPointer<TF_Preview> F_Preview;

namespace {

// The zoom list's items, in order, and what each sets in the viewer.
struct ZoomItem {
    // Serves as the caption in the list and as the key AdrockComboBox1Change searches by, so each
    // text must be unique.
    const char16_t* text;
    PageViewer::ZoomMode mode;
    // Read only when the mode is Percentage; the 0 in the other rows is a filler.
    int percentage;
};
// Page width has to stay first, because FormShow selects index 0 without telling the viewer.
// "Tamanho Normal" and "100%" set the same zoom and remain separate items by their text.
constexpr ZoomItem kZoomItems[] = {
    {u"Largura da Página", PageViewer::ZoomMode::PageWidth, 0},
    {u"Página Inteira", PageViewer::ZoomMode::WholePage, 0},
    {u"Tamanho Normal", PageViewer::ZoomMode::Percentage, 100},
    {u"10%", PageViewer::ZoomMode::Percentage, 10},
    {u"25%", PageViewer::ZoomMode::Percentage, 25},
    {u"50%", PageViewer::ZoomMode::Percentage, 50},
    {u"75%", PageViewer::ZoomMode::Percentage, 75},
    {u"100%", PageViewer::ZoomMode::Percentage, 100},
    {u"150%", PageViewer::ZoomMode::Percentage, 150},
};

// The pictures: the desktop theme's icon when there is one, else one drawn here.
enum class Picture { Door, Printer, First, Previous, Next, Last };

// Every coordinate below is on a 24 by 24 grid that the painter scales to the wanted size. At size
// 16 the factor is 16 / 24, so a point at x 18 lands on pixel 12. The transparent fill is needed
// because a new pixmap's contents are undefined.
QPixmap drawPicture(Picture picture, int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 24.0, size / 24.0);
    const QColor navy = kNavy;
    // The direction follows from the order of the two x values: (6, 17) has its tip left of its
    // base and points left, (18, 7) points right. The height is fixed from 5 to 19, centred on 12.
    auto triangle = [&](double tipX, double baseX) {
        QPainterPath path;
        path.moveTo(tipX, 12);
        path.lineTo(baseX, 5);
        path.lineTo(baseX, 19);
        path.closeSubpath();
        p.fillPath(path, navy);
    };
    switch (picture) {
    // The braces give the arrow's path its own scope; without them the jumps to the later cases
    // would cross its initialisation, which C++ rejects.
    case Picture::Door: {
        p.setPen(QPen(QColor(0x5a, 0x3a, 0x1a), 1.2));
        p.setBrush(QColor(0xb0, 0x7a, 0x3e));
        p.drawRect(QRectF(4, 2, 11, 20));
        p.setBrush(QColor(0xf0, 0xd0, 0x40));
        p.drawEllipse(QPointF(12.5, 12.5), 1.2, 1.2);
        // Drawn after the door, because the shaft starts at x 12 while the door reaches to x 15:
        // the arrow has to lie on top to seem to come out of it.
        QPainterPath arrow;
        arrow.moveTo(23, 12);
        arrow.lineTo(18, 7);
        arrow.lineTo(18, 10);
        arrow.lineTo(12, 10);
        arrow.lineTo(12, 14);
        arrow.lineTo(18, 14);
        arrow.lineTo(18, 17);
        arrow.closeSubpath();
        p.setPen(QPen(QColor(0x1a, 0x5a, 0x1a), 0.8));
        p.setBrush(QColor(0x3c, 0xa0, 0x3c));
        p.drawPath(arrow);
        break;
    }
    case Picture::Printer:
        p.setPen(QPen(Qt::black, 1));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(6.5, 2.5, 11, 8));
        // The order gives the depth: the body, from y 9.5, hides the lower edge of the sheet
        // above, which ends at 10.5, and the second sheet, from 15.5, is then painted over the
        // body.
        p.setBrush(QColor(0x9a, 0x9a, 0xa8));
        p.drawRoundedRect(QRectF(2.5, 9.5, 19, 9), 1.5, 1.5);
        p.setBrush(Qt::white);
        p.drawRect(QRectF(6.5, 15.5, 11, 6));
        p.drawLine(QPointF(8.5, 18), QPointF(15.5, 18));
        p.setBrush(QColor(0x30, 0xc0, 0x30));
        p.drawEllipse(QPointF(18.5, 12), 1, 1);
        break;
    case Picture::First:
        // The bar ends at x 7 and the tip starts at 8, a gap of one unit. The picture for the last
        // page mirrors this, with its tip at 16 and its bar from 17 to 20.
        p.fillRect(QRectF(4, 5, 3, 14), navy);
        triangle(8, 19);
        break;
    case Picture::Previous:
        triangle(6, 17);
        break;
    case Picture::Next:
        triangle(18, 7);
        break;
    case Picture::Last:
        triangle(16, 5);
        p.fillRect(QRectF(17, 5, 3, 14), navy);
        break;
    }
    return pixmap;
}

// A theme without the named icon yields a null QIcon, and only then is the picture drawn, at the
// size the button shows it.
QIcon pictureIcon(const QString& themeName, Picture picture, int size) {
    QIcon icon = QIcon::fromTheme(themeName);
    return icon.isNull() ? QIcon(drawPicture(picture, size)) : icon;
}

// Only the left edge varies between the buttons. Each is 65 wide, so the second starts at 65 and
// the divider at 130; a change of width has to move those too.
QToolButton* toolBarButton(const QString& name, const QString& caption, const QString& hint,
                           const QIcon& icon, int left, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setText(caption);
    b->setToolTip(hint);
    b->setIcon(icon);
    b->setIconSize(QSize(24, 24));
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    // A click must not take the focus from the page box: the scrolling keys are handled there, and
    // losing the focus would run its exit handler.
    b->setFocusPolicy(Qt::NoFocus);
    b->setGeometry(left, 2, 65, 50);
    return b;
}

// These buttons carry no caption, so the hint is their only text. Their top of 20 leaves room for
// the group label at y 3.
QToolButton* speedButton(const QString& name, const QString& hint, const QIcon& icon, int left,
                         QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setToolTip(hint);
    b->setIcon(icon);
    b->setIconSize(QSize(16, 16));
    b->setAutoRaise(true);
    b->setFocusPolicy(Qt::NoFocus);
    b->setGeometry(left, 20, 25, 25);
    return b;
}

QFrame* sunkenPanel(const QString& name, const QRect& geometry, QWidget* parent) {
    auto* panel = new QFrame(parent);
    panel->setObjectName(name);
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panel->setGeometry(geometry);
    return panel;
}

QLabel* groupLabel(const QString& name, const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    // The label's palette can be changed only through a copy that is set back; the other colours
    // stay as inherited.
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, kNavy);
    label->setPalette(pal);
    label->move(7, 3);
    return label;
}

// Raised when the page box does not read a whole page number.
class PageNumberError : public Error {
public:
    using Error::Error;
};

} // namespace

// Members are initialised in the order the class declares them, so a parent such as ToolBar1 or
// Panel2 must be declared before the widgets created inside it. The handlers are connected at the
// end of the body, after the initial values are set, so filling the controls does not call them.
TF_Preview::TF_Preview(QWidget* parent)
    : Form(parent)
    , ToolBar1(new QFrame(this))
    , B_Sair(toolBarButton(
          QStringLiteral("B_Sair"), QStringLiteral("&Sair"), QStringLiteral("Fechar a janela"),
          pictureIcon(QStringLiteral("application-exit"), Picture::Door, 24), 0, ToolBar1))
    , B_Imprime(toolBarButton(QStringLiteral("B_Imprime"), QStringLiteral("&Imprime"),
                              QStringLiteral("Imprimir o relatório"),
                              pictureIcon(QStringLiteral("document-print"), Picture::Printer, 24),
                              65, ToolBar1))
    , ToolButton7(new QFrame(ToolBar1))
    , Panel4(new QFrame(ToolBar1))
    , Panel2(sunkenPanel(QStringLiteral("Panel2"), QRect(0, 0, 155, 49), Panel4))
    , Label2(groupLabel(QStringLiteral("Label2"), QStringLiteral("Paginação"), Panel2))
    , SpeedButton3(speedButton(QStringLiteral("SpeedButton3"), QStringLiteral("Primeira página"),
                               pictureIcon(QStringLiteral("go-first"), Picture::First, 16), 7,
                               Panel2))
    , SpeedButton4(speedButton(QStringLiteral("SpeedButton4"), QStringLiteral("Página anterior"),
                               pictureIcon(QStringLiteral("go-previous"), Picture::Previous, 16),
                               34, Panel2))
    , NumEdit1(new TNumEdit(Panel2))
    , SpeedButton5(speedButton(QStringLiteral("SpeedButton5"), QStringLiteral("Próxima página"),
                               pictureIcon(QStringLiteral("go-next"), Picture::Next, 16), 98,
                               Panel2))
    , SpeedButton6(speedButton(QStringLiteral("SpeedButton6"), QStringLiteral("Última página"),
                               pictureIcon(QStringLiteral("go-last"), Picture::Last, 16), 125,
                               Panel2))
    , Panel3(sunkenPanel(QStringLiteral("Panel3"), QRect(158, 0, 138, 49), Panel4))
    , Label3(groupLabel(QStringLiteral("Label3"), QStringLiteral("Zoom"), Panel3))
    , AdrockComboBox1(new QComboBox(Panel3))
    , ppViewer1(new PageViewer(this))
    , Panel1(new QFrame(this))
    , L_Status(new QLabel(QStringLiteral("..."), Panel1))
    , PopupMenu1(new QMenu(this))
    , Imprime1(new QAction(QStringLiteral("Imprime"), this))
    , Irparapgina1(new QAction(QStringLiteral("Ir para página ..."), this))
    , Zoom1(new QAction(QStringLiteral("Zoom"), this))
    , Sair1(new QAction(QStringLiteral("Sair"), this)) {
    setObjectName(QStringLiteral("F_Preview"));
    setWindowTitle(QStringLiteral("Visualização"));
    // This call replaces the whole set of flags, so each button wanted in the title bar has to be
    // named here.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    resize(kDesignSize);

    // The tool bar: 55 pixels, a line along its bottom edge.
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setFixedHeight(55);
    ToolBar1->setFrameStyle(QFrame::NoFrame);
    auto* bottomLine = new QFrame(ToolBar1);
    bottomLine->setFrameStyle(QFrame::HLine | QFrame::Sunken);
    // Far wider than the window on purpose: the tool bar clips the line, so it needs no resizing.
    // Its 2 pixels at y 53 end exactly at the bar's height of 55.
    bottomLine->setGeometry(0, 53, 4000, 2);
    ToolButton7->setObjectName(QStringLiteral("ToolButton7"));
    ToolButton7->setFrameStyle(QFrame::VLine | QFrame::Sunken);
    ToolButton7->setGeometry(130, 2, 8, 50);
    Panel4->setObjectName(QStringLiteral("Panel4"));
    // Starts where the divider ends, 130 + 8 = 138. The two groups inside use coordinates relative
    // to this panel.
    Panel4->setGeometry(138, 2, 543, 50);

    QFont pageFont = formFont();
    pageFont.setPixelSize(13);
    pageFont.setBold(true);
    NumEdit1->setObjectName(QStringLiteral("NumEdit1"));
    NumEdit1->setGeometry(61, 19, 34, 24);
    NumEdit1->setAlignmentProperty(Qt::AlignHCenter);
    NumEdit1->setDecimals(0);
    NumEdit1->setShowSeparator(true);
    NumEdit1->setAutoScroll(true); // any page number, however many digits
    // A pasted page with decimals stays as pasted, for the exit handler to refuse.
    NumEdit1->setKeepInexactPaste(true);
    NumEdit1->setFont(pageFont);
    NumEdit1->setToolTip(QStringLiteral("Ir para a página ..."));
    NumEdit1->setValue(1);

    AdrockComboBox1->setObjectName(QStringLiteral("AdrockComboBox1"));
    AdrockComboBox1->setEditable(false);
    AdrockComboBox1->setGeometry(7, 21, 124, AdrockComboBox1->sizeHint().height());
    AdrockComboBox1->setToolTip(QStringLiteral("Zoom"));
    // Adding in table order makes an item's index in the list equal to its row in the table.
    for (const ZoomItem& item : kZoomItems)
        AdrockComboBox1->addItem(QString::fromUtf16(item.text));

    // The status bar: 15 pixels along the bottom.
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedHeight(15);
    L_Status->setObjectName(QStringLiteral("L_Status"));
    QFont statusFont = formFont();
    statusFont.setBold(true);
    L_Status->setFont(statusFont);
    QPalette statusPalette = L_Status->palette();
    statusPalette.setColor(QPalette::WindowText, Qt::black);
    L_Status->setPalette(statusPalette);
    L_Status->setGeometry(11, 0, 900, 15);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(ToolBar1);
    // The stretch of 1 gives the viewer all the height the two fixed bars leave: at the design
    // height of 692 that is 692 - 55 - 15 = 622 pixels.
    layout->addWidget(ppViewer1, 1);
    layout->addWidget(Panel1);

    // The context menu; its shortcuts work anywhere in the window.
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    Imprime1->setObjectName(QStringLiteral("Imprime1"));
    Imprime1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
    Irparapgina1->setObjectName(QStringLiteral("Irparapgina1"));
    Irparapgina1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_G));
    Zoom1->setObjectName(QStringLiteral("Zoom1"));
    Zoom1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    Sair1->setObjectName(QStringLiteral("Sair1"));
    Sair1->setShortcut(QKeySequence(Qt::Key_Escape));
    PopupMenu1->addAction(Imprime1);
    PopupMenu1->addSeparator()->setObjectName(QStringLiteral("N1"));
    PopupMenu1->addAction(Irparapgina1);
    PopupMenu1->addAction(Zoom1);
    PopupMenu1->addSeparator()->setObjectName(QStringLiteral("N3"));
    PopupMenu1->addAction(Sair1);
    // An action that lives only in a popup menu does not react to its shortcut while the menu is
    // closed. Adding it to the window as well, with window context, makes the keys work wherever
    // the focus is.
    for (QAction* a : {Imprime1, Irparapgina1, Zoom1, Sair1}) {
        a->setShortcutContext(Qt::WindowShortcut);
        addAction(a);
    }

    setTabOrder(NumEdit1, AdrockComboBox1);

    // Each lambda drops the signal's own arguments and passes the control as the sender the
    // handler expects.
    connectGuarded(B_Sair, &QToolButton::clicked, this, [this] { B_SairClick(B_Sair); });
    connectGuarded(B_Imprime, &QToolButton::clicked, this, [this] { B_ImprimeClick(B_Imprime); });
    connectGuarded(SpeedButton3, &QToolButton::clicked, this,
                   [this] { SpeedButton3Click(SpeedButton3); });
    connectGuarded(SpeedButton4, &QToolButton::clicked, this,
                   [this] { SpeedButton4Click(SpeedButton4); });
    connectGuarded(SpeedButton5, &QToolButton::clicked, this,
                   [this] { SpeedButton5Click(SpeedButton5); });
    connectGuarded(SpeedButton6, &QToolButton::clicked, this,
                   [this] { SpeedButton6Click(SpeedButton6); });
    NumEdit1->setOnEnter([this](QObject* sender) { NumEdit1Enter(sender); });
    NumEdit1->setOnExit([this](QObject* sender) { NumEdit1Exit(sender); });
    NumEdit1->setOnKeyDown([this](QObject* sender, int& key, Qt::KeyboardModifiers shift) {
        NumEdit1KeyDown(sender, key, shift);
    });
    // The activated signal reports a choice by the user, even of the item already selected, and is
    // not sent when code sets the index.
    connectGuarded(AdrockComboBox1, &QComboBox::activated, this,
                   [this] { AdrockComboBox1Change(AdrockComboBox1); });
    connectGuarded(ppViewer1, &PageViewer::pageChanged, this,
                   [this] { ppViewer1PageChange(ppViewer1); });
    connectGuarded(ppViewer1, &PageViewer::statusChanged, this,
                   [this] { ppViewer1StatusChange(ppViewer1); });
    connectGuarded(Imprime1, &QAction::triggered, this, [this] { Imprime1Click(Imprime1); });
    connectGuarded(Irparapgina1, &QAction::triggered, this,
                   [this] { Irparapgina1Click(Irparapgina1); });
    connectGuarded(Zoom1, &QAction::triggered, this, [this] { Zoom1Click(Zoom1); });
    connectGuarded(Sair1, &QAction::triggered, this, [this] { Sair1Click(Sair1); });
}

// The widgets, menu and actions are Qt children of the window or of its panels, and go with it.
TF_Preview::~TF_Preview() = default;

// The report must be attached before exec(), since the page box may ask for pages as soon as it
// gets the focus. exec() then blocks until the window closes.
void TF_Preview::Execute(PageViewer::Producer report) {
    ppViewer1->attach(std::move(report));
    // Adding the flag to the current state keeps the other state bits.
    setWindowState(windowState() | Qt::WindowMaximized);
    exec();
}

// Takes the same steps for a report laid out in parts; only the overload of attach() differs, and
// the rest of the window does not depend on the kind of report.
void TF_Preview::Execute(PageViewer::IncrementalProducer report) {
    ppViewer1->attach(std::move(report));
    setWindowState(windowState() | Qt::WindowMaximized);
    exec();
}

void TF_Preview::FormShow(QObject* sender) {
    Form::FormShow(sender);
    // Cleared on every show, so that a window used again asks for its pages at the next entry into
    // the page box.
    Executed = false;
    // The viewer already starts at page width: only the list shows it.
    const QSignalBlocker block(AdrockComboBox1);
    AdrockComboBox1->setCurrentIndex(0);
}

void TF_Preview::B_SairClick(QObject*) {
    close();
}

void TF_Preview::B_ImprimeClick(QObject*) {
    ppViewer1->print();
}

void TF_Preview::SpeedButton3Click(QObject*) {
    ppViewer1->firstPage();
}

void TF_Preview::SpeedButton4Click(QObject*) {
    ppViewer1->priorPage();
}

void TF_Preview::SpeedButton5Click(QObject*) {
    ppViewer1->nextPage();
}

void TF_Preview::SpeedButton6Click(QObject*) {
    ppViewer1->lastPage();
}

// The flag is set only after produce() returns. If that call throws, it stays false and the next
// entry tries again.
void TF_Preview::NumEdit1Enter(QObject*) {
    if (!Executed) {
        ppViewer1->produce();
        Executed = true;
    }
}

// Runs both when the box is left and on Enter. The value is tested as an exact decimal before any
// conversion: 2.5 fails as not whole, and 3000000000 is whole but above the int limit of
// 2147483647, where the cast would be undefined. Only the int range is tested, so 0 or a number
// past the last page goes on to gotoPage().
void TF_Preview::NumEdit1Exit(QObject*) {
    const Decimal value = NumEdit1->exactValue();
    if (!value.isInteger() || value < Decimal(std::numeric_limits<int>::min()) ||
        value > Decimal(std::numeric_limits<int>::max())) {
        // Taken before the box is reset on the next step, so the message quotes what was entered
        // and not the restored number.
        const QString typed = NumEdit1->text();
        // The page stays, and the box shows it again.
        NumEdit1->setValue(ppViewer1->absolutePageNo());
        throw PageNumberError(QStringLiteral("'%1' não é um número de página válido.").arg(typed));
    }
    // Whole and within int: the double holds it exactly.
    ppViewer1->gotoPage(int(value.toDouble()));
}

// Works on the viewer's scroll bars while the focus stays in the page box. The key is left
// unchanged, so the box still handles it. Steps beyond either end need no check, because a scroll
// bar clamps its value: with a single step of 20, Page Up from 130 asks for -70 and stops at 0,
// and the next Page Up turns the page.
void TF_Preview::NumEdit1KeyDown(QObject* sender, int& key, Qt::KeyboardModifiers shift) {
    QScrollBar* v = ppViewer1->verticalScrollBar();
    QScrollBar* h = ppViewer1->horizontalScrollBar();
    // The bottom of the page: the scroll bar's range less the visible height.
    const auto bottom = [v] { return v->maximum(); };
    // Home and End on the numeric keypad carry an extra modifier, which is masked out here. Ctrl
    // with Shift or Alt does not count as Ctrl alone.
    const bool ctrlAlone = (shift & ~Qt::KeypadModifier) == Qt::ControlModifier;
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter does not move the focus, so the exit handler is called directly.
        NumEdit1Exit(sender);
        break;
    case Qt::Key_PageUp:
        if (v->value() != 0) {
            v->setValue(v->value() - 10 * v->singleStep());
        } else {
            // The page is turned first and the bar moved second, so that bottom() reads the range
            // of the page now showing and reading upwards continues from its end.
            ppViewer1->priorPage();
            v->setValue(bottom());
        }
        break;
    case Qt::Key_PageDown:
        // On a page that fits the window the maximum is 0, so the value is at the top and the
        // bottom at once and either key turns the page immediately.
        if (v->value() != bottom()) {
            v->setValue(v->value() + 10 * v->singleStep());
        } else {
            ppViewer1->nextPage();
            v->setValue(0);
        }
        break;
    case Qt::Key_End:
        if (ctrlAlone)
            ppViewer1->lastPage();
        else
            v->setValue(bottom());
        break;
    case Qt::Key_Home:
        if (ctrlAlone)
            ppViewer1->firstPage();
        else
            v->setValue(0);
        break;
    case Qt::Key_Left:
        h->setValue(h->value() - h->singleStep());
        break;
    case Qt::Key_Right:
        h->setValue(h->value() + h->singleStep());
        break;
    case Qt::Key_Up:
        v->setValue(v->value() - v->singleStep());
        break;
    case Qt::Key_Down:
        v->setValue(v->value() + v->singleStep());
        break;
    default:
        break;
    }
}

void TF_Preview::AdrockComboBox1Change(QObject*) {
    const QString text = AdrockComboBox1->currentText();
    // Looks the chosen text up in the table; the fixed zooms pass a percentage, the fitting ones
    // only their mode.
    for (const ZoomItem& item : kZoomItems) {
        if (text != QString::fromUtf16(item.text))
            continue;
        if (item.mode == PageViewer::ZoomMode::Percentage)
            ppViewer1->setZoomPercentage(item.percentage);
        else
            ppViewer1->setZoomMode(item.mode);
        break;
    }
    // Gives the keys back to the page box, where the arrows and Page Down scroll the page instead
    // of changing the zoom.
    NumEdit1->setFocus(Qt::OtherFocusReason);
}

// Keeps the number right however the page was changed, by button, key or the viewer itself.
void TF_Preview::ppViewer1PageChange(QObject*) {
    NumEdit1->setValue(ppViewer1->absolutePageNo());
}

void TF_Preview::ppViewer1StatusChange(QObject*) {
    L_Status->setText(ppViewer1->status());
}

// Going through the button gives the menu and the tool bar one path, and a disabled button would
// ignore the shortcut too.
void TF_Preview::Imprime1Click(QObject*) {
    B_Imprime->click();
}

// Only moves the focus. The page changes once a number is entered, and a first entry also starts
// the report through NumEdit1Enter.
void TF_Preview::Irparapgina1Click(QObject*) {
    NumEdit1->setFocus(Qt::ShortcutFocusReason);
}

// Choosing an item afterwards returns the focus to the page box, in AdrockComboBox1Change.
void TF_Preview::Zoom1Click(QObject*) {
    AdrockComboBox1->setFocus(Qt::ShortcutFocusReason);
}

void TF_Preview::Sair1Click(QObject*) {
    B_Sair->click();
}

// popup() returns at once, so the menu must outlive this call; it does, as a member owned by the
// window. It expects screen coordinates, hence the global position.
void TF_Preview::contextMenuEvent(QContextMenuEvent* event) {
    PopupMenu1->popup(event->globalPos());
}

} // namespace korva::forms
