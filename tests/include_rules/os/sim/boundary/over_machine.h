#pragma once
// Right: a service of the boundary is built over the virtual machine's parts.
#include "os/sim/boundary/sim_sync.h"
#include "os/sim/machine/virtual_scheduler.h"
#include "os/sync.h"
