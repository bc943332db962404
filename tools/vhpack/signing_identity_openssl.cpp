// The signing check with OpenSSL's library: the certificates and key are
// read from memory (the files through the host seam), a key's password is
// only ever the one given (OpenSSL is never let ask for one), and the
// certificate that the key belongs to must be valid now.
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <ctime>
#include <memory>
#include <vector>

#include "tools/vhpack/signing_identity.h"

namespace {

struct Free {
  void operator()(BIO* b) const { BIO_free(b); }
  void operator()(X509* x) const { X509_free(x); }
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
  void operator()(PKCS12* p) const { PKCS12_free(p); }
  void operator()(STACK_OF(X509) * s) const { sk_X509_pop_free(s, X509_free); }
};
template <typename T>
using Owned = std::unique_ptr<T, Free>;

// What OpenSSL asks the password of: the one given, or (none given) a
// refusal that is noted, so that an encrypted key can be told from a
// damaged one.
struct PasswordSource {
  const SigningPassword& password;
  bool asked = false;
};

extern "C" int GivePassword(char* buffer, int size, int, void* context) {
  PasswordSource* source = static_cast<PasswordSource*>(context);
  source->asked = true;
  if (!source->password.given || source->password.text.size() > static_cast<size_t>(size)) {
    return -1;
  }
  source->password.text.copy(buffer, source->password.text.size());
  return static_cast<int>(source->password.text.size());
}

Owned<BIO> MemoryOf(const std::string& bytes) {
  return Owned<BIO>(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
}

// Every certificate in a PEM or DER file.
bool ReadCertificates(const std::string& bytes, std::vector<Owned<X509>>* certificates) {
  Owned<BIO> pem = MemoryOf(bytes);
  while (X509* c = PEM_read_bio_X509(pem.get(), nullptr, nullptr, nullptr)) {
    certificates->emplace_back(c);
  }
  if (certificates->empty()) {
    Owned<BIO> der = MemoryOf(bytes);
    if (X509* c = d2i_X509_bio(der.get(), nullptr)) certificates->emplace_back(c);
  }
  ERR_clear_error();
  return !certificates->empty();
}

// A PEM or DER private key, encrypted or not.
Owned<EVP_PKEY> ReadKey(const std::string& bytes, PasswordSource* source) {
  Owned<BIO> pem = MemoryOf(bytes);
  Owned<EVP_PKEY> key(PEM_read_bio_PrivateKey(pem.get(), nullptr, GivePassword, source));
  if (!key) {
    Owned<BIO> der = MemoryOf(bytes);
    key.reset(d2i_PKCS8PrivateKey_bio(der.get(), nullptr, GivePassword, source));
  }
  if (!key) {
    Owned<BIO> der = MemoryOf(bytes);
    key.reset(d2i_PrivateKey_bio(der.get(), nullptr));
  }
  ERR_clear_error();
  return key;
}

std::string KeyProblem(const std::string& file, const PasswordSource& source) {
  if (!source.asked) return file + ": not a private key (PEM or DER)";
  if (!source.password.given) {
    return file + ": the key is encrypted; give its password with --sign-pass-file or "
                  "--sign-pass-env";
  }
  return file + ": the password does not open the key";
}

// The certificate and key of --sign-cert and --sign-key; false with a reason.
bool ReadPair(const SigningOptions& o, PasswordSource* source, Owned<X509>* certificate,
              std::string* error) {
  std::string certificateBytes, keyBytes;
  std::vector<Owned<X509>> certificates;
  if (!ReadSmallFile(o.certificate, &certificateBytes)) {
    *error = "cannot read " + o.certificate;
  } else if (!ReadCertificates(certificateBytes, &certificates)) {
    *error = o.certificate + ": not a certificate (PEM or DER)";
  } else if (!ReadSmallFile(o.key, &keyBytes)) {
    *error = "cannot read " + o.key;
  }
  if (!error->empty()) return false;
  Owned<EVP_PKEY> key = ReadKey(keyBytes, source);
  if (!key) {
    *error = KeyProblem(o.key, *source);
    return false;
  }
  // The signer is the certificate the key belongs to; the others are its
  // chain.
  for (Owned<X509>& c : certificates) {
    if (X509_check_private_key(c.get(), key.get()) == 1) {
      *certificate = std::move(c);
      ERR_clear_error();
      return true;
    }
  }
  ERR_clear_error();
  *error = o.key + ": the key does not belong to the certificate in " + o.certificate;
  return false;
}

// The certificate and key of --sign-pkcs12; false with a reason.
bool ReadPkcs12(const SigningOptions& o, const SigningPassword& password,
                Owned<X509>* certificate, std::string* error) {
  std::string bytes;
  if (!ReadSmallFile(o.pkcs12, &bytes)) {
    *error = "cannot read " + o.pkcs12;
    return false;
  }
  Owned<BIO> in = MemoryOf(bytes);
  Owned<PKCS12> p12(d2i_PKCS12_bio(in.get(), nullptr));
  if (!p12) {
    ERR_clear_error();
    *error = o.pkcs12 + ": not a PKCS#12 file";
    return false;
  }
  const char* pass = password.given ? password.text.c_str() : "";
  EVP_PKEY* key = nullptr;
  X509* c = nullptr;
  STACK_OF(X509)* chain = nullptr;
  bool parsed = PKCS12_parse(p12.get(), pass, &key, &c, &chain) == 1;
  Owned<EVP_PKEY> ownedKey(key);
  certificate->reset(c);
  Owned<STACK_OF(X509)> ownedChain(chain);
  ERR_clear_error();
  if (!parsed) {
    *error = o.pkcs12 + (password.given ? ": the password does not open it"
                                        : ": it needs a password; give it with --sign-pass-file "
                                          "or --sign-pass-env");
  } else if (!ownedKey || !*certificate) {
    *error = o.pkcs12 + ": holds no certificate with its key";
  } else if (X509_check_private_key(certificate->get(), ownedKey.get()) != 1) {
    ERR_clear_error();
    *error = o.pkcs12 + ": its key does not belong to its certificate";
  }
  return error->empty();
}

std::string TimeText(const ASN1_TIME* when) {
  Owned<BIO> out(BIO_new(BIO_s_mem()));
  ASN1_TIME_print(out.get(), when);
  char* text = nullptr;
  long size = BIO_get_mem_data(out.get(), &text);
  return size > 0 ? std::string(text, static_cast<size_t>(size)) : "an unknown date";
}

// Is the certificate valid now? Else a reason; a warning if it ends soon
// and the signature will not be time-stamped.
bool CheckValidity(X509* certificate, const SigningOptions& o, std::string* error,
                   std::string* warning) {
  const ASN1_TIME* begins = X509_get0_notBefore(certificate);
  const ASN1_TIME* ends = X509_get0_notAfter(certificate);
  if (X509_cmp_current_time(begins) >= 0) {
    *error = "the signing certificate is not valid before " + TimeText(begins);
  } else if (X509_cmp_current_time(ends) <= 0) {
    *error = "the signing certificate expired on " + TimeText(ends);
  }
  if (!error->empty()) return false;
  std::time_t soon = std::time(nullptr) + std::time_t{kExpiryWarningDays} * 24 * 60 * 60;
  if (o.timestampUrls.empty() && X509_cmp_time(ends, &soon) < 0) {
    *warning = "the signing certificate expires on " + TimeText(ends) +
               "; without --timestamp the signature is not valid after that";
  }
  return true;
}

}  // namespace

bool CheckSigningIdentity(const SigningOptions& o, const SigningPassword& password,
                          std::string* error, std::string* warning) {
  error->clear();
  warning->clear();
  PasswordSource source{password};
  Owned<X509> certificate;
  bool read = o.pkcs12.empty() ? ReadPair(o, &source, &certificate, error)
                               : ReadPkcs12(o, password, &certificate, error);
  return read && CheckValidity(certificate.get(), o, error, warning);
}
