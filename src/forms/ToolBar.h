#pragma once
// The tool bar strip along the top of the library's forms, and the tool bar button style.
//
// The strip (`Panel_ToolBar`) is a white panel 37 pixels high aligned to the top of its
// form: a 5-pixel white spacer (`Panel_TopToolBar`), the tool bar (`ToolBar1`, 30 pixels
// high, its buttons laid out from the left; hidden buttons take no room) and a 3-pixel
// bottom rule (`Bevel_Panel`) that closes the strip.
//
// A tool bar button is a flat button 65 by 26 pixels with its caption in bold navy under a
// 12-pixel picture (the framework's buttons get theirs by name, ToolBarGlyphs.h; setGlyph
// replaces it) and its hint shown on hover.
//
// The caption is one line at the foot of the button: its whole height (ascent and descent,
// so a descender and the mnemonic's underline show) and its baseline are the same on every
// button of the font, with or without a picture. The picture is centred in the room left
// above the caption, and drawn smaller when a larger font leaves less than its 12 pixels.
// The caption is drawn in full, never elided; one wider than the button does not fit it.
//
// It does not take the focus, so clicking it leaves the focused control where it is. Its
// click runs one handler (setOnClick) through the exception guard, with the button as sender.

#include <QFrame>
#include <QToolButton>

#include <functional>

class QHBoxLayout;

namespace korva::forms {

class ToolBarButton : public QToolButton {
    Q_OBJECT
public:
    using ClickHandler = std::function<void(QObject* sender)>;

    explicit ToolBarButton(QWidget* parent = nullptr);
    // A button with its object name, caption (with its & accelerator) and hint.
    ToolBarButton(const QString& name, const QString& caption, const QString& hint,
                  QWidget* parent = nullptr);

    // The handler bound to the click; an empty one unbinds it. A click runs the handler
    // bound at that moment.
    void setOnClick(ClickHandler handler);
    const ClickHandler& onClick() const { return m_onClick; }

    // The picture slot: the normal image and the one shown while disabled.
    void setGlyph(const QPixmap& normal, const QPixmap& disabled = {});

    QString hint() const { return toolTip(); }
    void setHint(const QString& hint) { setToolTip(hint); }
    // When on, the hint shows only while the button's form shows hints (Form::showHint);
    // off by default: the hint shows on hover.
    void setParentShowHint(bool on) { m_parentShowHint = on; }
    bool parentShowHint() const { return m_parentShowHint; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    static constexpr int kWidth = 65;
    static constexpr int kHeight = 26;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    ClickHandler m_onClick;
    bool m_parentShowHint = false;
};

class ToolBarPanel : public QFrame {
    Q_OBJECT
public:
    // Creates the strip as a child of `form`, kept across the form's top as it resizes.
    explicit ToolBarPanel(QWidget* form);

    QFrame* topSpacer() const { return m_topSpacer; }
    QWidget* toolBar() const { return m_toolBar; }
    QFrame* bevel() const { return m_bevel; }

    // Places a widget on the tool bar after the ones already there, or at `index`.
    void addToolBarWidget(QWidget* widget);
    void insertToolBarWidget(int index, QWidget* widget);

    // A tool bar divider: an etched vertical line in a slot `width` pixels wide.
    static QFrame* makeDivider(const QString& name, int width, QWidget* parent);

    static constexpr int kHeight = 37;
    static constexpr int kSpacerHeight = 5;
    static constexpr int kToolBarHeight = 30;
    static constexpr int kBevelHeight = 3;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QFrame* m_topSpacer;
    QWidget* m_toolBar;
    QHBoxLayout* m_layout;
    QFrame* m_bevel;
};

} // namespace korva::forms
