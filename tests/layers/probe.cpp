// Built only by the layer tests, which expect the include to fail.
#include PROBED_HEADER
