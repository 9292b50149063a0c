/*
 * Refers to Gui, Widgets and Sql, one static call each.
 */
#include "EmptyPlugin.h"

#include <QApplication>
#include <QGuiApplication>
#include <QSqlDatabase>

// Core needs no call: the QObject base already refers to it.
void EmptyPlugin::touchModules() {
    (void)QGuiApplication::platformName();
    (void)QApplication::activeWindow();
    (void)QSqlDatabase::drivers();
}
