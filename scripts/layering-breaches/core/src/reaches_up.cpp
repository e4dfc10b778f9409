#include "gui_state.hpp"
