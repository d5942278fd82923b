// Encrypted B-H tables: the "encrypted_data" text of a curve of the JSON
// control input, decoded and decrypted in memory into its (H, B) points.
//
// Layout of the Base64-decoded bytes: 16 bytes salt, 16 bytes
// initialisation vector, then the ciphertext. Key: PBKDF2-HMAC-SHA256 of
// the pass phrase and the salt, 100000 iterations, 32 bytes. Cipher:
// AES-256-CBC with PKCS#7 padding. Plaintext: a JSON array of points, each
// [H, B, ...] or {"H": h, "B": b}, with JSON numbers only.
//
// The pass phrase is a setting of the installation: the environment
// variable QVX_BH_TABLE_PASS_PHRASE of the process that runs the job. It is
// never built in, written, listed or echoed, and no message holds it, the
// key or any part of the plaintext. Key and plaintext buffers are wiped
// before they are released.
//
// All of it runs on the job thread while the control input is read; the
// cryptography is OpenSSL's libcrypto.
#pragma once

#include <json/json.h>

#include <cstdint>
#include <string>
#include <vector>

// The name of the environment variable that holds the pass phrase.
constexpr const char* BH_TABLE_PASS_PHRASE_VARIABLE = "QVX_BH_TABLE_PASS_PHRASE";

// The points of an encrypted table. h and b are emptied and then filled.
// Throws std::invalid_argument (and reports nothing itself):
//   "encrypted_data must be a base64 string" when value is not a string;
//   otherwise "[!] Error: " + the message of the failing step: the pass
//   phrase not set, "Base64 decode failed", "Invalid encrypted data" (fewer
//   than 32 bytes), "Key derivation failed", "EVP_DecryptFinal_ex failed"
//   (wrong pass phrase, damaged or truncated data, bad padding), or a
//   message of parse_bh_table_text.
void read_bh_table_json(const Json::Value& value, std::vector<double>& h, std::vector<double>& b);

// Standard Base64 (one line or several; blanks and line ends are skipped).
// Throws std::runtime_error "Base64 decode failed" for a character outside
// the alphabet, a group cut short, or text that gives no byte.
std::vector<unsigned char> base64_decode_bh_table(const std::string& text);

// PBKDF2-HMAC-SHA256 of pass_phrase over the first 16 bytes of data (the
// salt), 100000 iterations, key_length bytes. data must hold 16 bytes or
// more. std::runtime_error "Key derivation failed" when the call fails.
std::vector<unsigned char> derive_bh_table_key(const std::string& pass_phrase,
                                               const std::vector<unsigned char>& data,
                                               int32_t key_length);

// AES-256-CBC decryption with padding check; key 32 bytes, iv 16 bytes.
// std::runtime_error with "Failed to create context", "EVP_DecryptInit_ex
// failed", "EVP_DecryptUpdate failed" or "EVP_DecryptFinal_ex failed".
std::vector<unsigned char> decrypt_bh_table(const unsigned char* ciphertext, size_t length,
                                            const std::vector<unsigned char>& key,
                                            const unsigned char* iv);

// The points of a decrypted table text. Throws std::invalid_argument:
//   "Failed to parse decrypted BH table JSON: " + the reader's errors (empty
//     when the text parses but its root is not an array);
//   "BH table item must be [H, B] numeric array";
//   "BH table object item must contain numeric H and B";
//   "BH table item must be array or object";
//   "BH table must contain at least two pairs of (H,B)".
// No message quotes the text.
void parse_bh_table_text(const std::string& text, std::vector<double>& h, std::vector<double>& b);
