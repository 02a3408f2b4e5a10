// The level being edited: loading it from the open WAD files, forgetting it, and the texture name lists.
#pragma once

#include "vor.h"

// ---- Level saving ---------------------------------------------------------------------------------
