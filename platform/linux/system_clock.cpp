// The real clock (header-only; this unit keeps the target's file list honest).
#include "platform/linux/system_clock.h"
