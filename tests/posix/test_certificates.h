// Throw-away signing identities for the tests, made with OpenSSL's
// library: a self-signed certificate valid over a chosen span around now,
// and its RSA key, in PEM, the key encrypted when a password is given.
#ifndef VARNHOLT_TESTS_POSIX_TEST_CERTIFICATES_H
#define VARNHOLT_TESTS_POSIX_TEST_CERTIFICATES_H

#include <string>

namespace test_certificates {

// Writes the certificate to `certificatePath` and its key to `keyPath`;
// the certificate is valid from `beginsDays` to `endsDays` days from now
// (negative: in the past). False if OpenSSL fails.
bool MakeIdentity(const std::string& certificatePath, const std::string& keyPath,
                  long beginsDays, long endsDays, const std::string& password = "");

}  // namespace test_certificates

#endif
