// A data-access file that reaches other layers through paths relative to its own folder or
// absolute: the compiler finds the headers, and the layer check must refuse the paths.
#include "../shell/U_KORVA.h"
#include "./../forms/Form.h"
#include "sub/../../lookup/Lookup.h"
#include "/usr/include/stdio.h"
#include \
    "../shell/U_KORVA.h"
