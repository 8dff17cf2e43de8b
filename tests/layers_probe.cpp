// Compiled by the layer checks (CMakeLists.txt) with the include path of one
// unit: the header TESK_PROBE names must be found when it is the unit's own
// and must not be when it belongs to a unit the unit does not link.
#include TESK_PROBE
