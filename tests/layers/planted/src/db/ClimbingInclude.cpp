// A data-access file whose include paths name one folder and reach another with "..": the
// layer is read from the path's first folder, so no path may climb.
#include <db/../shell/U_KORVA.h>
#include "db/../errors/U_Erro.h"
#include "sub/../KeptInside_p.h"
