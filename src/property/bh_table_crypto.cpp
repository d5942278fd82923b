// Decoding, key derivation, decryption and parsing of encrypted B-H tables.
#include "property/bh_table_crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace {

// Turns a base64 string into matching H and B columns. The decoded bytes are 16 of salt, 16 of
// initialisation vector, then ciphertext; the salt and the pass phrase from the environment give
// the AES-256-CBC key, and the decrypted text is parsed as JSON. The steps run in that order, each
// throwing on failure, and read_bh_table_json turns their exceptions into one type. Buffers
// holding the key or decrypted bytes are wiped on normal and exceptional exits alike.
constexpr size_t SALT_BYTES = 16;
constexpr size_t IV_BYTES = 16;
constexpr int32_t KEY_BYTES = 32;
// Must equal the count used at encryption: another count derives another key, and existing tables
// no longer decrypt.
constexpr int PBKDF2_ITERATIONS = 100000;

// A byte buffer that is wiped before its memory goes back to the heap.
struct WipedBytes {
  std::vector<unsigned char> bytes;
  ~WipedBytes() {
    // A plain memset just before the memory is freed could be optimised away; OPENSSL_cleanse is
    // not.
    if (!bytes.empty()) OPENSSL_cleanse(bytes.data(), bytes.size());
  }
};

struct EncodeContextFree {
  void operator()(EVP_ENCODE_CTX* c) const { EVP_ENCODE_CTX_free(c); }
};
struct CipherContextFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

std::string pass_phrase_from_environment() {
  const char* phrase = std::getenv(BH_TABLE_PASS_PHRASE_VARIABLE);
  // A variable set to an empty string counts as not set.
  if (phrase == nullptr || *phrase == '\0') {
    throw std::invalid_argument(
        std::string("the pass phrase of encrypted B-H tables is not set (environment "
                    "variable ") +
        BH_TABLE_PASS_PHRASE_VARIABLE + ")");
  }
  return phrase;
}

// Keeps true and false out, whatever isNumeric answers for them.
bool is_number(const Json::Value& v) { return v.isNumeric() && !v.isBool(); }

}  // namespace

std::vector<unsigned char> base64_decode_bh_table(const std::string& text) {
  std::unique_ptr<EVP_ENCODE_CTX, EncodeContextFree> ctx(EVP_ENCODE_CTX_new());
  if (!ctx) throw std::runtime_error("Base64 decode failed");
  // Three bytes per four characters, plus room for the final group.
  std::vector<unsigned char> out(text.size() / 4 * 3 + 3);
  EVP_DecodeInit(ctx.get());
  int written = 0;
  size_t total = 0;
  // EVP_DecodeUpdate takes an int length: feed long texts in pieces.
  const size_t piece = 1u << 20;
  for (size_t at = 0; at < text.size(); at += piece) {
    const size_t n = std::min(piece, text.size() - at);
    // Only a negative result is an error; 0 means that the end of the base64 data was reached. A
    // group of four split between two pieces is carried over in the context.
    if (EVP_DecodeUpdate(ctx.get(), out.data() + total, &written,
                         reinterpret_cast<const unsigned char*>(text.data() + at),
                         static_cast<int>(n)) < 0) {
      throw std::runtime_error("Base64 decode failed");
    }
    total += static_cast<size_t>(written);
  }
  // Fails if an incomplete group of characters is left over.
  if (EVP_DecodeFinal(ctx.get(), out.data() + total, &written) < 0) {
    throw std::runtime_error("Base64 decode failed");
  }
  total += static_cast<size_t>(written);
  // Empty text passes the decoder without error and is caught here.
  if (total == 0) throw std::runtime_error("Base64 decode failed");
  out.resize(total);
  return out;
}

std::vector<unsigned char> derive_bh_table_key(const std::string& pass_phrase,
                                               const std::vector<unsigned char>& data,
                                               int32_t key_length) {
  // The salt is read from the front of data, so shorter input must stop before the call below
  // reads past its end.
  if (data.size() < SALT_BYTES || key_length <= 0) {
    throw std::runtime_error("Key derivation failed");
  }
  std::vector<unsigned char> key(static_cast<size_t>(key_length));
  if (PKCS5_PBKDF2_HMAC(pass_phrase.data(), static_cast<int>(pass_phrase.size()), data.data(),
                        static_cast<int>(SALT_BYTES), PBKDF2_ITERATIONS, EVP_sha256(), key_length,
                        key.data()) != 1) {
    OPENSSL_cleanse(key.data(), key.size());
    throw std::runtime_error("Key derivation failed");
  }
  return key;
}

std::vector<unsigned char> decrypt_bh_table(const unsigned char* ciphertext, size_t length,
                                            const std::vector<unsigned char>& key,
                                            const unsigned char* iv) {
  std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree> ctx(EVP_CIPHER_CTX_new());
  if (!ctx) throw std::runtime_error("Failed to create context");
  // OpenSSL takes the key as a bare pointer and reads 32 bytes, so the size is tested first.
  if (key.size() != static_cast<size_t>(KEY_BYTES) ||
      EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, key.data(), iv) != 1) {
    throw std::runtime_error("EVP_DecryptInit_ex failed");
  }
  // The length is passed on as an int, and the output buffer needs one more block of 16 bytes.
  if (length > static_cast<size_t>(INT32_MAX) - 16) {
    throw std::runtime_error("EVP_DecryptUpdate failed");
  }
  WipedBytes plain;
  plain.bytes.resize(length + 16);
  int first = 0;
  // EVP_DecryptUpdate wants a non-null input even for an empty ciphertext.
  static const unsigned char nothing = 0;
  if (EVP_DecryptUpdate(ctx.get(), plain.bytes.data(), &first, length > 0 ? ciphertext : &nothing,
                        static_cast<int>(length)) != 1) {
    throw std::runtime_error("EVP_DecryptUpdate failed");
  }
  int last = 0;
  // The last block is held back until here, where its padding is checked and removed: 32 bytes of
  // ciphertext give 16 from the update and 0 to 15 now. A wrong key usually shows here as bad
  // padding; an empty or partial block fails too.
  if (EVP_DecryptFinal_ex(ctx.get(), plain.bytes.data() + first, &last) != 1) {
    throw std::runtime_error("EVP_DecryptFinal_ex failed");
  }
  std::vector<unsigned char> result(plain.bytes.begin(),
                                    plain.bytes.begin() + (static_cast<size_t>(first) + last));
  return result;
}

// Rows may be [H, B] arrays or objects with H and B, even mixed in one table. A failure at the
// root leaves h and b untouched, but a bad row leaves the rows before it in them.
void parse_bh_table_text(const std::string& text, std::vector<double>& h, std::vector<double>& b) {
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value root;
  std::string errors;
  const bool parsed = reader->parse(text.data(), text.data() + text.size(), &root, &errors);
  if (!parsed || !root.isArray()) {
    throw std::invalid_argument("Failed to parse decrypted BH table JSON: " +
                                (parsed ? std::string() : errors));
  }
  h.clear();
  b.clear();
  h.reserve(root.size());
  b.reserve(root.size());
  for (const Json::Value& item : root) {
    if (item.isArray()) {
      // Elements after the second are ignored.
      if (item.size() < 2 || !is_number(item[0]) || !is_number(item[1])) {
        throw std::invalid_argument("BH table item must be [H, B] numeric array");
      }
      h.push_back(item[0].asDouble());
      b.push_back(item[1].asDouble());
    } else if (item.isObject()) {
      if (!item.isMember("H") || !item.isMember("B") || !is_number(item["H"]) ||
          !is_number(item["B"])) {
        throw std::invalid_argument("BH table object item must contain numeric H and B");
      }
      h.push_back(item["H"].asDouble());
      b.push_back(item["B"].asDouble());
    } else {
      throw std::invalid_argument("BH table item must be array or object");
    }
  }
  // Only the number of pairs is tested; check_json_table examines the points afterwards.
  if (h.size() != b.size() || h.size() < 2) {
    throw std::invalid_argument("BH table must contain at least two pairs of (H,B)");
  }
}

void read_bh_table_json(const Json::Value& value, std::vector<double>& h, std::vector<double>& b) {
  if (!value.isString()) throw std::invalid_argument("encrypted_data must be a base64 string");
  try {
    const std::string phrase = pass_phrase_from_environment();
    const std::vector<unsigned char> data = base64_decode_bh_table(value.asString());
    // Below 32 bytes the ciphertext length would wrap around as an unsigned value. Exactly 32
    // leaves an empty ciphertext, which the final decryption step refuses.
    if (data.size() < SALT_BYTES + IV_BYTES) throw std::invalid_argument("Invalid encrypted data");
    WipedBytes key;
    // The returned vector is moved in, so the wipe reaches the very bytes that were derived.
    key.bytes = derive_bh_table_key(phrase, data, KEY_BYTES);
    WipedBytes plain;
    plain.bytes =
        decrypt_bh_table(data.data() + SALT_BYTES + IV_BYTES, data.size() - SALT_BYTES - IV_BYTES,
                         key.bytes, data.data() + SALT_BYTES);
    // This copy lies outside WipedBytes, so both ways out of the parse clear it by hand.
    std::string text(plain.bytes.begin(), plain.bytes.end());
    try {
      parse_bh_table_text(text, h, b);
    } catch (...) {
      OPENSSL_cleanse(&text[0], text.size());
      throw;
    }
    if (!text.empty()) OPENSSL_cleanse(&text[0], text.size());
  } catch (const std::exception& e) {
    throw std::invalid_argument(std::string("[!] Error: ") + e.what());
  }
}
