/*
 * Examines a window's widgets and reports each fault a user would notice as a line of text; an
 * empty list means that nothing was found. checkWindow runs the separate checks in turn: cut-off
 * texts, keys taken twice, fonts, language and keyboard access, and for message boxes the position
 * too. Most checks walk the list from visibleWidgets and name the culprit through describe. The
 * language check relies on the process-wide QtVocabulary, which its first use loads. Captions are
 * measured on the live widgets, so the window needs its final size, font and texts before it is
 * checked.
 */
#include "WindowCheck.h"

#include "QtVocabulary.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QShortcut>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTabBar>
#include <QTableView>
#include <QTest>
#include <QTextDocument>
#include <QTextEdit>
#include <QToolButton>

#include <algorithm>

namespace korva::test {

namespace {

// Room a title bar takes besides its caption: the window's icon, its buttons and margins.
constexpr int kTitleBarRoom = 100;

// The widgets of `window` a clerk can see, the window first; child windows are not part of it.
QList<QWidget*> visibleWidgets(QWidget* window) {
    QList<QWidget*> list{window};
    // isVisibleTo asks whether the widget would show if the window did, so a window that is not on
    // screen can be examined too. Comparing window() leaves out dialogs and popups that are merely
    // children.
    for (QWidget* w : window->findChildren<QWidget*>())
        if (w->window() == window && w->isVisibleTo(window))
            list << w;
    return list;
}

// Qt's standard dialogs: their texts are Qt's, in its catalogues.
bool isStandardDialog(const QWidget* window) {
    // Comparing class names covers derived classes as well and needs neither the headers of these
    // dialogs nor the module that the print dialogs come from.
    return window->inherits("QMessageBox") || window->inherits("QFileDialog") ||
           window->inherits("QAbstractPrintDialog") || window->inherits("QPageSetupDialog") ||
           window->inherits("QInputDialog") || window->inherits("QColorDialog") ||
           window->inherits("QFontDialog") || window->inherits("QProgressDialog") ||
           window->inherits("QErrorMessage");
}

// Gives a caption as it reads on screen. A doubled ampersand stands for a real one, so it is
// parked as \x01 while the mnemonic marks are removed: "Salvar && &Sair" becomes "Salvar & Sair".
QString plain(QString text) {
    return text.replace(QLatin1String("&&"), QLatin1String("\x01"))
        .remove(u'&')
        .replace(u'\x01', u'&');
}

// The smallest rectangle holding every pixel that differs, or a null one of size 0x0 when the
// pictures are equal. Both images must have the same size, as only the first one's is used for the
// loops.
QRect inkBox(const QImage& a, const QImage& b) {
    QRect box;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                box |= QRect(x, y, 1, 1);
    return box;
}

// A fixed format without alpha makes the pixel values of two pictures directly comparable.
QImage picture(QWidget* widget) {
    return widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// The ink of `text` drawn with nothing around to clip it, with mnemonics as `widget`'s style
// shows them.
QRect freeInk(const QWidget* widget, const QString& text) {
    // The underline of a mnemonic adds to the height of the ink. Were it drawn here but not on the
    // button, or the other way round, a whole caption could be measured as cut.
    QStyleOption option;
    option.initFrom(widget);
    const bool underline =
        widget->style()->styleHint(QStyle::SH_UnderlineShortcut, &option, widget);
    const QFontMetrics metrics(widget->font());
    // The text is drawn 20 pixels in from the top left corner, with spare room on the other sides,
    // so letters that reach beyond their advance width are not clipped and the ink is complete.
    QImage blank(metrics.horizontalAdvance(plain(text)) + 100, metrics.height() * 3 + 40,
                 QImage::Format_RGB32);
    blank.fill(Qt::white);
    QImage drawn = blank;
    QPainter painter(&drawn);
    painter.setFont(widget->font());
    painter.setPen(Qt::black);
    painter.drawText(QRect(20, 20, blank.width() - 40, blank.height() - 40),
                     Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine |
                         (underline ? Qt::TextShowMnemonic : Qt::TextHideMnemonic),
                     text);
    // The painter has to be finished with the image before its pixels are compared.
    painter.end();
    return inkBox(blank, drawn);
}

// A button's caption is whole when the pixels it changes on the button are as tall as the
// caption drawn freely and (within a pixel) as wide: a clipped descender or an elided word
// leaves less ink.
void checkButtonInk(QAbstractButton* button, QStringList& problems) {
    const QString text = button->text();
    if (plain(text).trimmed().isEmpty())
        return;
    // An icon-only tool button keeps a text that it does not draw, so looking for its ink would
    // always fail.
    if (auto* tool = qobject_cast<QToolButton*>(button);
        tool && tool->toolButtonStyle() == Qt::ToolButtonIconOnly)
        return;
    // The button is pictured with its caption and again without it. Whatever is the same in both,
    // such as the frame and background, drops out of the comparison, and the difference is the
    // caption's ink.
    const QImage with = picture(button);
    // The earlier blocking state is kept and put back, so a button whose signals were already
    // blocked stays that way.
    const bool blocked = button->blockSignals(true);
    button->setText(QString());
    const QImage without = picture(button);
    button->setText(text);
    button->blockSignals(blocked);
    const QRect ink = inkBox(without, with);
    const QRect whole = freeInk(button, text);
    // For a caption of 60x12 pixels drawn freely, 59x12 on the button passes, while 58x12 or 60x11
    // is reported. Height gets no tolerance, because a single missing row can be the foot of a
    // "g".
    if (ink.height() < whole.height() || ink.width() < whole.width() - 1)
        problems << QStringLiteral("%1: the caption shows %2x%3 pixels of its %4x%5 (cut off)")
                        .arg(describe(button))
                        .arg(ink.width())
                        .arg(ink.height())
                        .arg(whole.width())
                        .arg(whole.height());
}

// Compares the size the text needs with the room inside the label's frame and margin. A label that
// shows a picture or only blanks has no text to cut and is passed over.
void checkLabel(QLabel* label, QStringList& problems) {
    const QString text = label->text();
    if (text.trimmed().isEmpty() || !label->pixmap().isNull())
        return;
    QRect room = label->contentsRect().adjusted(label->margin(), label->margin(), -label->margin(),
                                                -label->margin());
    if (label->indent() > 0)
        room.adjust(label->indent(), 0, 0, 0);
    QSize need;
    // Follows QLabel's own rule: with AutoText the content decides whether the text is laid out as
    // rich text. Measuring markup as plain text would count its tags.
    const bool rich = label->textFormat() == Qt::RichText ||
                      (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
    if (rich) {
        QTextDocument document;
        document.setDefaultFont(label->font());
        // QTextDocument keeps a margin around its content by default, which would add to the size
        // needed.
        document.setDocumentMargin(0);
        document.setHtml(text);
        // The width has to be set before the size is read, since it decides where the lines break
        // and so how tall the text becomes. Without wrapping, idealWidth gives the width of the
        // longest line.
        if (label->wordWrap())
            document.setTextWidth(room.width());
        need = QSize(qCeil(label->wordWrap() ? document.size().width() : document.idealWidth()),
                     qCeil(document.size().height()));
    } else {
        int flags = int(label->alignment()) | Qt::TextShowMnemonic;
        if (label->wordWrap())
            flags |= Qt::TextWordWrap;
        // With word wrap the text is broken at the room's width, so too long a text mostly shows
        // as extra height: two lines of 13 pixels need 26 and are reported in a label 20 high.
        need = label->fontMetrics().boundingRect(room, flags, text).size();
    }
    if (need.width() > room.width() || need.height() > room.height())
        problems << QStringLiteral("%1: \"%2\" needs %3x%4 pixels and has %5x%6")
                        .arg(describe(label), plain(text).simplified())
                        .arg(need.width())
                        .arg(need.height())
                        .arg(room.width())
                        .arg(room.height());
}

void checkComboBox(QComboBox* combo, QStringList& problems) {
    // A file dialog's folder list holds the folders visited, as long as their paths are: the
    // dialog shortens them itself, and they are not the window's texts.
    if (combo->objectName() == QLatin1String("lookInCombo"))
        return;
    // The option is filled in by hand because QComboBox's own initStyleOption is protected.
    // Editable state and frame are included as a style may place the edit field differently for
    // them.
    QStyleOptionComboBox option;
    option.initFrom(combo);
    option.editable = combo->isEditable();
    option.frame = combo->hasFrame();
    const QRect field = combo->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                       QStyle::SC_ComboBoxEditField, combo);
    // The text's own margin inside the field, as an edit keeps it.
    const int room = field.width() - 4;
    // Every item is measured, not just the current one, since any of them may be chosen. In a
    // field 80 pixels wide the room is 76, so an item of 76 fits and one of 77 is reported.
    for (int i = 0; i < combo->count(); ++i) {
        const QString item = combo->itemText(i);
        const int need = combo->fontMetrics().horizontalAdvance(item);
        if (need > room)
            problems << QStringLiteral("%1: the item \"%2\" needs %3 pixels and has %4")
                            .arg(describe(combo), item)
                            .arg(need)
                            .arg(room);
    }
}

void checkHeader(QHeaderView* header, QStringList& problems) {
    QAbstractItemModel* model = header->model();
    if (!model)
        return;
    const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    for (int section = 0; section < header->count(); ++section) {
        // A hidden section has size 0 and would be reported for any title.
        if (header->isSectionHidden(section))
            continue;
        const QString title = model->headerData(section, header->orientation()).toString();
        if (title.trimmed().isEmpty())
            continue;
        // The model may give a section a font of its own. resolve() fills whatever that font
        // leaves unset from the header's font, so a model that sets only bold is still measured in
        // the right family and size.
        QFont font = header->font();
        const QVariant roleFont = model->headerData(section, header->orientation(), Qt::FontRole);
        if (roleFont.canConvert<QFont>())
            font = qvariant_cast<QFont>(roleFont).resolve(font);
        const QFontMetrics metrics(font);
        const bool across = header->orientation() == Qt::Horizontal;
        // A section's size runs along the header: it is a width in a horizontal one and a row
        // height in a vertical one. With a margin of 4, a title 50 pixels long needs 58 across;
        // down the side only the line height plus 2 counts.
        const int need =
            across ? metrics.horizontalAdvance(title) + 2 * margin : metrics.height() + 2;
        if (need > header->sectionSize(section))
            problems << QStringLiteral("%1: the title \"%2\" needs %3 pixels and has %4")
                            .arg(describe(header), title)
                            .arg(need)
                            .arg(header->sectionSize(section));
    }
}

void checkTabBar(QTabBar* tabs, QStringList& problems) {
    for (int i = 0; i < tabs->count(); ++i) {
        const QString text = tabs->tabText(i);
        // The mnemonic mark is taken out first, since it takes no room on the tab.
        const int need = tabs->fontMetrics().horizontalAdvance(plain(text));
        if (need > tabs->tabRect(i).width())
            problems << QStringLiteral("%1: the tab \"%2\" needs %3 pixels and has %4")
                            .arg(describe(tabs), plain(text))
                            .arg(need)
                            .arg(tabs->tabRect(i).width());
    }
}

// Expects a QPlainTextEdit or a QTextEdit: whatever is not the first is cast to the second without
// a check, so a caller must pass nothing else. clippedTexts tests for both before it calls.
void checkMemo(QAbstractScrollArea* memo, QStringList& problems) {
    const bool readOnly = qobject_cast<QPlainTextEdit*>(memo)
                              ? static_cast<QPlainTextEdit*>(memo)->isReadOnly()
                              : static_cast<QTextEdit*>(memo)->isReadOnly();
    // A memo the user can write in may well scroll. One that is read-only shows a text of the
    // window, which has to be seen whole.
    if (!readOnly)
        return;
    // A scroll bar's maximum rises above 0 only when the content is larger than the view, whether
    // or not the bar itself is displayed.
    if (memo->verticalScrollBar()->maximum() > 0 || memo->horizontalScrollBar()->maximum() > 0)
        problems << QStringLiteral("%1: part of its text is hidden behind a scroll bar")
                        .arg(describe(memo));
}

void checkTitle(QWidget* window, QStringList& problems) {
    const Qt::WindowFlags flags = window->windowFlags();
    // Frameless windows, popups and tool tips have no title bar to cut a caption in, and an empty
    // title cannot be cut.
    if (flags.testFlag(Qt::FramelessWindowHint) || window->windowType() == Qt::Popup ||
        window->windowType() == Qt::ToolTip || window->windowTitle().isEmpty())
        return;
    QFont titleFont = QApplication::font("QMdiSubWindowTitleBar");
    titleFont.setBold(true);
    // A title of 210 pixels needs 310 with the room for icon and buttons, so a window 300 wide is
    // reported although the words alone would fit.
    const int need =
        QFontMetrics(titleFont).horizontalAdvance(window->windowTitle()) + kTitleBarRoom;
    if (need > window->frameGeometry().width())
        problems << QStringLiteral("%1: the title \"%2\" needs %3 pixels in a title bar and the "
                                   "window is %4 wide")
                        .arg(describe(window), window->windowTitle())
                        .arg(need)
                        .arg(window->frameGeometry().width());
}

// The keys that reach the window's actions, each with what it reaches.
QMap<QString, QStringList> windowKeys(QWidget* window) {
    QMap<QString, QStringList> keys;
    // An owner is listed once per key, so an action that lists the same key twice does not appear
    // to clash with itself. Empty sequences are dropped, or all controls without a key would seem
    // to share one.
    const auto add = [&keys](const QKeySequence& key, const QString& owner) {
        if (!key.isEmpty() && !keys[key.toString()].contains(owner))
            keys[key.toString()] << owner;
    };
    const QList<QWidget*> widgets = visibleWidgets(window);
    for (QWidget* w : widgets) {
        // A disabled control does not answer to its key, so it cannot take it from another.
        if (!w->isEnabled())
            continue;
        if (auto* button = qobject_cast<QAbstractButton*>(w))
            add(button->shortcut(), describe(button));
        // A label's mnemonic moves the focus to its buddy; without a buddy the label is left out,
        // as there is nowhere to go.
        if (auto* label = qobject_cast<QLabel*>(w); label && label->buddy())
            add(QKeySequence::mnemonic(label->text()), describe(label));
        if (auto* box = qobject_cast<QGroupBox*>(w); box && box->isCheckable())
            add(QKeySequence::mnemonic(box->title()), describe(box));
    }
    // Gathered in a set because one action can sit on several widgets, such as a window and its
    // tool bar.
    QSet<QAction*> actions;
    for (QWidget* w : widgets)
        for (QAction* a : w->actions())
            if (!qobject_cast<QMenu*>(w))
                actions.insert(a);
    for (QAction* a : actions) {
        if (!a->isEnabled() || !a->isVisible())
            continue;
        const QString owner = a->objectName().isEmpty() ? plain(a->text()) : a->objectName();
        for (const QKeySequence& key : a->shortcuts())
            add(key, owner);
    }
    // QShortcut objects are neither widgets nor actions, so the loops above do not meet them.
    for (QShortcut* s : window->findChildren<QShortcut*>())
        if (s->isEnabled())
            for (const QKeySequence& key : s->keys())
                add(key, s->objectName().isEmpty() ? QStringLiteral("QShortcut") : s->objectName());
    return keys;
}

// Collects captions and headings rather than data: of a line edit only the placeholder is taken,
// because its content belongs to the user. Empty texts are removed at the end as they have no
// language.
QStringList shownTexts(QWidget* window) {
    QStringList texts{window->windowTitle()};
    for (QWidget* w : visibleWidgets(window)) {
        if (auto* label = qobject_cast<QLabel*>(w))
            texts << label->text();
        else if (auto* button = qobject_cast<QAbstractButton*>(w))
            texts << button->text();
        else if (auto* box = qobject_cast<QGroupBox*>(w))
            texts << box->title();
        else if (auto* edit = qobject_cast<QLineEdit*>(w))
            texts << edit->placeholderText();
        else if (auto* tabs = qobject_cast<QTabBar*>(w))
            for (int i = 0; i < tabs->count(); ++i)
                texts << tabs->tabText(i);
        else if (auto* combo = qobject_cast<QComboBox*>(w))
            for (int i = 0; i < combo->count(); ++i)
                texts << combo->itemText(i);
        else if (auto* header = qobject_cast<QHeaderView*>(w); header && header->model())
            for (int s = 0; s < header->count(); ++s)
                texts << header->model()->headerData(s, header->orientation()).toString();
    }
    texts.removeAll(QString());
    return texts;
}

// The captions of the library's message boxes in each language.
const QHash<int, QStringList>& boxCaptions() {
    static const QHash<int, QStringList> captions{
        {1,
         {QStringLiteral("Aviso"), QStringLiteral("Erro"), QStringLiteral("Informação"),
          QStringLiteral("Confirmação")}},
        {2,
         {QStringLiteral("Advertencia"), QStringLiteral("Error"), QStringLiteral("Información"),
          QStringLiteral("Confirmar")}},
        {3,
         {QStringLiteral("Warning"), QStringLiteral("Error"), QStringLiteral("Information"),
          QStringLiteral("Confirm")}},
    };
    return captions;
}

QString languageName(int language) {
    switch (language) {
    case 2:
        return QStringLiteral("Spanish");
    case 3:
        return QStringLiteral("English");
    default:
        return QStringLiteral("Portuguese");
    }
}

// Portuguese is the default for 1 and for any other number, as in languageName, so a message and
// the names it compares speak of the same language.
QLocale localeOf(int language) {
    switch (language) {
    case 2:
        return QLocale(QLocale::Spanish, QLocale::Spain);
    case 3:
        return QLocale(QLocale::English, QLocale::UnitedStates);
    default:
        return QLocale(QLocale::Portuguese, QLocale::Brazil);
    }
}

void checkCalendar(QCalendarWidget* calendar, int language, QStringList& problems) {
    // This is the name Qt gives the month button inside its calendar. Where no such button is
    // found, the calendar is not judged.
    auto* month = calendar->findChild<QToolButton*>(QStringLiteral("qt_calendar_monthbutton"));
    if (!month)
        return;
    const QString shown = month->text();
    const int m = calendar->monthShown();
    // Four spellings are accepted: long and short, each standing alone and as used within a date,
    // since some languages tell these apart. Case is ignored, as locales differ in capitalising
    // months. The long standalone name comes first and is the one quoted in the message.
    QStringList expected;
    for (const auto format : {QLocale::LongFormat, QLocale::ShortFormat})
        expected << localeOf(language).standaloneMonthName(m, format)
                 << localeOf(language).monthName(m, format);
    if (!expected.contains(shown, Qt::CaseInsensitive))
        problems << QStringLiteral("%1: the month reads \"%2\", not %3 (%4)")
                        .arg(describe(calendar), shown, languageName(language), expected.first());
}

} // namespace

// Asks the font system which family this name leads to on the present machine. Where the font is
// not installed the answer is its substitute, so comparisons with it hold there too.
QString formFace() {
    return QFontInfo(QFont(QStringLiteral("MS Sans Serif"))).family();
}

// An object name comes first, except the "qt_" ones, which are Qt's internal parts. Otherwise the
// class and caption serve: an unnamed QLabel with "&Nome" gives QLabel "Nome". Label texts are cut
// at 40 characters to keep messages readable.
QString describe(const QWidget* widget) {
    if (!widget->objectName().isEmpty() && !widget->objectName().startsWith(QLatin1String("qt_")))
        return widget->objectName();
    QString text;
    if (auto* button = qobject_cast<const QAbstractButton*>(widget))
        text = plain(button->text());
    else if (auto* label = qobject_cast<const QLabel*>(widget))
        text = plain(label->text()).simplified().left(40);
    const QString kind = QString::fromLatin1(widget->metaObject()->className());
    return text.isEmpty() ? kind : QStringLiteral("%1 \"%2\"").arg(kind, text);
}

// The chain picks one check per widget, by the first kind that matches. A group box is measured on
// the spot with 10 pixels kept for its edges: in a box 100 wide, a title of 90 passes and one of
// 91 is reported.
QStringList clippedTexts(QWidget* window) {
    QStringList problems;
    checkTitle(window, problems);
    for (QWidget* w : visibleWidgets(window)) {
        if (auto* button = qobject_cast<QAbstractButton*>(w))
            checkButtonInk(button, problems);
        else if (auto* label = qobject_cast<QLabel*>(w))
            checkLabel(label, problems);
        else if (auto* combo = qobject_cast<QComboBox*>(w))
            checkComboBox(combo, problems);
        else if (auto* header = qobject_cast<QHeaderView*>(w))
            checkHeader(header, problems);
        else if (auto* tabs = qobject_cast<QTabBar*>(w))
            checkTabBar(tabs, problems);
        else if (qobject_cast<QPlainTextEdit*>(w) || qobject_cast<QTextEdit*>(w))
            checkMemo(static_cast<QAbstractScrollArea*>(w), problems);
        else if (auto* box = qobject_cast<QGroupBox*>(w);
                 box &&
                 box->fontMetrics().horizontalAdvance(plain(box->title())) > box->width() - 10)
            problems << QStringLiteral("%1: the title \"%2\" is wider than the box")
                            .arg(describe(box), plain(box->title()));
    }
    return problems;
}

// Keys are compared in two scopes. Those of the window compete with each other, while a menu's
// letters are compared only within that menu, so two menus may use the same one.
QStringList sharedKeys(QWidget* window) {
    QStringList problems;
    const QMap<QString, QStringList> keys = windowKeys(window);
    for (auto it = keys.cbegin(); it != keys.cend(); ++it)
        if (it.value().size() > 1)
            problems << QStringLiteral("%1 is taken by %2")
                            .arg(it.key(), it.value().join(QStringLiteral(", ")));
    for (QMenu* menu : window->findChildren<QMenu*>()) {
        QMap<QString, QStringList> letters;
        for (QAction* a : menu->actions()) {
            if (a->isSeparator() || !a->isVisible())
                continue;
            // What follows a tab in a menu text is the key shown at the right, not the caption.
            // Cutting it turns "&Abrir\tCtrl+O" into "&Abrir", whose mnemonic is Alt+A.
            const QKeySequence mnemonic = QKeySequence::mnemonic(a->text().section(u'\t', 0, 0));
            if (!mnemonic.isEmpty())
                letters[mnemonic.toString()] << plain(a->text().section(u'\t', 0, 0));
        }
        for (auto it = letters.cbegin(); it != letters.cend(); ++it)
            if (it.value().size() > 1)
                problems << QStringLiteral("the menu %1: %2 is taken by %3")
                                .arg(menu->objectName(), it.key(),
                                     it.value().join(QStringLiteral(", ")));
    }
    return problems;
}

QStringList foreignFonts(QWidget* window) {
    QStringList problems;
    const QString face = formFace();
    const QString appFace = QFontInfo(QApplication::font()).family();
    const bool standard = isStandardDialog(window);
    for (QWidget* w : visibleWidgets(window)) {
        // family() is the name that was asked for, and QFontInfo tells the one really used. Both
        // are needed, because a font can carry an unexpected name and still be shown in the right
        // face.
        const QString family = w->font().family();
        const QString resolved = QFontInfo(w->font()).family();
        // A font without a family is reported even when it happens to resolve to the right face,
        // since that outcome then depends on the machine's defaults.
        if (family.isEmpty())
            problems << QStringLiteral("%1: its font has no family (shown in %2)")
                            .arg(describe(w), resolved);
        else if (resolved != face && !(standard && resolved == appFace))
            problems << QStringLiteral("%1: its font \"%2\" is shown in %3, not in %4")
                            .arg(describe(w), family, resolved, face);
    }
    return problems;
}

QStringList foreignTexts(QWidget* window, int language) {
    QStringList problems;
    QtVocabulary& words = QtVocabulary::installed();
    // The Spanish boxes keep "OK", as the suite's have it, where Qt's Spanish says "Aceptar".
    words.allow(2, QStringLiteral("OK"));
    QList<QWidget*> speakers;
    // A standard dialog takes its texts from Qt, so the window as a whole can be held against Qt's
    // catalogues.
    if (isStandardDialog(window))
        speakers << window;
    else
        for (auto* box : window->findChildren<QDialogButtonBox*>())
            if (box->isVisibleTo(window))
                speakers << box;
    for (QWidget* speaker : speakers) {
        for (const QString& text : shownTexts(speaker == window ? window : speaker)) {
            if (words.isForeign(text, language))
                problems << QStringLiteral("%1: \"%2\" is not %3")
                                .arg(describe(speaker), text, languageName(language));
        }
    }
    if (window->inherits("QMessageBox")) {
        const QString caption = window->windowTitle();
        // A caption counts against the session only when another language has it and the session's
        // own list does not. "Error" is both Spanish and English, so it passes in either and is
        // reported in Portuguese; a caption in none of the lists passes.
        for (auto it = boxCaptions().cbegin(); it != boxCaptions().cend(); ++it)
            if (it.key() != language && it.value().contains(caption) &&
                !boxCaptions().value(language).contains(caption))
                problems << QStringLiteral("%1: the caption \"%2\" is not %3")
                                .arg(describe(window), caption, languageName(language));
    }
    for (auto* calendar : window->findChildren<QCalendarWidget*>())
        checkCalendar(calendar, language, problems);
    // findChildren does not return the window itself, so a window that is a calendar needs this
    // separate look.
    if (auto* calendar = qobject_cast<QCalendarWidget*>(window))
        checkCalendar(calendar, language, problems);
    return problems;
}

QStringList offCentre(QWidget* box, QWidget* raiser) {
    if (!raiser)
        return {QStringLiteral("%1: no window raised it").arg(describe(box))};
    // Both rectangles include the window frame, so the centres are those of the whole windows as
    // seen on screen.
    const QPoint offset = box->frameGeometry().center() - raiser->frameGeometry().center();
    // Centring odd sizes on even ones rounds, so a small distance is allowed, counted as the sum
    // of both directions: an offset of 1,1 passes and 2,1 is reported.
    if (offset.manhattanLength() <= 2)
        return {};
    return {QStringLiteral("%1: centred %2,%3 pixels away from %4")
                .arg(describe(box))
                .arg(offset.x())
                .arg(offset.y())
                .arg(describe(raiser))};
}

// Looks for enabled controls that the keyboard cannot get to. `keyboardPaths` holds the object
// names of controls that the caller declares reachable by other means; these and the action
// buttons inside such edits are taken at the caller's word.
QStringList unreachable(QWidget* window, const QStringList& keyboardPaths) {
    QStringList problems;
    const QMap<QString, QStringList> keys = windowKeys(window);
    // A key helps only if nothing else in the window takes it: one shared by two owners does not
    // count as a way in for either.
    const auto ownKey = [&keys](const QKeySequence& key) {
        return !key.isEmpty() && keys.value(key.toString()).size() == 1;
    };
    for (QWidget* w : visibleWidgets(window)) {
        if (!w->isEnabled() || w == window)
            continue;
        // A header is an item view by class but not a control to be reached on its own, hence the
        // exception.
        const bool control =
            qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) ||
            qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractSpinBox*>(w) ||
            (qobject_cast<QAbstractItemView*>(w) && !qobject_cast<QHeaderView*>(w));
        if (!control || keyboardPaths.contains(w->objectName()))
            continue;
        // An edit's action button is reached through its edit.
        if (auto* edit = qobject_cast<QLineEdit*>(w->parentWidget());
            edit && keyboardPaths.contains(edit->objectName()))
            continue;
        // The parts of a compound control go with it: a combo box's edit, a spin box's, a
        // grid's corner button, a calendar's navigation (its days take Page Up and Page
        // Down for the months).
        if (qobject_cast<QComboBox*>(w->parentWidget()) ||
            qobject_cast<QAbstractSpinBox*>(w->parentWidget()) ||
            qobject_cast<QAbstractItemView*>(w->parentWidget()))
            continue;
        bool inCalendar = false;
        // Climbs through all ancestors up to and including the window itself, so the parts of a
        // window that is a calendar are recognised as well. If the window has no parent, the walk
        // ends at null.
        for (QWidget* p = w->parentWidget(); p && p != window->parentWidget();
             p = p->parentWidget())
            inCalendar = inCalendar || qobject_cast<QCalendarWidget*>(p);
        if (inCalendar)
            continue;
        // Tests the Tab bit alone, which strong and wheel focus contain too, so those policies
        // pass.
        if (w->focusPolicy() & Qt::TabFocus)
            continue;
        auto* button = qobject_cast<QAbstractButton*>(w);
        // Only a button can be saved by its own shortcut here; any other control that Tab passes
        // by is reported.
        if (button && ownKey(button->shortcut()))
            continue;
        problems
            << QStringLiteral("%1: not reached by Tab nor by a key of its own").arg(describe(w));
    }
    return problems;
}

QStringList checkWindow(QWidget* window, const WindowCheckOptions& options) {
    QStringList problems;
    problems << clippedTexts(window) << sharedKeys(window) << foreignFonts(window)
             << foreignTexts(window, options.language)
             << unreachable(window, options.keyboardPaths);
    // Only message boxes are held to the centre of the window that raised them. For them a null
    // raiser is itself reported; for other windows the option is ignored.
    if (window->inherits("QMessageBox"))
        problems << offCentre(window, options.raiser);
    return problems;
}

// To be called from a test's _data function, where QTest accepts columns. Each window gives three
// rows, named such as "F_PesquisaGlobal, es", so four windows make twelve.
void addWindowRows(const QStringList& windows) {
    QTest::addColumn<QString>("window");
    QTest::addColumn<int>("language");
    for (const QString& window : windows)
        for (int language : {1, 2, 3})
            QTest::newRow(qPrintable(window + QStringLiteral(", ") +
                                     (language == 2   ? QStringLiteral("es")
                                      : language == 3 ? QStringLiteral("en")
                                                      : QStringLiteral("pt"))))
                << window << language;
}

} // namespace korva::test
