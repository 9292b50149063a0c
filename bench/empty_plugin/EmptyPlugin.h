#pragma once
// A Qt plug-in that does nothing: what loading any Qt plug-in costs. It links the Qt modules
// a Qt host has already loaded (Core, Gui, Widgets, Sql), as the library does.

#include <QObject>
#include <QtPlugin>

class EmptyInterface {
public:
    virtual ~EmptyInterface() = default;
};
Q_DECLARE_INTERFACE(EmptyInterface, "korva.bench.EmptyInterface")

class EmptyPlugin : public QObject, public EmptyInterface {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "korva.bench.EmptyInterface")
    Q_INTERFACES(EmptyInterface)

public:
    // Keeps a reference into each linked module, so that the linker keeps them all.
    static void touchModules();
};
