// Includes that stay where they say: beside the file, or a layer at or below its own through
// the include path. None of them is refused.
#include "KeptInside_p.h"
#include "./KeptInside_p.h"
#include "db/Query.h"
#include <platform/Files.h>
#include <QString>
