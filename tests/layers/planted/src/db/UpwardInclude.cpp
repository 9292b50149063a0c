// A data-access file that reaches up into the forms and the shell: the layer check must refuse
// it, however the path is written.
#include <forms/Form.h>
#include "./shell/U_KORVA.h"
#include /* the shell */ "../shell/U_KORVA.h"
