// A lookup file that uses the error translator beside it on its own level: refused too.
#include "errors/U_Erro.h"
