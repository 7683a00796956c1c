#pragma once

#include "tools/demo/certificate_authority.h"

namespace orvo::test {

// The tests' authority: one per test process, in a temporary folder removed at exit.
using TestCertificates = demo::CertificateAuthority;

}  // namespace orvo::test
