#pragma once
// Deliberately wrong: a part of the virtual machine must not see the boundary's services built
// over it (only the files the check names do).
#include "os/sim/boundary/sim_sync.h"
#include "os/sim/machine/virtual_scheduler.h"
