#pragma once
// The host's small main window: what the suite's desktop client shows around the library.
// Its menu "Relatórios" holds "Relatório Ante Mortem", which calls the library's report
// entry; closing the window ends the program (the caller then runs LibExit).

#include <QMainWindow>

#include <functional>

class QAction;

namespace korva::host {

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // `openReport` runs the library's report entry; `connectionText` says which database
    // the session uses, for the status bar.
    MainWindow(std::function<void()> openReport, const QString& connectionText,
               QWidget* parent = nullptr);

    QAction* reportAction() const { return m_report; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QAction* m_report;
};

} // namespace korva::host
