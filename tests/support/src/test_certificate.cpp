#include "test_certificate.hpp"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

#include "qv/platform/files.hpp"

namespace qv::testing {

namespace fs = std::filesystem;

namespace {

template <typename T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using KeyContext = std::unique_ptr<EVP_PKEY_CTX, Deleter<EVP_PKEY_CTX, EVP_PKEY_CTX_free>>;
using Certificate = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using Extension = std::unique_ptr<X509_EXTENSION, Deleter<X509_EXTENSION, X509_EXTENSION_free>>;
using Bio = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;

Key make_p256_key() {
  KeyContext context(EVP_PKEY_CTX_new_id(EVP_PKEY_EC, nullptr));
  EVP_PKEY* key = nullptr;
  if (!context || EVP_PKEY_keygen_init(context.get()) != 1 ||
      EVP_PKEY_CTX_set_ec_paramgen_curve_nid(context.get(), NID_X9_62_prime256v1) != 1 ||
      EVP_PKEY_keygen(context.get(), &key) != 1) {
    return nullptr;
  }
  return Key(key);
}

// The extensions "openssl req -x509" gives a self-signed certificate, and
// the names it is valid for.
bool add_extensions(X509* certificate, const std::string& names) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
  const std::pair<int, std::string> extensions[] = {
      {NID_basic_constraints, "critical,CA:TRUE"},
      {NID_subject_key_identifier, "hash"},
      {NID_authority_key_identifier, "keyid:always"},
      {NID_subject_alt_name, names},
  };
  for (const auto& [nid, value] : extensions) {
    Extension extension(X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str()));
    if (!extension || X509_add_ext(certificate, extension.get(), -1) != 1) return false;
  }
  return true;
}

// Whether both values of an ECDSA signature have the curve's full 32
// bytes.
bool full_length_values(const X509* certificate) {
  const ASN1_BIT_STRING* signature = nullptr;
  X509_get0_signature(&signature, nullptr, certificate);
  if (signature == nullptr) return false;
  const unsigned char* der = signature->data;
  std::unique_ptr<ECDSA_SIG, Deleter<ECDSA_SIG, ECDSA_SIG_free>> values(
      d2i_ECDSA_SIG(nullptr, &der, signature->length));
  if (!values) return false;
  const BIGNUM* r = nullptr;
  const BIGNUM* s = nullptr;
  ECDSA_SIG_get0(values.get(), &r, &s);
  return BN_num_bytes(r) == 32 && BN_num_bytes(s) == 32;
}

// Signs the certificate, again while a value of the signature is shorter
// than 32 bytes (one signature in about 128): Wine's certificate check
// reads such a signature as wrong, and the stand-in's TLS would fail there
// now and then. Each signature draws a new nonce, so a few tries suffice.
bool sign_with_full_length_values(X509* certificate, EVP_PKEY* key) {
  for (int attempt = 0; attempt < 64; ++attempt) {
    if (X509_sign(certificate, key, EVP_sha256()) <= 0) return false;
    if (full_length_values(certificate)) return true;
  }
  return false;
}

template <typename Write>
std::string pem_text(Write write) {
  Bio bio(BIO_new(BIO_s_mem()));
  if (!bio || write(bio.get()) != 1) return {};
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio.get(), &data);
  return size > 0 ? std::string(data, static_cast<std::size_t>(size)) : std::string();
}

}  // namespace

Result<void> make_test_certificate(const fs::path& certificate, const fs::path& key,
                                   const std::vector<std::string>& dns_names, const std::string& who) {
  std::string names;
  for (const std::string& name : dns_names) names += "DNS:" + name + ",";
  names += "IP:127.0.0.1";

  Key pkey = make_p256_key();
  if (!pkey) return fail(who + ": cannot make a P-256 key");
  Certificate cert(X509_new());
  unsigned char serial[8];
  if (!cert || RAND_bytes(serial, sizeof serial) != 1) return fail(who + ": cannot make a certificate");
  serial[0] &= 0x7f;  // positive
  std::unique_ptr<BIGNUM, Deleter<BIGNUM, BN_free>> number(BN_bin2bn(serial, sizeof serial, nullptr));
  X509_NAME* subject = X509_get_subject_name(cert.get());
  constexpr long kValidSeconds = 7L * 24 * 60 * 60;
  if (!number || X509_set_version(cert.get(), 2) != 1 ||
      BN_to_ASN1_INTEGER(number.get(), X509_get_serialNumber(cert.get())) == nullptr ||
      X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0) == nullptr ||
      X509_gmtime_adj(X509_getm_notAfter(cert.get()), kValidSeconds) == nullptr ||
      X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_UTF8,
                                 reinterpret_cast<const unsigned char*>(dns_names.front().c_str()), -1, -1, 0) != 1 ||
      X509_set_issuer_name(cert.get(), subject) != 1 || X509_set_pubkey(cert.get(), pkey.get()) != 1 ||
      !add_extensions(cert.get(), names) || !sign_with_full_length_values(cert.get(), pkey.get())) {
    return fail(who + ": cannot make a certificate");
  }

  const std::string key_text = pem_text([&](BIO* bio) {
    return PEM_write_bio_PrivateKey(bio, pkey.get(), nullptr, nullptr, 0, nullptr, nullptr);
  });
  const std::string cert_text = pem_text([&](BIO* bio) { return PEM_write_bio_X509(bio, cert.get()); });
  if (key_text.empty() || cert_text.empty()) return fail(who + ": cannot write the certificate");
  platform::WriteOptions private_file;
  private_file.mode = 0600;
  if (auto written = platform::write_file_atomic(key, key_text, private_file); !written) {
    return fail(who + ": " + written.error());
  }
  if (auto written = platform::write_file_atomic(certificate, cert_text); !written) {
    return fail(who + ": " + written.error());
  }
  return {};
}

}  // namespace qv::testing
