/*
 * Routes the application's HTTP client to a local double by changing the shared client settings,
 * and puts them back on destruction.
 */
#include "tests/support/service_double.h"

#include "tests/support/test_certificates.h"

namespace orvo::test {

ServiceDouble::ServiceDouble() : HttpsDouble(TestCertificates::shared()) {}

ServiceDouble::~ServiceDouble() {
    if (installed_) {
        HttpClientSettings::current() = savedSettings_;
        SharedHttpClient::retire();
    }
}

void ServiceDouble::install() {
    // Saved on the first call only; a second install() would otherwise save the double's own
    // settings as the originals.
    if (!installed_) savedSettings_ = HttpClientSettings::current();
    installed_ = true;
    HttpClientSettings::current().proxy = proxy();
    HttpClientSettings::current().extraCaCertificates = {caCertificate()};
    SharedHttpClient::retire();
}

}  // namespace orvo::test
