/*
 * Builds the host's window from callables handed to it: apart from Sair, a menu entry is a QAction
 * whose triggered signal runs one of them, so the window itself knows nothing of the database
 * session or the plug-in. The constructor lays out the fixed menus, the hint and the status bar,
 * and the add methods extend that menu bar afterwards. Closing the window ends the application's
 * event loop.
 */
#include "MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMenuBar>
#include <QStatusBar>
#include <QVBoxLayout>

namespace korva::host {

MainWindow::MainWindow(std::function<void()> openReport, const QString& connectionText,
                       QWidget* parent)
    : QMainWindow(parent)
    , m_report(new QAction(QStringLiteral("Relatório &Ante Mortem"), this)) {
    setObjectName(QStringLiteral("HostMainWindow"));
    setWindowTitle(QStringLiteral("Korva - Frigorífico"));
    resize(560, 320);

    QMenu* file = menuBar()->addMenu(QStringLiteral("&Arquivo"));
    QAction* quit = file->addAction(QStringLiteral("Sai&r"));
    quit->setObjectName(QStringLiteral("acSair"));
    quit->setShortcut(QKeySequence::Quit);
    connect(quit, &QAction::triggered, this, &QWidget::close);

    QMenu* reports = menuBar()->addMenu(QStringLiteral("&Relatórios"));
    // addPreview finds the menu by this object name, so both strings must stay equal.
    reports->setObjectName(QStringLiteral("mnRelatorios"));
    m_reports = reports;
    m_report->setObjectName(QStringLiteral("acRelatorioAnteMortem"));
    m_report->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    reports->addAction(m_report);
    // The library keeps its exceptions to itself: the call always returns.
    connect(m_report, &QAction::triggered, this, [openReport = std::move(openReport)] {
        // An empty callable is accepted here and the entry then does nothing; the add methods call
        // theirs unchecked, so those must be filled.
        if (openReport)
            openReport();
    });

    auto* centre = new QWidget(this);
    auto* layout = new QVBoxLayout(centre);
    auto* hint = new QLabel(QStringLiteral("Escolha Relatórios > Relatório Ante Mortem para "
                                           "emitir o relatório dos lotes de abate."),
                            centre);
    hint->setWordWrap(true);
    hint->setAlignment(Qt::AlignCenter);
    layout->addWidget(hint);
    setCentralWidget(centre);
    statusBar()->showMessage(connectionText);
}

void MainWindow::addPreview(std::function<void()> preview) {
    auto* reports = menuBar()->findChild<QMenu*>(QStringLiteral("mnRelatorios"));
    m_preview = reports->addAction(QStringLiteral("&Visualizar Ante Mortem"));
    m_preview->setObjectName(QStringLiteral("acVisualizarAnteMortem"));
    m_preview->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_V));
    connect(m_preview, &QAction::triggered, this, [f = std::move(preview)] { f(); });
}

// The action belongs to the menu and goes with it; the returned pointer is valid no longer than
// the window.
QAction* MainWindow::addReportEntry(const QString& caption, std::function<void()> run) {
    QAction* action = m_reports->addAction(caption);
    connect(action, &QAction::triggered, this, [run = std::move(run)] { run(); });
    return action;
}

void MainWindow::addDemoErrors(std::function<void()> databaseError,
                               std::function<void()> accountingError) {
    QMenu* demo = menuBar()->addMenu(QStringLiteral("&Demonstração"));
    m_databaseError = demo->addAction(QStringLiteral("Erro de &banco de dados"));
    m_databaseError->setObjectName(QStringLiteral("acErroBancoDados"));
    connect(m_databaseError, &QAction::triggered, this, [f = std::move(databaseError)] { f(); });
    m_accountingError = demo->addAction(QStringLiteral("Erro da &contabilização online"));
    m_accountingError->setObjectName(QStringLiteral("acErroContabilizacao"));
    connect(m_accountingError, &QAction::triggered, this,
            [f = std::move(accountingError)] { f(); });
}

// runMainWindow turns Qt's quit-on-last-window-closed off, so this explicit quit is what lets exec
// return when the user closes the window, and only then does main reach LibExit.
void MainWindow::closeEvent(QCloseEvent* event) {
    QMainWindow::closeEvent(event);
    // The library's modeless forms do not keep the program running.
    QApplication::quit();
}

} // namespace korva::host
