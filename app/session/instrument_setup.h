// Kept only until the desktop program includes engine_setup.h itself.
#pragma once

#include "app/session/engine_setup.h"
