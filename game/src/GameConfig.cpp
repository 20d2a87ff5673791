#include "game/Models/GameConfig.h"
