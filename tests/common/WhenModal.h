#pragma once
// Driving a modal window from inside its own event loop, for tests that open one with exec().
//
//     korva::test::WhenModal lookup(korva::test::WhenModal::named("F_PesquisaGlobal5"),
//                                   [](QWidget* dialog) { ...click B_OK... });
//     form->edEmpresa->setFocus();
//     QTest::keyClick(form->edEmpresa, Qt::Key_F3); // opens the lookup modally
//     QVERIFY(lookup.ran);
//     QVERIFY(!lookup.leftOpen);
//
// A WhenModal polls, from a timer of its own that dies with it, for the active modal widget
// that `matches`, and runs `steps` on it once. When the steps return it waits for the window
// to close, on that condition, for as long as only a fault could need; a window still up then
// is closed and `leftOpen` says so, so that the test fails on its own checks instead of
// hanging. Nothing depends on how fast the machine is: the steps run when the window is up,
// however long that takes, and no window is closed because a clock ran out while it worked.
//
// Needs a QApplication (Qt Widgets).

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <utility>

namespace korva::test {

class WhenModal : public QObject {
public:
    using Match = std::function<bool(QWidget*)>;
    using Steps = std::function<void(QWidget*)>;

    // How long a window may take to close after the steps that should close it: only a fault
    // reaches it.
    static constexpr int kCloseBoundMs = 60000;

    WhenModal(Match matches, Steps steps)
        : m_matches(std::move(matches))
        , m_steps(std::move(steps)) {
        m_timer.setInterval(10);
        connect(&m_timer, &QTimer::timeout, this, [this] { poll(); });
        m_timer.start();
    }

    // The modal window whose object name is `name`.
    static Match named(const QString& name) {
        return [name](QWidget* w) { return w->objectName() == name; };
    }
    // That window itself.
    static Match is(const QWidget* window) {
        return [window](QWidget* w) { return w == window; };
    }

    bool ran = false;      // the steps ran on the window
    bool leftOpen = false; // the window was still up after the steps, and was closed here

private:
    void poll() {
        if (ran)
            return;
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible() || !m_matches(modal))
            return;
        ran = true;
        m_timer.stop();
        const QPointer<QWidget> window = modal;
        m_steps(modal);
        if (!window || !window->isVisible())
            return;
        if (QTest::qWaitFor([&window] { return !window || !window->isVisible(); }, kCloseBoundMs))
            return;
        leftOpen = true;
        if (auto* dialog = qobject_cast<QDialog*>(window.data()))
            dialog->reject();
        else
            window->close();
    }

    Match m_matches;
    Steps m_steps;
    QTimer m_timer;
};

} // namespace korva::test
