#pragma once
// A Qt plug-in that does nothing: what loading any Qt plug-in costs.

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
};
