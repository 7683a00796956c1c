#pragma once

// What the bridge's test files start with: the bridge, its little world, the log capture
// and the event-loop helpers, under the short names the tests use at file scope.

#include "platform/netext/vpn_error.h"
#include "runner/veneer_bridge.h"
#include "tests/runner/bridge_world.h"
#include "tests/support/log_capture.h"
#include "tests/support/run_task.h"

#include <gtest/gtest.h>

using namespace orvo::runner;
using orvo::platform::VpnError;
using orvo::platform::VpnErrorOpt;
using orvo::test::BridgeWorld;
using orvo::test::LogCapture;
using orvo::test::Packaging;
using orvo::test::settle;
using orvo::test::waitUntil;
