#pragma once

#include "app/service/core/timings.h"
#include "app/service/discovery/endpoint_discovery.h"
#include "app/service/facade/api_service.h"
#include "app/service/requests/network_manager.h"
#include "app/service/storage/preferences.h"
#include "app/shell/app_root.h"
#include "app/vpn/core_channel.h"
#include "app/vpn/node_selection.h"
#include "platform/engine/messenger.h"
#include "tests/support/scoped_timings.h"

#include <chrono>
#include <memory>

namespace orvo::test {

// What a root stands on, over a messenger with no runner behind it: every channel call
// answers its default, which is all the wiring needs. The fixture makes the root once
// its own set-up is done.
struct RootWorld {
    ScopedTimings timings{Timings::current()};
    platform::Messenger messenger;
    CoreChannel core{&messenger};
    MemoryPreferences prefs;
    EndpointDiscovery discovery{{QStringLiteral("api"), QStringLiteral("orvo.test"), {}, {}}};
    NetworkManager manager{discovery, QStringLiteral("linux")};
    ApiService service{manager};
    NodeSelection selection;
    std::unique_ptr<AppRoot> root;

    RootWorld() { timings.timings().statusResubscribe = std::chrono::milliseconds(5); }
    void makeRoot() { root = std::make_unique<AppRoot>(service, core, prefs, selection, &messenger); }
};

}  // namespace orvo::test
