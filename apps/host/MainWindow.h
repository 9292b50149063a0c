#pragma once
// The host's small main window: what the suite's desktop client shows around the library.
// Its menu "Relatórios" holds "Relatório Ante Mortem", which calls the library's report
// entry; closing the window ends the program (the caller then runs LibExit). The menu
// "Demonstração" raises sample errors for the library's error windows.

#include <QMainWindow>

#include <functional>

class QAction;
class QMenu;

namespace korva::host {

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // `openReport` runs the library's report entry; `connectionText` says which database
    // the session uses, for the status bar.
    MainWindow(std::function<void()> openReport, const QString& connectionText,
               QWidget* parent = nullptr);

    QAction* reportAction() const { return m_report; }
    // Adds an entry to the menu "Relatórios".
    QAction* addReportEntry(const QString& caption, std::function<void()> run);

    // The menu "Demonstração": a sample database error and a sample online-accounting error,
    // raised in the host's session and handed to the library, to see the library's error
    // window and its list of accounting inconsistencies.
    void addDemoErrors(std::function<void()> databaseError, std::function<void()> accountingError);
    QAction* databaseErrorAction() const { return m_databaseError; }

    // "Relatórios > Visualizar Ante Mortem": the demo's preview of the front page, which
    // the host builds itself (AnteMortemPreview.h).
    void addPreview(std::function<void()> preview);
    QAction* previewAction() const { return m_preview; }
    QAction* accountingErrorAction() const { return m_accountingError; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QMenu* m_reports = nullptr;
    QAction* m_report;
    QAction* m_databaseError = nullptr;
    QAction* m_preview = nullptr;
    QAction* m_accountingError = nullptr;
};

} // namespace korva::host
