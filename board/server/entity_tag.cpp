/*
 * Hashes the bytes with OpenSSL and writes the start of the digest as quoted lowercase
 * hexadecimal.
 */
#include "board/server/entity_tag.h"

#include <openssl/evp.h>

#include <array>
#include <stdexcept>

namespace tovrik {

namespace {

// At most 32, a SHA-256 digest's length; 12 give 24 digits, 26 characters with the quotes.
constexpr std::size_t kTagBytes = 12;

}  // namespace

std::string EntityTag(std::string_view bytes) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int size = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("EntityTag: OpenSSL could not hash the page");
  }
  constexpr std::string_view kHex = "0123456789abcdef";
  std::string tag = "\"";
  for (std::size_t i = 0; i < kTagBytes; ++i) {
    // High half first: 0x3a becomes "3a".
    tag += kHex[digest[i] >> 4];
    tag += kHex[digest[i] & 0xf];
  }
  return tag + "\"";
}

}  // namespace tovrik
