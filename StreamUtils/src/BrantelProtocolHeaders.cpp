#include "BrantelProtocolHeaders.h"
