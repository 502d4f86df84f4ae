#include "platform/shell/managed_state.hpp"
