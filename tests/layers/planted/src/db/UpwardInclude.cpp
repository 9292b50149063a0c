// A data-access file that reaches up into the forms: the layer check must refuse it.
#include <forms/Form.h>
