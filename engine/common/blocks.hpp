// The engine's global blocks: one instance of each, named as the block, declared
// in the header of the subsystem that owns (writes) it under common/blocks/.
// A source includes the headers of the blocks it uses; this one includes them all.
// The simulation arrays in them are obtained once per run by
// gestor_memoria_global_inici_cos (the set-up adds its own) and released by
// gestor_memoria_global_final_cos.
// reset_blocks() (common/blocks/reset.hpp) returns every block to its
// value-initialised (all zero) state.
#pragma once

#include "common/blocks/design.hpp"
#include "common/blocks/electrostatics.hpp"
#include "common/blocks/quantum.hpp"
#include "common/blocks/reset.hpp"
#include "common/blocks/run.hpp"
#include "common/blocks/transport.hpp"
