#pragma once
// The one exception type of the report engine: a layout that cannot be printed (a band
// taller than the page, an element name that does not exist), a font that is not
// installed, a data field the pipeline does not have, or an output device that failed.

#include <platform/Error.h>

namespace korva::report {

class ReportError : public Error {
public:
    explicit ReportError(const QString& message)
        : Error(message) {}
};

} // namespace korva::report
