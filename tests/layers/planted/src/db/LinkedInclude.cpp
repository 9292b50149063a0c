// A data-access file that reaches the shell through a link in its own folder.
#include "toshell/U_KORVA.h"
