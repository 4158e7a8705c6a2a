// A self-signed certificate for a stand-in, made with the OpenSSL library at
// test time (never committed). It is its own authority: clients that trust
// the certificate file verify the stand-in's host names with it.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "qv/base/result.hpp"

namespace qv::testing {

// Writes a P-256 certificate valid for 7 days for `dns_names` and
// 127.0.0.1 to `certificate` and its key to `key` (PEM). `who` names the
// stand-in in the error text.
Result<void> make_test_certificate(const std::filesystem::path& certificate, const std::filesystem::path& key,
                                   const std::vector<std::string>& dns_names, const std::string& who);

}  // namespace qv::testing
