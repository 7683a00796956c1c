#pragma once

namespace orvo::platform {
class Engine;
}

// The application code's entry point; the engine finds it by name in the process.
extern "C" __attribute__((visibility("default"))) void orvo_app_main(orvo::platform::Engine *engine);
