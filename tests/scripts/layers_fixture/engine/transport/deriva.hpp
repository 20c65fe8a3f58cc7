#pragma once
#include "common/comu.hpp"
