#pragma once
// Desat en Latin-1: òptica
#include "driver/principal.hpp"
