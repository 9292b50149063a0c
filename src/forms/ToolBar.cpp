/*
 * Provides the flat tool bar button and the strip that carries such buttons across the top of a
 * form. The strip watches its form through an event filter: a resize of the form sets the strip's
 * geometry, whose own resize event then places spacer, tool bar and bottom rule, while a layout
 * inside the tool bar arranges the buttons. The button paints itself completely, caption first and
 * picture in what is left, and passes a click to its single handler through guard().
 */
#include "ToolBar.h"

#include "ToolBarGlyphs.h"

#include "ExceptionRoute.h"
#include "Form.h"
#include "FormStyle.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <QToolTip>

#include <algorithm>

namespace korva::forms {

namespace {

// A child widget does not fill its background by itself, so the palette colour would not show
// without autoFillBackground.
void paintWhite(QWidget* widget) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, kToolBarWhite);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

} // namespace

ToolBarButton::ToolBarButton(QWidget* parent)
    : QToolButton(parent) {
    setAutoRaise(true);
    setFixedSize(kWidth, kHeight);
    setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    setIconSize(QSize(kGlyphSize, kGlyphSize));
    setFocusPolicy(Qt::NoFocus);
    // Its own font, not the form's.
    setFont(toolBarButtonFont());
    // The Disabled group is left alone, so a disabled button keeps the palette's own disabled text
    // colour instead of navy.
    QPalette palette = this->palette();
    for (const auto group : {QPalette::Active, QPalette::Inactive})
        palette.setColor(group, QPalette::ButtonText, kNavy);
    setPalette(palette);
    connect(this, &QAbstractButton::clicked, this, [this] {
        // Calling m_onClick directly would destroy the running function if the handler called
        // setOnClick() on this button; the copy keeps it alive until it returns.
        const ClickHandler handler = m_onClick; // the handler may rebind the button
        if (handler)
            guard(this, [&] { handler(this); });
    });
}

// The object name is also the key to the picture: a name unknown to toolBarGlyph() gives a null
// icon, and paintEvent() then draws the caption alone.
ToolBarButton::ToolBarButton(const QString& name, const QString& caption, const QString& hint,
                             QWidget* parent)
    : ToolBarButton(parent) {
    setObjectName(name);
    setText(caption);
    setHint(hint);
    // The framework's own buttons come with their picture; a form may set another.
    setIcon(toolBarGlyph(name));
}

// Fixed, so that neither a long caption nor a large font changes the room a layout gives the
// button.
QSize ToolBarButton::sizeHint() const {
    return {kWidth, kHeight};
}

QSize ToolBarButton::minimumSizeHint() const {
    return sizeHint();
}

bool ToolBarButton::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip && m_parentShowHint) {
        // A button whose window is not a Form has no showHint() to ask, so its hint shows as
        // usual.
        const auto* form = qobject_cast<const Form*>(window());
        if (form && !form->showHint()) {
            // Takes down a tip that may still be on screen; returning true keeps QToolButton from
            // showing this one.
            QToolTip::hideText();
            event->ignore();
            return true;
        }
    }
    return QToolButton::event(event);
}

void ToolBarButton::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionToolButton option;
    initStyleOption(&option);

    // The flat frame shows while the button is pressed, checked or under the mouse.
    const bool pressed = isDown() || isChecked();
    if (isEnabled() && (pressed || underMouse())) {
        QStyleOption panel = option;
        // Both bits are cleared first because initStyleOption() may have set either; the panel
        // then carries exactly one of them.
        panel.state &= ~(QStyle::State_Sunken | QStyle::State_Raised);
        panel.state |= pressed ? QStyle::State_Sunken : QStyle::State_Raised;
        painter.drawPrimitive(QStyle::PE_PanelButtonTool, panel);
    }
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = rect().adjusted(2, 2, -2, -2);
        painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
    }

    // The caption: one whole line at the foot, the same baseline on every button.
    const QFontMetrics metrics(font());
    // With ascent 10 and descent 3 the caption takes 13 of the 26 pixels and starts at y 13. That
    // leaves room 13 and side 12, so the picture lands at x (65 - 12) / 2 = 26, y 0. With 12 and 4
    // the room is 10 and the picture shrinks to 10 by 10.
    const int captionHeight = metrics.ascent() + metrics.descent();
    const QRect caption(0, height() - captionHeight, width(), captionHeight);
    int flags = Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine;
    // Either flag consumes the & of the caption; the style only decides whether the underline is
    // drawn.
    flags |= style()->styleHint(QStyle::SH_UnderlineShortcut, &option, this) ? Qt::TextShowMnemonic
                                                                             : Qt::TextHideMnemonic;
    painter.drawItemText(caption, flags, palette(), isEnabled(), text(), QPalette::ButtonText);

    // The picture, centred in the room above the caption.
    const int room = std::max(0, caption.top());
    const int side = std::min(kGlyphSize, room);
    if (!icon().isNull() && side > 0) {
        const QRect picture((width() - side) / 2, (room - side) / 2, side, side);
        icon().paint(&painter, picture, Qt::AlignCenter,
                     isEnabled() ? QIcon::Normal : QIcon::Disabled);
    }
}

void ToolBarButton::setOnClick(ClickHandler handler) {
    m_onClick = std::move(handler);
}

// Replaces the whole icon, so two null pixmaps remove the picture. With only the normal one given,
// Qt derives the disabled look from it.
void ToolBarButton::setGlyph(const QPixmap& normal, const QPixmap& disabled) {
    QIcon icon;
    if (!normal.isNull())
        icon.addPixmap(normal, QIcon::Normal);
    if (!disabled.isNull())
        icon.addPixmap(disabled, QIcon::Disabled);
    setIcon(icon);
}

// The layout is built on m_toolBar, so m_toolBar must stay declared before m_layout: members are
// initialised in declaration order.
ToolBarPanel::ToolBarPanel(QWidget* form)
    : QFrame(form)
    , m_topSpacer(new QFrame(this))
    , m_toolBar(new QWidget(this))
    , m_layout(new QHBoxLayout(m_toolBar))
    , m_bevel(new QFrame(this)) {
    setObjectName(QStringLiteral("Panel_ToolBar"));
    setFrameShape(QFrame::NoFrame);
    paintWhite(this);
    m_topSpacer->setObjectName(QStringLiteral("Panel_TopToolBar"));
    paintWhite(m_topSpacer);
    m_toolBar->setObjectName(QStringLiteral("ToolBar1"));
    paintWhite(m_toolBar);
    // The margins of 2 above and below plus the 26-pixel button fill the tool bar's 30 pixels
    // exactly.
    m_layout->setContentsMargins(0, 2, 0, 2);
    m_layout->setSpacing(0);
    m_layout->addStretch(1);
    m_bevel->setObjectName(QStringLiteral("Bevel_Panel"));
    m_bevel->setFrameShape(QFrame::HLine);
    m_bevel->setFrameShadow(QFrame::Sunken);
    // The rule covers rows 34 to 36 and the tool bar rows 5 to 34, so they share row 34; the rule
    // has to be on top to show whole.
    m_bevel->raise();
    if (form) {
        form->installEventFilter(this);
        // Sets the first geometry here, since the filter acts only on later resizes.
        setGeometry(0, 0, form->width(), kHeight);
    }
}

void ToolBarPanel::addToolBarWidget(QWidget* widget) {
    // count() includes the closing stretch: with three buttons it is 4, so the new widget goes in
    // at index 3, just before the stretch.
    insertToolBarWidget(m_layout->count() - 1, widget);
}

void ToolBarPanel::insertToolBarWidget(int index, QWidget* widget) {
    // The stretch that keeps the buttons to the left stays last.
    index = std::clamp(index, 0, m_layout->count() - 1);
    m_layout->insertWidget(index, widget, 0, Qt::AlignLeft | Qt::AlignVCenter);
}

// Only creates the divider; it takes a place on the bar once it is passed to addToolBarWidget() or
// insertToolBarWidget().
QFrame* ToolBarPanel::makeDivider(const QString& name, int width, QWidget* parent) {
    auto* divider = new QFrame(parent);
    divider->setObjectName(name);
    divider->setFrameShape(QFrame::VLine);
    divider->setFrameShadow(QFrame::Sunken);
    divider->setFixedSize(width, ToolBarButton::kHeight);
    return divider;
}

bool ToolBarPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parent() && event->type() == QEvent::Resize)
        setGeometry(0, 0, parentWidget()->width(), kHeight);
    // The base class does not consume the event, so the form still handles its own resize.
    return QFrame::eventFilter(watched, event);
}

void ToolBarPanel::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    const int w = width();
    m_topSpacer->setGeometry(0, 0, w, kSpacerHeight);
    m_toolBar->setGeometry(0, kSpacerHeight, w, kToolBarHeight);
    m_bevel->setGeometry(0, height() - kBevelHeight, w, kBevelHeight);
}

} // namespace korva::forms
