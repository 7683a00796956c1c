#pragma once

#include "app/service/transport/shared_http_client.h"
#include "tools/demo/https_double.h"

namespace orvo::test {

using demo::DoubleConnection;
using demo::DoubleReply;
using demo::RecordedRequest;

// The HTTPS double with the tests' authority, which can stand in for the service of the
// application's HTTP client.
class ServiceDouble : public demo::HttpsDouble {
public:
    ServiceDouble();
    ~ServiceDouble();

    // Points the application's HTTP client at the double (proxy and trusted test CA) and
    // retires the current client; the destructor restores the settings.
    void install();

private:
    bool installed_ = false;
    HttpClientSettings savedSettings_;
};

}  // namespace orvo::test
