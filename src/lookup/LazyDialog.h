#pragma once
// A dialog whose widgets are built on first use rather than by its constructor, so that a
// library-wide instance made at start-up costs next to nothing until it is needed. Showing
// it builds them; every other member that reaches a widget calls ensureBuilt() first.

#include <QDialog>

namespace korva::lookup {

class LazyDialog : public QDialog {
public:
    using QDialog::QDialog;

    void setVisible(bool visible) override {
        if (visible)
            ensureBuilt();
        QDialog::setVisible(visible);
    }

protected:
    void ensureBuilt() {
        if (m_built)
            return;
        m_built = true;
        buildForm();
    }
    bool isBuilt() const { return m_built; }
    // The form as designed: its widgets, menus and events.
    virtual void buildForm() = 0;

private:
    bool m_built = false;
};

} // namespace korva::lookup
