#include "platform/engine/plugin_registry.h"
