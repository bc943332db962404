/*
 * Generates a fresh RSA key, builds a certificate signed with that same key and writes both as
 * PEM. NewKey and NewCertificate report failure as a null pointer, which MakeIdentity turns into
 * its single result. It closes and frees whatever was obtained, on success and failure alike.
 */
#include "test_certificates.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <cstdio>

namespace test_certificates {

namespace {

EVP_PKEY* NewKey() {
  EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_id(EVP_PKEY_RSA, nullptr);
  // Stays null unless key generation succeeds; the caller tests for that.
  EVP_PKEY* key = nullptr;
  if (context != nullptr && EVP_PKEY_keygen_init(context) == 1 &&
      EVP_PKEY_CTX_set_rsa_keygen_bits(context, 2048) == 1) {
    EVP_PKEY_keygen(context, &key);
  }
  EVP_PKEY_CTX_free(context);
  return key;
}

X509* NewCertificate(EVP_PKEY* key, long beginsDays, long endsDays) {
  X509* c = X509_new();
  // The field counts from zero: 2 means X.509 version 3.
  X509_set_version(c, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(c), 1);
  X509_gmtime_adj(X509_getm_notBefore(c), beginsDays * 24 * 60 * 60);
  X509_gmtime_adj(X509_getm_notAfter(c), endsDays * 24 * 60 * 60);
  X509_set_pubkey(c, key);
  // The name still belongs to the certificate, so the entry is added in place, and before the
  // issuer is set from it.
  X509_NAME* name = X509_get_subject_name(c);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("Test Publisher"), -1, -1, 0);
  X509_set_issuer_name(c, name);
  // Signing comes last because the signature covers the fields set above; 0 means failure,
  // otherwise the signature's size is returned.
  if (X509_sign(c, key, EVP_sha256()) == 0) {
    X509_free(c);
    return nullptr;
  }
  return c;
}

}  // namespace

bool MakeIdentity(const std::string& certificatePath, const std::string& keyPath, long beginsDays,
                  long endsDays, const std::string& password) {
  EVP_PKEY* key = NewKey();
  X509* certificate = key != nullptr ? NewCertificate(key, beginsDays, endsDays) : nullptr;
  FILE* c = std::fopen(certificatePath.c_str(), "wb");
  FILE* k = std::fopen(keyPath.c_str(), "wb");
  // A null cipher makes OpenSSL write the key unencrypted.
  const EVP_CIPHER* cipher = password.empty() ? nullptr : EVP_aes_256_cbc();
  bool ok = certificate != nullptr && c != nullptr && k != nullptr &&
            PEM_write_X509(c, certificate) == 1 &&
            PEM_write_PKCS8PrivateKey(k, key, cipher, password.empty() ? nullptr : password.c_str(),
                                      static_cast<int>(password.size()), nullptr, nullptr) == 1;
  if (c != nullptr) std::fclose(c);
  if (k != nullptr) std::fclose(k);
  // The certificate holds its own reference to the key, so both are released; either may be null
  // here.
  X509_free(certificate);
  EVP_PKEY_free(key);
  return ok;
}

}  // namespace test_certificates
