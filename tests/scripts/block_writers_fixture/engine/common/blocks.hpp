#pragma once
#include "common/blocks/energia.hpp"
