#include "cli/sha256.h"

#include <openssl/evp.h>

#include <stdexcept>

#include "cli/json_out.h"

std::string Sha256Hex(std::span<const uint8_t> bytes) {
  // OpenSSL's digest uses the processor's SHA instructions where there are
  // any: several times faster than plain code over a folder of large files.
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1 || length != 32)
    throw std::runtime_error("the SHA-256 digest could not be made");
  return HexText(std::span<const uint8_t>(digest, length));
}
