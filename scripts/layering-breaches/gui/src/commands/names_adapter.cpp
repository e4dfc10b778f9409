#include "dxtrade/connect.hpp"
