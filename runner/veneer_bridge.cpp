#include "runner/veneer_bridge.h"

namespace orvo::runner {

VeneerBridge::VeneerBridge(QObject *parent) : QObject(parent) {}

void VeneerBridge::setup(platform::Messenger *messenger) { messenger_ = messenger; }

}  // namespace orvo::runner
